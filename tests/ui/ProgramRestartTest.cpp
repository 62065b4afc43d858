// test-labels: e2e gui slow
// The real program, driven with xdotool on Xvfb with openbox and restarted with the same home: what the user sets
// through its windows (the display name, the About tab's automatic check, the window's place, a receiver's star in
// the list) is read back by the next start, whether the program was quit with ctrl+q or with the window's close
// button; quitting while projecting leaves the system's sound on the user's own devices (pactl of a private
// PulseAudio); and a second launch raises the first window and ends.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/ProgramRoad.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Shell.h"
#include "tests/support/SoundTools.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::quote;

const std::string kProgram = std::string(NIMBRA_BINARY_DIR) + "/app/ui/nimbra";
const std::string kImages = std::string(NIMBRA_SOURCE_DIR) + "/app/ui/resources/images/";
constexpr auto kWindowWait = 30s;

// Places in the settings window's content, for the pointer: the About tab's title and its automatic-check box; and a
// point inside the General tab's name field.
constexpr const char* kAboutTab = "256 28";
constexpr int kNameFieldX = 194;
constexpr int kNameFieldY = 122;
constexpr const char* kAutoCheckBox = "53 165";
constexpr const char* kAutoProjectionBox = "53 173";
constexpr const char* kAutoUnmuteBox = "53 211";
constexpr int kBoxLeft = 44;
constexpr int kBoxTop = 156;
constexpr int kBoxSize = 18;
// A point inside the main window's search field.
constexpr const char* kSearchField = "130 80";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

struct FrameOrigin {
    int x = 0;
    int y = 0;
    friend bool operator==(const FrameOrigin&, const FrameOrigin&) = default;
};

