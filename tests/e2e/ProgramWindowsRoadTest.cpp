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

#include <algorithm>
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

// A receiver beside the road's own: test_receiver in namespace B on its own port, with its own MAC, announced under
// its name by a discovery_peer of its own.
class FurtherReceiver {
public:
    FurtherReceiver(ProgramRoad& road, const std::string& name, int number)
        : mPort(std::to_string(ProgramRoad::kReceiverPort + number)),
          mMac("02:00:00:00:01:0" + std::to_string(number)) {
        mReceiver.setLauncher({"ip", "netns", "exec", road.lab().namespaceB()});
        mReceiver.setKeyConfiguration(road.keyConfiguration());
        mStarted = mReceiver.start({"--name", name, "--listen", testsupport::NetnsLab::kAddressB, "--port", mPort,
                                    "--mac", mMac}) &&
                   mAnnouncer.start({"ip", "netns", "exec", road.lab().namespaceB(),
                                     std::string(NIMBRA_BINARY_DIR) + "/tests/support/discovery_peer", "announce", name,
                                     mMac, mPort},
                                    road.artifacts() + "/discovery_peer-" + std::to_string(number) + ".txt");
    }
    ~FurtherReceiver() {
        mAnnouncer.send("quit");
        mAnnouncer.wait();
    }
    bool started() const { return mStarted; }
    testsupport::TestReceiverProcess& receiver() { return mReceiver; }

private:
    std::string mPort;
    std::string mMac;
    testsupport::TestReceiverProcess mReceiver;
    testsupport::ChildProcess mAnnouncer;
    bool mStarted = false;
};

// With four receivers connected (as many as the program takes) the fifth receiver's row is refused and its tooltip
// says why; letting one of the four go from its panel lets the fifth connect.
TEST(ProgramWindowsRoadTest, WithFourReceiversConnectedTheFifthIsRefusedUntilOneIsLetGo) {
    ProgramRoad road("fourrx");
    ASSERT_TRUE(road.ready()) << road.error();
    // Receivers need no login code: a click on a row logs in at once. Their rows come in name order.
    const std::vector<std::string> names{"Room A", "Room B", "Room C", "Room D", "Room E"};
    ASSERT_TRUE(road.startReceiver({"--name", names[0]})) << road.receiver().output();
    ASSERT_TRUE(road.announce(names[0]));
    std::vector<std::unique_ptr<FurtherReceiver>> further;
    std::vector<testsupport::TestReceiverProcess*> receivers{&road.receiver()};
    for (int number = 1; number < static_cast<int>(names.size()); ++number) {
        further.push_back(std::make_unique<FurtherReceiver>(road, names[static_cast<size_t>(number)], number));
        ASSERT_TRUE(further.back()->started()) << further.back()->receiver().output();
        receivers.push_back(&further.back()->receiver());
    }
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    ASSERT_TRUE(road.waitForReceiverFound());
    ASSERT_TRUE(readText(road, names.back(), {0, kFirstRow.y, 400, 5 * kFirstRow.height}, 60s)) << road.lastReading();

    // Each connection takes the first row of the list, and the next receiver moves up into it, below one more panel.
    const auto firstRowY = [](int panels) { return kFirstRow.y + panels * 106; };
    for (int panels = 0; panels < 4; ++panels) {
        const std::string& name = names[static_cast<size_t>(panels)];
        SCOPED_TRACE(name);
        ASSERT_TRUE(readText(road, name, {0, firstRowY(panels), 400, kFirstRow.height})) << road.lastReading();
        road.click(kRowConnectX, firstRowY(panels) + kFirstRow.height / 2);
        ASSERT_TRUE(receivers[static_cast<size_t>(panels)]->waitEvent("login "))
            << testing::PrintToString(receivers[static_cast<size_t>(panels)]->events());
        ASSERT_TRUE(readText(road, name, {0, kFirstPanelName.y + panels * 106, 400, kFirstPanelName.height}))
            << road.lastReading();
    }

    // The fifth row: its click connects nothing, and resting on it shows why.
    const Area fifth{0, firstRowY(4), 400, kFirstRow.height};
    ASSERT_TRUE(readText(road, names[4], fifth)) << road.lastReading();
    road.screenshot("four-connected");
    road.click(kRowConnectX, fifth.y + fifth.height / 2);
    run(road, "xdotool mousemove_relative 1 1");
    const std::optional<Geometry> main = geometryOf(road, road.window());
    ASSERT_TRUE(main);
    std::string read;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            // The tooltip lies beside the pointer, below it or, short of room, above it.
            const int top = std::max(0, main->y + fifth.y - 80);
            read = ProgramRoad::ocr(road.screenshotScreen("refused"), 0, top, ProgramRoad::kScreenWidth,
                                    std::min(200, ProgramRoad::kScreenHeight - top));
            return read.find("four receivers") != std::string::npos;
        },
        hangBound(20s)))
        << read;
    EXPECT_EQ(receivers[4]->countEvents("client-added "), 0u) << "the refused row connected";

    // Room A let go from its panel: the fifth receiver's row, now second below Room A's, connects.
    road.click(374, kFirstPanelName.y + 25);
    ASSERT_TRUE(receivers[0]->waitEvent("logout ")) << testing::PrintToString(receivers[0]->events());
    const Area second{0, firstRowY(3) + kFirstRow.height, 400, kFirstRow.height};
    ASSERT_TRUE(readText(road, names[4], second)) << road.lastReading();
    road.click(kRowConnectX, second.y + second.height / 2);
    EXPECT_TRUE(receivers[4]->waitEvent("login ")) << testing::PrintToString(receivers[4]->events());
    EXPECT_TRUE(readText(road, names[4], {0, kFirstPanelName.y + 3 * 106, 400, kFirstPanelName.height}))
        << road.lastReading();
    road.screenshot("fifth-connected");
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

} // namespace
