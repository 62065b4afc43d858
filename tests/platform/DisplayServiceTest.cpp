// The displays of the X server, from RandR monitors: on a private Xvfb checked against xrandr and xlsatoms, without
// a server, and with two displays set in place of the server's (Xvfb shows only one monitor, whatever it is asked).

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/graphics/DisplayService.h"
#include "tests/support/XServer.h"

using platform::Display;
using platform::DisplayMode;
using platform::DisplayService;
using platform::Rect;
using testsupport::XServer;

namespace {

struct ListedMonitor {
    std::string name;
    bool primary;
    Rect bounds;
};

// "Monitors: 1\n 0: +screen 2880/762x1800/476+0+0  screen\n": a '*' marks the primary monitor.
std::vector<ListedMonitor> listMonitors(const XServer& server) {
    const std::string text = server.run("xrandr --listmonitors").output;
    const std::regex line(R"( *\d+: ([+*]*)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))");
    std::vector<ListedMonitor> monitors;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        monitors.push_back({m[2], m[1].str().find('*') != std::string::npos,
                            Rect{{std::stod(m[5]), std::stod(m[6])}, {std::stod(m[3]), std::stod(m[4])}}});
    }
    return monitors;
}

class DisplayServiceTest : public testing::Test {
protected:
    void TearDown() override {
        DisplayService::setDisplaysForTesting(std::nullopt);
        unsetenv("DISPLAY");
    }
};

TEST_F(DisplayServiceTest, ListsTheServersMonitorAsXrandrDoes) {
    std::string error;
    auto server = XServer::start({.width = 2880, .height = 1800}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();

    std::vector<Display> displays;
    ASSERT_TRUE(DisplayService::onlineDisplays(displays));
    const std::vector<ListedMonitor> listed = listMonitors(*server);
    ASSERT_EQ(displays.size(), listed.size());
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, listed[0].name);
    EXPECT_EQ(displays[0].primary, listed[0].primary);
    EXPECT_EQ(displays[0].bounds, listed[0].bounds);
    EXPECT_EQ(displays[0].bounds, (Rect{{0, 0}, {2880, 1800}}));

    // The identifier is the atom of the monitor's name, far above any list position.
    const std::string atom = server->run("xlsatoms -name " + displays[0].name).output;
    EXPECT_EQ(displays[0].id, std::stoul(atom)) << atom;
    EXPECT_GE(displays[0].id, DisplayService::kMinimumDisplayId);

    // No primary monitor: the first one is the main display. Points are pixels.
    EXPECT_EQ(DisplayService::mainDisplayId(), displays[0].id);
    const std::optional<DisplayMode> mode = DisplayService::currentMode(displays[0].id);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->pixelWidth, 2880);
    EXPECT_EQ(mode->pixelHeight, 1800);
    EXPECT_EQ(mode->width, 2880);
    EXPECT_EQ(mode->height, 1800);
    EXPECT_EQ(DisplayService::bounds(displays[0].id), displays[0].bounds);
    EXPECT_FALSE(DisplayService::currentMode(displays[0].id + 1));
    EXPECT_FALSE(DisplayService::bounds(0));
}

TEST_F(DisplayServiceTest, WithoutAServerThereAreNoDisplays) {
    unsetenv("DISPLAY");
    std::vector<Display> displays{Display{}};
    EXPECT_FALSE(DisplayService::onlineDisplays(displays));
    EXPECT_TRUE(displays.empty());
    EXPECT_EQ(DisplayService::mainDisplayId(), 0u);
    EXPECT_FALSE(DisplayService::currentMode(1000));
}

TEST_F(DisplayServiceTest, TheMainDisplayIsThePrimaryElseTheFirst) {
    const Display left{601, "DP-1", false, Rect{{0, 0}, {1920, 1080}}};
    const Display right{602, "HDMI-1", true, Rect{{1920, 0}, {2560, 1440}}};
    DisplayService::setDisplaysForTesting(std::vector<Display>{left, right});
    EXPECT_EQ(DisplayService::mainDisplayId(), 602u);
    const std::optional<DisplayMode> mode = DisplayService::currentMode(602);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->pixelWidth, 2560);
    EXPECT_EQ(mode->height, 1440);
    EXPECT_EQ(DisplayService::bounds(601), left.bounds);

    Display unmarked = right;
    unmarked.primary = false;
    DisplayService::setDisplaysForTesting(std::vector<Display>{left, unmarked});
    EXPECT_EQ(DisplayService::mainDisplayId(), 601u);

    // At most 32 displays are listed.
    std::vector<Display> many;
    for (uint32_t i = 0; i < 40; ++i) {
        many.push_back(Display{700 + i, "M" + std::to_string(i), false, Rect{{i * 10.0, 0}, {10, 10}}});
    }
    DisplayService::setDisplaysForTesting(many);
    std::vector<Display> listed;
    ASSERT_TRUE(DisplayService::onlineDisplays(listed));
    EXPECT_EQ(listed.size(), DisplayService::kMaxDisplays);
    EXPECT_FALSE(DisplayService::currentMode(739));
}

} // namespace
