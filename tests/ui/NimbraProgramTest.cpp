// test-labels: gui
// The program itself: it opens its fixed-size main window on the display it is given and ends cleanly when that
// window is closed; without a display it says so and ends.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/Shell.h"
#include "tests/support/XServer.h"

namespace {

const std::string kProgram = std::string(NIMBRA_BINARY_DIR) + "/app/ui/nimbra";

TEST(NimbraProgramTest, WithoutADisplayItEndsWithAPlainMessage) {
    const auto result = testsupport::run("env -u DISPLAY -u QT_QPA_PLATFORM " + kProgram + " 2>&1");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("no X display"), std::string::npos) << result.output;
}

TEST(NimbraProgramTest, OpensTheMainWindowAtItsFixedSizeAndEndsWhenItIsClosed) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 1024, .height = 768, .windowManager = true}, error);
    ASSERT_TRUE(server) << error;
    testsupport::TempDir dir;
    // Qt's X11 platform leaves one block of the D-Bus library allocated at exit, which a leak-checking build of the
    // program would report as its own.
    testsupport::writeFile(dir / "leaks.supp", "leak:libdbus-1.so\n");
    pid_t program = testsupport::detail::spawnProgram({kProgram}, -1, dir / "nimbra.log",
                                                      {{"DISPLAY", server->display()},
                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                       {"LSAN_OPTIONS", "suppressions=" + dir / "leaks.supp"}});
    ASSERT_GT(program, 0);

    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
        window = server->run("xdotool search --onlyvisible --name '^Nimbra$' 2>/dev/null | head -1").output;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(window.empty()) << testsupport::readFile(dir / "nimbra.log");
    window.pop_back();

    const std::string hints = server->run("xprop -id " + window + " WM_NORMAL_HINTS").output;
    EXPECT_NE(hints.find("program specified minimum size: 400 by 640"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 400 by 640"), std::string::npos) << hints;

    EXPECT_EQ(server->run("wmctrl -i -c " + window).exitCode, 0);
    int status = -1;
    const auto closeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(program, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > closeDeadline) {
            testsupport::detail::stopProgram(program);
            FAIL() << "still running after its window was closed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                               << testsupport::readFile(dir / "nimbra.log");
}

} // namespace
