# Repository checks that run with the suite, so that scripts/test catches a slip locally and CI catches it always:
# every C++ file as .clang-format writes it, and every library including only the folders its arrows reach.
include_guard(GLOBAL)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME repo.format COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-format.sh ${PROJECT_SOURCE_DIR})
add_test(NAME repo.layers COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check-layers.py ${PROJECT_SOURCE_DIR})
set_tests_properties(repo.format repo.layers PROPERTIES LABELS unit TIMEOUT 120)