class ProgramRestart : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        x = testsupport::XServer::start({.width = 1280, .height = 800, .windowManager = true}, error);
        ASSERT_TRUE(x) << error;
        pulse = testsupport::PulseServer::start(
            {.sinks = {"Speakers", "BlackHole2ch_UID"}, .sources = {"Microphone"}, .defaultSource = "Microphone"},
            error);
        ASSERT_TRUE(pulse) << error;
        std::filesystem::create_directories(home / "Documents");
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        // Qt's X11 platform leaves one block of the D-Bus library allocated at exit, which a leak-checking build of
        // the program would report as its own.
        testsupport::writeFile(home / "leaks.supp", "leak:libdbus-1.so\n");
    }
    void TearDown() override {
        for (pid_t& program : programs) {
            testsupport::detail::stopProgram(program, std::chrono::milliseconds(3000), {});
        }
    }

    // The program's environment: the test's X server and sound server, a home of its own.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"DISPLAY", x->display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"HOME", home.path()},
                {"XDG_CONFIG_HOME", home / ".config"},
                {"XDG_RUNTIME_DIR", home / "run"},
                {"NIMBRA_DOCUMENTS_DIR", home / "Documents"},
                {"NIMBRA_CONFIG", testsupport::TestKeys::shared().path("keys.json")},
                {"PULSE_SERVER", pulse->address()},
                {"LSAN_OPTIONS", "suppressions=" + home / "leaks.supp"}};
    }

    // Starts the program (its output in run-<n>.log) with the arguments, in the network namespace when one is
    // named; its pid.
    pid_t launch(const std::vector<std::string>& arguments = {}, const std::string& inNamespace = {}) {
        std::vector<std::string> line;
        if (!inNamespace.empty()) {
            line = {"ip", "netns", "exec", inNamespace};
        }
        line.push_back(kProgram);
        line.insert(line.end(), arguments.begin(), arguments.end());
        const pid_t pid = testsupport::detail::spawnProgram(line, -1, logOf(programs.size()), environment());
        programs.push_back(pid);
        return pid;
    }
    std::string logOf(size_t run) const { return home / ("run-" + std::to_string(run) + ".log"); }
    std::string lastLog() const { return testsupport::readFile(logOf(programs.size() - 1)); }

    // The visible window with exactly this name, waited for; empty when none comes.
    std::string waitForWindow(const std::string& name) {
        std::string window;
        testsupport::eventually(
            [&] {
                window = trimmed(
                    x->run("xdotool search --onlyvisible --name " + quote("^" + name + "$") + " 2>/dev/null | head -1")
                        .output);
                return !window.empty();
            },
            kWindowWait);
        return window;
    }
    size_t windowsNamed(const std::string& name) {
        const std::string found =
            x->run("xdotool search --onlyvisible --name " + quote("^" + name + "$") + " 2>/dev/null").output;
        return static_cast<size_t>(std::count(found.begin(), found.end(), '\n'));
    }

    // Waits for the program to end by itself; its wait status, or -1 (and the program killed) when it does not.
    static int waitForExit(pid_t& program, std::chrono::seconds within = 30s) {
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (program > 0 && waitpid(program, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                testsupport::detail::stopProgram(program, std::chrono::milliseconds(3000), {});
                program = -1;
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (program > 0) {
            testsupport::detail::checkSpawnedEnd(program, status, {});
        }
        program = -1;
        return status;
    }

    // Keys typed to the window, which is made the active one first.
    void keys(const std::string& window, const std::string& command) {
        ASSERT_EQ(x->run("xdotool windowactivate --sync " + window + " " + command).exitCode, 0) << command;
    }
    void clickIn(const std::string& window, const std::string& place) {
        ASSERT_EQ(x->run("xdotool mousemove --sync --window " + window + " " + place + " click 1").exitCode, 0);
    }

    // The top-left corner of the window's frame on the screen.
    std::optional<FrameOrigin> frameOrigin(const std::string& window) {
        const std::string info = x->run("xwininfo -id " + window).output;
        const std::string extents = x->run("xprop -id " + window + " _NET_FRAME_EXTENTS").output;
        int left = 0, right = 0, top = 0, bottom = 0;
        const size_t at = extents.find('=');
        const size_t ax = info.find("Absolute upper-left X:");
        const size_t ay = info.find("Absolute upper-left Y:");
        if (at == std::string::npos || ax == std::string::npos || ay == std::string::npos ||
            std::sscanf(extents.c_str() + at + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4) {
            return std::nullopt;
        }
        return FrameOrigin{std::stoi(info.substr(ax + 22)) - left, std::stoi(info.substr(ay + 22)) - top};
    }

    // Quits the program the way asked (ctrl+q, or the close button through the window manager); its wait status.
    int quit(pid_t& program, const std::string& window, bool byKeyboard) {
        if (byKeyboard) {
            keys(window, "key ctrl+q");
        } else {
            EXPECT_EQ(x->run("wmctrl -i -c " + window).exitCode, 0);
        }
        return waitForExit(program);
    }

    // The settings window, opened with ctrl+, from the main window.
    std::string openSettings(const std::string& main) {
        keys(main, "key ctrl+comma");
        return waitForWindow("Settings");
    }

    // The settings window as drawn now.
    std::string screenshot(const std::string& settings) {
        const std::string shot = home / "settings.png";
        x->run("import -window " + settings + " " + quote(shot));
        return shot;
    }
    // Whether the About tab is shown: the General tab's white name field is not there.
    bool showsAboutTab(const std::string& settings) {
        const std::string shot = screenshot(settings);
        const std::string pixel =
            trimmed(testsupport::run("convert " + quote(shot) + " -format '%[fx:luminance]' -crop 1x1+" +
                                     std::to_string(kNameFieldX) + "+" + std::to_string(kNameFieldY) + " info:")
                        .output);
        return !pixel.empty() && std::stod(pixel) < 0.9;
    }
    // Whether the About tab's automatic-check box is drawn on (as "SettingsCheckBoxBlue") rather than off (as
    // "SettingsCheckBox"); only meaningful while the About tab is shown.
    bool autoCheckShowsOn(const std::string& settings) {
        return boxDifference(settings, "SettingsCheckBoxBlue") < boxDifference(settings, "SettingsCheckBox");
    }
    // How much the settings window's automatic-check box, as drawn now, differs from the box image drawn on the
    // window's background at that place.
    double boxDifference(const std::string& settings, const std::string& image) {
        const std::string shot = screenshot(settings);
        const std::string background =
            trimmed(testsupport::run("convert " + quote(shot) + " -format '%[pixel:p{" + std::to_string(kBoxLeft - 6) +
                                     "," + std::to_string(kBoxTop + kBoxSize / 2) + "}]' info:")
                        .output);
        const std::string drawn = home / "box.png";
        testsupport::run("convert -size " + std::to_string(kBoxSize) + "x" + std::to_string(kBoxSize) + " " +
                         quote("xc:" + background) + " " + quote(kImages + image + ".png") + " -composite " +
                         quote(drawn));
        const auto compared =
            testsupport::run("compare -metric RMSE " + quote(drawn) + " \\( " + quote(shot) + " -crop " +
                             std::to_string(kBoxSize) + "x" + std::to_string(kBoxSize) + "+" +
                             std::to_string(kBoxLeft) + "+" + std::to_string(kBoxTop) + " +repage \\) null: 2>&1");
        return std::stod(compared.output.substr(compared.output.find('(') + 1));
    }

    std::unique_ptr<testsupport::XServer> x;
    std::unique_ptr<testsupport::PulseServer> pulse;
    testsupport::TempDir home;
    std::vector<pid_t> programs;
};

class SettingsRestart : public ProgramRestart, public ::testing::WithParamInterface<bool> {};

TEST_P(SettingsRestart, WhatTheUserSetsThroughTheWindowsIsReadBackByTheNextStart) {
    const bool byKeyboard = GetParam();
    pid_t first = launch();
    const std::string main = waitForWindow("Nimbra");
    ASSERT_FALSE(main.empty()) << lastLog();
    const std::optional<FrameOrigin> placed = frameOrigin(main);
    ASSERT_TRUE(placed);

    // The window moved by the window manager, as a drag would.
    ASSERT_EQ(x->run("wmctrl -i -r " + main + " -e 0,211,97,-1,-1").exitCode, 0);
    std::optional<FrameOrigin> moved;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            moved = frameOrigin(main);
            return moved && !(*moved == *placed);
        },
        kWindowWait));

    // The display name typed into the General tab, and the automatic check switched off in the About tab.
    std::string settings = openSettings(main);
    ASSERT_FALSE(settings.empty()) << lastLog();
    keys(settings, "key ctrl+a type --delay 20 'Room Four'");
    keys(settings, "key Return");
    clickIn(settings, kAboutTab);
    ASSERT_TRUE(
        testsupport::eventually([&] { return showsAboutTab(settings) && autoCheckShowsOn(settings); }, kWindowWait))
        << "the About tab with the automatic check on, as it starts";
    clickIn(settings, kAutoCheckBox);
    ASSERT_TRUE(testsupport::eventually([&] { return !autoCheckShowsOn(settings); }, kWindowWait))
        << "the box shows off once clicked";
    ASSERT_EQ(x->run("wmctrl -i -c " + settings).exitCode, 0);
    ASSERT_TRUE(testsupport::eventually([&] { return windowsNamed("Settings") == 0; }, kWindowWait));

    const int status = quit(first, main, byKeyboard);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << lastLog();

    // The next start reads it all back.
    pid_t second = launch();
    const std::string again = waitForWindow("Nimbra");
    ASSERT_FALSE(again.empty()) << lastLog();
    std::optional<FrameOrigin> restored;
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            restored = frameOrigin(again);
            return restored && *restored == *moved;
        },
        kWindowWait))
        << (restored ? std::to_string(restored->x) + "," + std::to_string(restored->y) : "no frame") << " not "
        << moved->x << "," << moved->y;
    EXPECT_NE(lastLog().find("DISPLAY NAME: Room Four\n"), std::string::npos) << lastLog();
    settings = openSettings(again);
    ASSERT_FALSE(settings.empty());
    clickIn(settings, kAboutTab);
    ASSERT_TRUE(testsupport::eventually([&] { return showsAboutTab(settings); }, kWindowWait));
    EXPECT_FALSE(autoCheckShowsOn(settings)) << "the automatic check comes back off";
    ASSERT_EQ(x->run("wmctrl -i -c " + settings).exitCode, 0);
    ASSERT_TRUE(testsupport::eventually([&] { return windowsNamed("Settings") == 0; }, kWindowWait));
    EXPECT_EQ(quit(second, again, byKeyboard), 0);
}

