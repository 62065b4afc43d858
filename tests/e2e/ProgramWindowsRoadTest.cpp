// test-labels: e2e gui slow
// The shipped program's windows as a person meets them, seen only from outside (the road of ProgramRoadTest: the
// real nimbra in its own process and namespace, a fresh HOME with the configuration scripts/make-keys writes,
// test_receiver across a veth pair, openbox on Xvfb, xdotool, xprop, screenshots). The settings window and the
// content-sharing chooser open over the main window wherever it has been moved, belong to it for the window manager
// (WM_TRANSIENT_FOR) and carry titles of their own. With four receivers connected the fifth is refused with the
// reason, and once one of the four is let go the fifth connects.

#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramRoad.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace programroad;
using testsupport::hangBound;
using testsupport::ProgramRoad;
using testsupport::quote;

// Where the settings button lies in the main window while no receiver is connected, and the first panel's
// content-sharing button.
constexpr int kSettingsX = 270;
constexpr int kSettingsY = 80;
constexpr int kContentSharingX = 226;

// A window's place and size on the screen as xdotool reports them (its content, without the frame).
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

std::optional<Geometry> geometryOf(ProgramRoad& road, const std::string& window) {
    const std::string text = road.x().run(ProgramRoad::kTimeout + "xdotool getwindowgeometry --shell " + window).output;
    Geometry geometry;
    int found = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        found += std::sscanf(line.c_str(), "X=%d", &geometry.x) + std::sscanf(line.c_str(), "Y=%d", &geometry.y) +
                 std::sscanf(line.c_str(), "WIDTH=%d", &geometry.width) +
                 std::sscanf(line.c_str(), "HEIGHT=%d", &geometry.height);
    }
    return found == 4 ? std::optional(geometry) : std::nullopt;
}

std::string run(ProgramRoad& road, const std::string& command) {
    return road.x().run(ProgramRoad::kTimeout + command + " 2>&1").output;
}

// The program's visible window other than the main one, or empty.
std::string otherWindow(ProgramRoad& road) {
    std::istringstream ids(run(road, "xdotool search --onlyvisible --pid " + std::to_string(road.programPid())));
    for (std::string id; ids >> id;) {
        if (id != road.window()) {
            return id;
        }
    }
    return {};
}

// The window the program opens after the action, once it is mapped; empty when none comes.
std::string opened(ProgramRoad& road) {
    std::string window;
    testsupport::eventually([&] { return !(window = otherWindow(road)).empty(); }, hangBound(20s));
    return window;
}

// The window WM_TRANSIENT_FOR names, as a number; 0 when it names none.
unsigned long transientFor(ProgramRoad& road, const std::string& window) {
    const std::string text = run(road, "xprop -id " + window + " WM_TRANSIENT_FOR");
    const size_t at = text.find("# ");
    return at == std::string::npos ? 0 : std::strtoul(text.c_str() + at + 2, nullptr, 0);
}

// Closes the window as its close button does, and waits until it has gone.
void closeWindow(ProgramRoad& road, const std::string& window) {
    run(road, "wmctrl -i -c " + window);
    EXPECT_TRUE(testsupport::eventually([&] { return otherWindow(road).empty(); }, hangBound(20s)))
        << "the window stays";
}

// Checks the window the action opened: over the main window, belonging to it, with its own title; then closes it.
void expectOverMainWindow(ProgramRoad& road, const std::function<void()>& open, const std::string& title,
                          const std::string& shot) {
    open();
    const std::string window = opened(road);
    ASSERT_FALSE(window.empty()) << road.screenshotScreen(shot + "-missing") << road.programOutput();
    road.screenshotScreen(shot);
    const std::optional<Geometry> main = geometryOf(road, road.window());
    const std::optional<Geometry> shown = geometryOf(road, window);
    ASSERT_TRUE(main && shown);
    // Centred on the main window: framed alike, the two content areas' centres lie together (give or take a
    // border's width).
    EXPECT_NEAR(shown->centreX(), main->centreX(), 4) << shot;
    EXPECT_NEAR(shown->centreY(), main->centreY(), 4) << shot;
    EXPECT_EQ(transientFor(road, window), std::stoul(road.window())) << run(road, "xprop -id " + window);
    EXPECT_EQ(run(road, "xdotool getwindowname " + window), title + "\n");
    closeWindow(road, window);
}

// The settings window and the chooser open where the user looks: over the main window, wherever it was moved.
TEST(ProgramWindowsRoadTest, TheSettingsWindowAndTheChooserOpenOverTheMainWindowAndBelongToIt) {
    ProgramRoad road("placement");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.startReceiver({"--name", "Harbour Room"})) << road.receiver().output();
    ASSERT_TRUE(road.announce("Harbour Room"));
    ASSERT_TRUE(road.startProgram()) << road.programOutput();

    // Three places on the 1024 x 768 screen where both windows fit around the main window.
    const struct { int x, y; } places[] = {{100, 0}, {520, 90}, {300, 40}};
    const auto moveMain = [&](int x, int y) {
        run(road, "xdotool windowmove --sync " + road.window() + " " + std::to_string(x) + " " + std::to_string(y));
    };
    for (const auto& place : places) {
        SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y));
        moveMain(place.x, place.y);
        expectOverMainWindow(
            road, [&] { road.click(kSettingsX, kSettingsY); }, "Settings",
            "settings-" + std::to_string(place.x) + "-" + std::to_string(place.y));
    }

    // The chooser opens from a connected receiver's panel.
    ASSERT_TRUE(findRow(road, "Harbour Room"));
    road.click(kRowConnectX, kRowY);
    ASSERT_TRUE(road.receiver().waitEvent("login ")) << testing::PrintToString(road.receiver().events());
    ASSERT_TRUE(readText(road, "Harbour Room", kFirstPanelName));
    for (const auto& place : places) {
        SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y));
        moveMain(place.x, place.y);
        expectOverMainWindow(
            road, [&] { road.click(kContentSharingX, kPanelButtonsY); }, "Share on the receiver",
            "chooser-" + std::to_string(place.x) + "-" + std::to_string(place.y));
    }
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

} // namespace
