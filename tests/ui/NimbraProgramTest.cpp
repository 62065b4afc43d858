// test-labels: gui
// The program itself: it opens its fixed-size main window on the display it is given, at the place the user saved,
// writes the system report to a debug run's log and ends cleanly when that window is closed; without a display it
// says so and ends.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LogRecords.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"
#include "tests/support/XServer.h"

namespace {

const std::string kProgram = std::string(NIMBRA_BINARY_DIR) + "/app/ui/nimbra";

// The program's environment: the test's X server, and a home of its own so that its settings, Documents folder and
// log stay in the test's folder; the key material is the test set.
std::vector<std::pair<std::string, std::string>> programEnvironment(const testsupport::XServer& server,
                                                                    const testsupport::TempDir& home) {
    // Qt's X11 platform leaves one block of the D-Bus library allocated at exit, which a leak-checking build of the
    // program would report as its own.
    testsupport::writeFile(home / "leaks.supp", "leak:libdbus-1.so\n");
    std::filesystem::create_directories(home / "Documents");
    return {{"DISPLAY", server.display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"HOME", home.path()},
            {"XDG_CONFIG_HOME", home / ".config"},
            {"NIMBRA_DOCUMENTS_DIR", home / "Documents"},
            {"NIMBRA_CONFIG", testsupport::TestKeys::configuration().path("keys.json")},
            {"LSAN_OPTIONS", "suppressions=" + home / "leaks.supp"}};
}

// The first visible window named "Nimbra" on the server, waited for; empty when none comes.
std::string waitForMainWindow(const testsupport::XServer& server) {
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
        window = server.run("xdotool search --onlyvisible --name '^Nimbra$' 2>/dev/null | head -1").output;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!window.empty()) {
        window.pop_back();
    }
    return window;
}

// Closes the window as its close button would and waits for the program to end; its wait status.
int closeAndWait(const testsupport::XServer& server, const std::string& window, pid_t program) {
    EXPECT_EQ(server.run("wmctrl -i -c " + window).exitCode, 0);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(program, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            testsupport::detail::stopProgram(program, std::chrono::milliseconds(3000), {});
            ADD_FAILURE() << "still running after its window was closed";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    testsupport::detail::checkSpawnedEnd(program, status, {});
    return status;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The number on the line of /proc/meminfo that begins with the name, in bytes.
uint64_t memInfoBytes(const std::string& name) {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            uint64_t kilobytes = 0;
            fields >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Whether a log line carries the text as its message (the logger puts its time and level in front).
bool endsWith(const std::string& line, const std::string& text) {
    const std::string message = trimmed(line);
    return message.size() >= text.size() && message.compare(message.size() - text.size(), text.size(), text) == 0;
}

TEST(NimbraProgramTest, WithoutADisplayItEndsWithAPlainMessage) {
    const auto result = testsupport::run("env -u DISPLAY -u QT_QPA_PLATFORM " + kProgram + " 2>&1");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("no X display"), std::string::npos) << result.output;
}

TEST(NimbraProgramTest, RestoresItsSavedPlaceAndWritesTheSystemReportInDebugMode) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 1024, .height = 768, .windowManager = true}, error);
    ASSERT_TRUE(server) << error;
    testsupport::TempDir home;
    const auto environment = programEnvironment(*server, home);
    const std::string documents = home / "Documents";
    testsupport::writeFile(documents + "/nimbra.debug", "");
    // The saved origin is the frame's lower left corner, counted upward from the bottom of the screen.
    testsupport::writeFile(documents + "/nimbra.pos", R"({"x": 120, "y": 50})");
    pid_t program =
        testsupport::detail::spawnProgram({kProgram, "--nimbra-test"}, -1, home / "nimbra.log", environment);
    ASSERT_GT(program, 0);
    const std::string window = waitForMainWindow(*server);
    ASSERT_FALSE(window.empty()) << testsupport::readFile(home / "nimbra.log");

    // The frame's left edge at 120 and its bottom edge 50 above the screen's bottom, once the window manager framed it.
    std::string geometry;
    const bool placed = testsupport::eventually(
        [&] {
            const std::string info = server->run("xwininfo -id " + window).output;
            const std::string extents = server->run("xprop -id " + window + " _NET_FRAME_EXTENTS").output;
            int left = 0, right = 0, top = 0, bottom = 0;
            const size_t at = extents.find('=');
            if (at == std::string::npos ||
                std::sscanf(extents.c_str() + at + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4) {
                return false;
            }
            int x = 0, y = 0;
            const size_t ax = info.find("Absolute upper-left X:");
            const size_t ay = info.find("Absolute upper-left Y:");
            if (ax == std::string::npos || ay == std::string::npos) {
                return false;
            }
            x = std::stoi(info.substr(ax + 22));
            y = std::stoi(info.substr(ay + 22));
            geometry = info + extents;
            return x - left == 120 && y + 640 + bottom == 768 - 50;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(placed) << geometry;

    const int status = closeAndWait(*server, window, program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::readFile(home / "nimbra.log");

    const std::vector<std::string> lines = testsupport::decipheredLogLines(
        documents, "NimbraClient", testsupport::TestKeys::configuration().material().logKey());
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return endsWith(line, text); });
    };
    const std::string cpus = trimmed(testsupport::run("getconf _NPROCESSORS_CONF").output) + " " +
                             trimmed(testsupport::run("getconf _NPROCESSORS_ONLN").output);
    const std::string memory = std::to_string(memInfoBytes("MemTotal"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.find(" Linux ") != std::string::npos &&
                                       endsWith(line, " " + cpus + " " + memory);
                            }))
        << cpus << " " << memory;
    EXPECT_TRUE(has(" " + trimmed(testsupport::run("hostname").output)));
    // The one monitor of the test server, as xrandr sees its current mode: points and pixels alike on X11.
    const std::string screen =
        server->run("xrandr --current | sed -n 's/.*current \\([0-9]*\\) x \\([0-9]*\\),.*/\\1x\\2/p'").output;
    ASSERT_FALSE(trimmed(screen).empty());
    EXPECT_TRUE(has(" " + trimmed(screen) + " " + trimmed(screen))) << screen;
    EXPECT_TRUE(has("ARGC: 2, ARGS: [\"" + kProgram + "\", \"--nimbra-test\"]"));
}

TEST(NimbraProgramTest, OpensTheMainWindowAtItsFixedSizeAndEndsWhenItIsClosed) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 1024, .height = 768, .windowManager = true}, error);
    ASSERT_TRUE(server) << error;
    testsupport::TempDir dir;
    pid_t program =
        testsupport::detail::spawnProgram({kProgram}, -1, dir / "nimbra.log", programEnvironment(*server, dir));
    ASSERT_GT(program, 0);

    const std::string window = waitForMainWindow(*server);
    ASSERT_FALSE(window.empty()) << testsupport::readFile(dir / "nimbra.log");

    const std::string hints = server->run("xprop -id " + window + " WM_NORMAL_HINTS").output;
    EXPECT_NE(hints.find("program specified minimum size: 400 by 640"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 400 by 640"), std::string::npos) << hints;

    const int status = closeAndWait(*server, window, program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                               << testsupport::readFile(dir / "nimbra.log");
}

} // namespace