INSTANTIATE_TEST_SUITE_P(Quit, SettingsRestart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "by_ctrl_q" : "by_close_button"; });

// The program on one side of a veth pair and the receiver on the other, as on a local network of their own. The
// user sets projection to start by itself with its sound, types the receiver's address and quits with ctrl+q while
// projecting.
TEST_F(ProgramRestart, QuittingWhileProjectingLeavesTheSoundOnTheUsersDevices) {
    testsupport::NetnsLab lab("prst");
    ASSERT_TRUE(lab.ready()) << lab.error();
    testsupport::TestReceiverProcess receiver;
    // The receiver is born in the other namespace: the thread that starts it goes there.
    std::thread([&] {
        ASSERT_TRUE(lab.enter(lab.namespaceB()));
        ASSERT_TRUE(receiver.start({"--listen", testsupport::NetnsLab::kAddressB})) << receiver.output();
    }).join();
    ASSERT_GT(receiver.port(), 0);
    pid_t program = launch({}, lab.namespaceA());
    const std::string main = waitForWindow("Nimbra");
    ASSERT_FALSE(main.empty()) << lastLog() << "\nX server:\n" << x->log();

    const std::string settings = openSettings(main);
    ASSERT_FALSE(settings.empty());
    clickIn(settings, kAutoProjectionBox);
    clickIn(settings, kAutoUnmuteBox);
    ASSERT_EQ(x->run("wmctrl -i -c " + settings).exitCode, 0);
    ASSERT_TRUE(testsupport::eventually([&] { return windowsNamed("Settings") == 0; }, kWindowWait));

    // The receiver's address typed into the search field, clicked first so that it has the keyboard whatever had it
    // before the settings window, and Return.
    ASSERT_NO_FATAL_FAILURE(keys(main, "mousemove --window " + main + " " + kSearchField + " click 1"));
    keys(main, "type --delay 20 " +
                   quote(std::string(testsupport::NetnsLab::kAddressB) + ":" + std::to_string(receiver.port())));
    keys(main, "key Return");
    ASSERT_TRUE(receiver.waitEvent("stream-started ", kWindowWait))
        << testing::PrintToString(receiver.events()) << lastLog();
    ASSERT_TRUE(testsupport::eventually(
        [&] { return testsupport::defaultsAre(*pulse, "BlackHole2ch_UID", "BlackHole2ch_UID.monitor"); }, kWindowWait))
        << "the sound goes to the receiver";

    const int status = quit(program, main, true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << lastLog();
    EXPECT_EQ(testsupport::pactl(*pulse, "get-default-sink"), "Speakers");
    EXPECT_EQ(testsupport::pactl(*pulse, "get-default-source"), "Microphone");
}

// A second launch, with no document or with one that does not exist, raises the running instance's window (it
// becomes the active window, as xprop reports the change) and ends; no second main window appears.
TEST_F(ProgramRestart, ASecondLaunchRaisesTheFirstWindowAndEnds) {
    pid_t program = launch();
    const std::string main = waitForWindow("Nimbra");
    ASSERT_FALSE(main.empty()) << lastLog();
    std::string error;
    x->makeDefault();
    auto other = testsupport::TestWindowProcess::start({.width = 600, .height = 500, .x = 300, .y = 100}, error);
    ASSERT_TRUE(other) << error;
    const std::string otherWindow = std::to_string(other->window());

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{home / "missing.ntd"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ASSERT_EQ(x->run("xdotool windowactivate --sync " + otherWindow).exitCode, 0);
        testsupport::ChildProcess spy;
        spy.endWith(SIGTERM);
        const std::string changes = home / "active.txt";
        std::filesystem::remove(changes);
        ASSERT_TRUE(
            spy.start({"sh", "-c", "DISPLAY=" + x->display() + " exec xprop -root -spy _NET_ACTIVE_WINDOW"}, changes));
        ASSERT_TRUE(testsupport::eventually(
            [&] {
                return std::filesystem::exists(changes) &&
                       testsupport::readFile(changes).find('\n') != std::string::npos;
            },
            kWindowWait));
        char mainHex[32];
        std::snprintf(mainHex, sizeof(mainHex), "0x%lx", std::stoul(main));
        ASSERT_EQ(testsupport::readFile(changes).find(mainHex), std::string::npos) << "another window is active";

        pid_t second = launch(arguments);
        const int status = waitForExit(second);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << lastLog();
        EXPECT_TRUE(testsupport::eventually(
            [&] { return testsupport::readFile(changes).find(mainHex) != std::string::npos; }, kWindowWait))
            << testsupport::readFile(changes);
        spy.signal(SIGTERM);
        spy.wait();
        EXPECT_EQ(windowsNamed("Nimbra"), 1u);
    }
    EXPECT_EQ(quit(program, main, true), 0);
    unsetenv("DISPLAY");
}

// A receiver found on the network is bookmarked with the star in its list row; after ctrl+q and a new start the
// row's star is still drawn filled (gold), as the favourites file holds it.
TEST(ProgramRestartRoad, ABookmarkMadeInTheListIsThereAfterARestart) {
    constexpr const char* kName = "Harbour Room";
    // The first row of the list (its top at 131, 44 high), its star at the left and the middle of the star.
    constexpr int kRowTop = 131;
    constexpr int kStarX = 24;
    constexpr int kStarY = 153;
    testsupport::ProgramRoad road("bkmk");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.startReceiver({"--name", kName})) << road.receiver().output();
    ASSERT_TRUE(road.announce(kName));
    const auto starFilled = [&](const std::string& shot) {
        const testsupport::ProgramRoad::Rgb star =
            testsupport::ProgramRoad::pixel(road.screenshot(shot), kStarX, kStarY);
        return star.red > 200 && star.green > 130 && star.green < 220 && star.blue < 100;
    };

    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    ASSERT_TRUE(road.waitForReceiverFound()) << road.programOutput();
    ASSERT_TRUE(road.waitForText(kName, 0, kRowTop, 400, 44, 60s)) << road.lastReading() << road.programOutput();
    EXPECT_FALSE(starFilled("row-before-bookmark")) << "a receiver found is not a favourite yet";
    road.click(kStarX, kStarY);
    ASSERT_TRUE(testsupport::eventually([&] { return starFilled("row-bookmarked"); }, kWindowWait));
    EXPECT_EQ(road.quit(), 0) << road.programOutput();

    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    ASSERT_TRUE(road.waitForText(kName, 0, kRowTop, 400, 44, 60s)) << road.lastReading() << road.programOutput();
    EXPECT_TRUE(starFilled("row-after-restart")) << "the bookmark is read back by the next start";
    for (const std::string& line : road.programLog()) {
        EXPECT_EQ(line.find("SAVE BOOKMARK FAILED."), std::string::npos) << line;
    }
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

} // namespace
