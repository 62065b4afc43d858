# Shared build rules: compiler flags, sanitizers, third-party targets and the helpers every folder uses.
include_guard(GLOBAL)

find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_package(RapidJSON CONFIG QUIET)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
if(NOT TARGET nimbra_rapidjson)
    add_library(nimbra_rapidjson INTERFACE)
    target_include_directories(nimbra_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
    # RapidJSON's iterative parser and SSE are used for outside input.
    target_compile_definitions(nimbra_rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)
endif()

add_library(nimbra_warnings INTERFACE)
target_compile_options(nimbra_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                 -Wno-missing-field-initializers)
if(NIMBRA_WERROR)
    target_compile_options(nimbra_warnings INTERFACE -Werror)
endif()

# Build cost: CI builds everything from a clean clone on 2 cores. Test programs carry line tables only (tests/ and
# bench/ ask for them), the libraries full debug information; each folder of tests shares one precompiled header of
# its heavy headers (nimbra_tests), and the window library one of Qt's widgets (app/ui); lld links, many times faster than the default linker on programs this size.
option(NIMBRA_PCH "Precompile the heavy headers: one header per folder of tests, one for the window library" ON)
find_program(NIMBRA_LLD ld.lld)
if(NIMBRA_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_link_options(-fuse-ld=lld)
endif()

if(NIMBRA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Coverage for the fuzz targets reaches into the libraries, so libFuzzer is guided by the parsers' branches.
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options(-fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/sanitizer-ignore.txt)
    endif()
    add_link_options(-fsanitize=address,undefined)
elseif(NIMBRA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT NIMBRA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "NIMBRA_SANITIZE must be empty, 'address' or 'thread'")
endif()

set_property(GLOBAL PROPERTY NIMBRA_LIBRARIES "")

# nimbra_library(<name> [DEPS <targets...>] [SUBDIRS <folders...>])
# One static library from every .cpp in the calling folder, plus every .cpp of each named subfolder (platform/ keeps
# one library for its several services); headers are included by path from the repository root.
function(nimbra_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(subdir ${ARG_SUBDIRS})
        file(GLOB subdir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.cpp)
        list(APPEND sources ${subdir_sources})
    endforeach()
    if(NOT sources)
        # A folder whose first files are still to come builds nothing yet.
        message(STATUS "${name}: no sources yet")
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE nimbra_warnings)
    set_property(GLOBAL APPEND PROPERTY NIMBRA_LIBRARIES ${name})
endfunction()

# Reads "// <key>: a b c" from the top of a file into a list.
function(nimbra_file_tag file key out)
    file(STRINGS ${file} lines REGEX "^// ${key}:")
    set(values "")
    if(lines)
        string(REGEX REPLACE "^// ${key}:[ ]*" "" values "${lines}")
        separate_arguments(values)
    endif()
    set(${out} "${values}" PARENT_SCOPE)
endfunction()

find_package(GTest REQUIRED)

# Where tests keep what a person may want to look at after a run (screenshots of the windows): one folder in the
# build tree, never committed; tests/support/Artifacts.h writes into it.
set(NIMBRA_ARTIFACTS_DIR ${PROJECT_BINARY_DIR}/artifacts)

# The headers nearly every test program parses: gtest, gmock and the standard library's usual ones.
set(NIMBRA_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdlib>
                    <cstring> <filesystem> <functional> <future> <map> <memory> <mutex> <optional> <sstream>
                    <string> <thread> <vector>)

# nimbra_tests(LIBS <targets...> [PCH <headers...>])
# One test program per *Test.cpp in the calling folder. A line "// test-labels: e2e slow" near the top of a file
# replaces the default label "unit"; "// test-lock: <name>" serialises files that share a resource (a namespace,
# a fixed interface name); "// test-serial: <why>" runs the file with no other test beside it. The folder's programs share one precompiled header of NIMBRA_TEST_PCH and the PCH
# headers given (the first program makes it, the others reuse it: one folder, one set of compile flags). A file
# that declares a Q_OBJECT gets Qt's moc.
function(nimbra_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;PCH" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(pch_holder "")
    foreach(file ${tests})
        get_filename_component(stem ${file} NAME_WE)
        set(target ${folder}_${stem})
        add_executable(${target} ${file})
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main nimbra_warnings)
        if(TARGET nimbra_child_reports)
            target_link_libraries(${target} PRIVATE nimbra_child_reports)
        endif()
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_definitions(${target} PRIVATE NIMBRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                     NIMBRA_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                                     NIMBRA_ARTIFACTS_DIR="${NIMBRA_ARTIFACTS_DIR}")
        file(STRINGS ${file} qobject REGEX "Q_OBJECT")
        if(qobject)
            set_target_properties(${target} PROPERTIES AUTOMOC ON)
        endif()
        if(NIMBRA_PCH)
            if(pch_holder)
                target_precompile_headers(${target} REUSE_FROM ${pch_holder})
            else()
                target_precompile_headers(${target} PRIVATE ${NIMBRA_TEST_PCH} ${ARG_PCH})
                set(pch_holder ${target})
            endif()
            if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
                # Without the time stamp in it, ccache can cache the header and what is compiled with it.
                target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
            endif()
        endif()
        add_test(NAME ${folder}.${stem} COMMAND ${target} --gtest_brief=1)
        nimbra_file_tag(${file} test-labels labels)
        nimbra_file_tag(${file} test-lock lock)
        nimbra_file_tag(${file} test-serial serial)
        if(NOT labels)
            set(labels unit)
        endif()
        # What the program keeps between runs (the note of the user's sound devices) stays in the build folder, one
        # folder per test program, never in the user's own.
        set_tests_properties(${folder}.${stem} PROPERTIES LABELS "${labels}" TIMEOUT 600
                             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                             ENVIRONMENT "XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/state/${stem}")
        if(lock)
            set_tests_properties(${folder}.${stem} PROPERTIES RESOURCE_LOCK "${lock}")
        endif()
        if(serial)
            set_tests_properties(${folder}.${stem} PROPERTIES RUN_SERIAL TRUE)
        endif()
    endforeach()
endfunction()

# One libFuzzer target per *Fuzz.cpp in the calling folder; "// fuzz-libs: plx_utils" names what it links.
# With clang the target is a real libFuzzer binary; with another compiler a small driver replays the seeds and
# random inputs. Either way the normal suite runs each target for a few seconds.
function(nimbra_fuzz_targets)
    file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Fuzz.cpp)
    foreach(file ${targets})
        get_filename_component(stem ${file} NAME_WE)
        nimbra_file_tag(${file} fuzz-libs libs)
        set(target fuzz_${stem})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            add_executable(${target} ${file})
            target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
            target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        else()
            add_executable(${target} ${file} ${CMAKE_CURRENT_SOURCE_DIR}/support/StandaloneFuzzMain.cpp)
        endif()
        target_link_libraries(${target} PRIVATE ${libs} nimbra_warnings)
        set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${stem})
        set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus/${stem})
        add_test(NAME fuzz.${stem}
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/run-fuzz.sh $<TARGET_FILE:${target}> ${seeds} ${work} 5)
        set_tests_properties(fuzz.${stem} PROPERTIES LABELS unit TIMEOUT 120)
    endforeach()
endfunction()
