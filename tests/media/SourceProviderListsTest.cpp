// test-labels: gui
// The source provider's display and window lists on private X servers, checked from outside: the pictures with
// ImageMagick's identify, the icons with pngcheck, the front window with xdotool.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/media/SourceProvider.h"
#include "platform/graphics/DisplayService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

using namespace media;
using testsupport::TestWindowProcess;
using testsupport::XServer;

namespace {

// The file's format and size as identify tells them ("JPEG 640x480").
std::string identified(const platform::Bytes& bytes, const std::string& path) {
    testsupport::writeFile(path, bytes.data(), bytes.size());
    return testsupport::run("identify -format '%m %wx%h' " + testsupport::quote(path)).output;
}

bool pngChecked(const platform::Bytes& bytes, const std::string& path) {
    testsupport::writeFile(path, bytes.data(), bytes.size());
    return testsupport::run("pngcheck -q " + testsupport::quote(path) + " && echo ok").output == "ok\n";
}

std::map<std::string, platform::Dictionary> byName(const platform::Array& list) {
    std::map<std::string, platform::Dictionary> windows;
    for (const platform::Value& entry : list) {
        const platform::Dictionary* window = entry.dictionary();
        EXPECT_TRUE(window);
        if (window) {
            windows[*window->getString("WindowName")] = *window;
        }
    }
    return windows;
}

class SourceProviderListsTest : public testing::Test {
protected:
    void start(const XServer::Options& options) {
        std::string error;
        server = XServer::start(options, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
    }
    void TearDown() override {
        platform::DisplayService::setDisplaysForTesting(std::nullopt);
        provider.setAppIsOnScreen(false);
        unsetenv("DISPLAY");
    }

    std::unique_ptr<TestWindowProcess> open(const TestWindowProcess::Options& options) {
        std::string error;
        std::unique_ptr<TestWindowProcess> window = TestWindowProcess::start(options, error);
        EXPECT_TRUE(window) << options.name << ": " << error;
        return window;
    }

    std::unique_ptr<XServer> server;
    testsupport::TempDir dir;
    SourceProvider& provider = SourceProvider::SharedInstance();
};

TEST_F(SourceProviderListsTest, OfThreeDisplaysTheFirstTwoAreListedWithJpegPictures) {
    start({.width = 1920, .height = 480});
    std::vector<platform::Display> real;
    ASSERT_TRUE(platform::DisplayService::onlineDisplays(real));
    ASSERT_EQ(real.size(), 1u);

    // The real screen alone: one display, the main one, pictured whole.
    platform::Array list = provider.getDisplayList();
    ASSERT_EQ(list.size(), 1u);
    const platform::Dictionary& only = *list[0].dictionary();
    EXPECT_EQ(only.getInt("DisplayIndex"), 0);
    EXPECT_EQ(only.getUInt("DisplayID"), real[0].id);
    EXPECT_EQ(only.getBool("IsMainDisplay"), true);
    EXPECT_EQ(identified(*only.getBytes("DisplayImageData"), dir.path() + "/screen.jpg"), "JPEG 1920x480");

    // Three monitors side by side, the middle one primary.
    std::vector<platform::Display> three;
    for (int i = 0; i < 3; ++i) {
        three.push_back({.id = real[0].id + 100 + static_cast<uint32_t>(i),
                         .name = "M" + std::to_string(i),
                         .primary = i == 1,
                         .bounds = {{640.0 * i, 0}, {640, 480}}});
    }
    platform::DisplayService::setDisplaysForTesting(three);
    list = provider.getDisplayList();
    ASSERT_EQ(list.size(), 2u);
    const platform::Array plain = provider.getDisplayListWithoutThumbnail();
    ASSERT_EQ(plain.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const platform::Dictionary& entry = *list[i].dictionary();
        EXPECT_EQ(entry.getInt("DisplayIndex"), static_cast<int64_t>(i));
        EXPECT_EQ(entry.getUInt("DisplayID"), three[i].id);
        EXPECT_EQ(entry.getBool("IsMainDisplay"), i == 1);
        EXPECT_EQ(entry.getDouble("DisplayX"), 640.0 * static_cast<double>(i));
        EXPECT_EQ(entry.getDouble("DisplayY"), 0.0);
        EXPECT_EQ(entry.getDouble("DisplayWidth"), 640.0);
        EXPECT_EQ(entry.getDouble("DisplayHeight"), 480.0);
        EXPECT_EQ(identified(*entry.getBytes("DisplayImageData"), dir.path() + "/d" + std::to_string(i) + ".jpg"),
                  "JPEG 640x480");

        const platform::Dictionary& small = *plain[i].dictionary();
        EXPECT_FALSE(small.contains("DisplayImageData"));
        platform::Dictionary expected = entry;
        expected.erase("DisplayImageData");
        EXPECT_EQ(small, expected);
    }

    // A display outside the X screen cannot be pictured: it is listed with empty data.
    platform::DisplayService::setDisplaysForTesting(
        std::vector<platform::Display>{{.id = real[0].id + 200, .name = "far", .bounds = {{4000, 0}, {640, 480}}}});
    list = provider.getDisplayList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].dictionary()->getBytes("DisplayImageData")->empty());
}

TEST_F(SourceProviderListsTest, TheWindowListLeavesOutOwnSystemAndMenuBarWindows) {
    start({.width = 1280, .height = 800});
    auto hiddenOwn = open({.className = "NimbraClient", .name = "Hidden own", .pid = "801", .unmapped = true});
    ASSERT_TRUE(hiddenOwn);
    provider.getWindowList();
    EXPECT_FALSE(provider.getAppIsOnScreen()) << "an own window off screen does not count";

    TestWindowProcess::Options listed{.name = "Listed", .pid = "802"};
    listed.width = 200, listed.height = 150, listed.x = 100, listed.y = 100;
    TestWindowProcess::Options menuItem{.className = "Control Center", .name = "Volume", .pid = "803"};
    menuItem.width = 30, menuItem.height = 22, menuItem.x = 600;
    TestWindowProcess::Options panel{.className = "Control Center", .name = "Panel", .pid = "804"};
    panel.width = 400, panel.height = 300, panel.x = 700;
    TestWindowProcess::Options clock{.name = "Clock", .pid = "805"};
    clock.width = 60, clock.height = 20, clock.x = 300;
    TestWindowProcess::Options notices{.className = "Notification Center", .name = "All", .pid = "806"};
    notices.width = 1280, notices.height = 800;
    std::vector<std::unique_ptr<TestWindowProcess>> windows;
    for (const TestWindowProcess::Options& options : std::initializer_list<TestWindowProcess::Options>{
             listed,
             menuItem,
             panel,
             clock,
             notices,
             {.className = "Viewer", .name = "Item-0", .pid = "807"},
             {.className = "SystemUIServer", .name = "Menu", .pid = "808"},
             {.className = "Shots", .name = "Screen Shot", .pid = "809"},
             {.name = "Off", .pid = "810", .unmapped = true},
             {.name = "Unnamed process", .pid = "none"},
             {.name = "Docked", .pid = "811", .type = "dock"},
             {.className = "NIMBRA Helper", .name = "Own", .pid = "812"},
         }) {
        windows.push_back(open(options));
    }
    for (const auto& window : windows) {
        ASSERT_TRUE(window);
    }

    std::map<std::string, platform::Dictionary> found = byName(provider.getWindowList());
    EXPECT_TRUE(provider.getAppIsOnScreen());
    std::vector<std::string> names;
    for (const auto& [name, entry] : found) {
        names.push_back(name);
    }
    // A window that names no process is listed with the process the X server knows made it.
    EXPECT_EQ(names, (std::vector<std::string>{"Listed", "Panel", "Unnamed process"}));
    ASSERT_EQ(found.count("Unnamed process"), 1u);
    EXPECT_EQ(found["Unnamed process"].getInt("WindowOwnerPID"), windows[9]->pid());
    ASSERT_EQ(found.count("Listed"), 1u);
    const platform::Dictionary& entry = found["Listed"];
    EXPECT_EQ(entry.getInt("WindowOwnerPID"), 802);
    EXPECT_EQ(*entry.getString("WindowOwnerName"), "TestWindow");
    EXPECT_EQ(entry.getDouble("WindowX"), 100.0);
    EXPECT_EQ(entry.getDouble("WindowY"), 100.0);
    EXPECT_EQ(entry.getDouble("WindowWidth"), 200.0);
    EXPECT_EQ(entry.getDouble("WindowHeight"), 150.0);
    EXPECT_EQ(entry.getBool("WindowIsOnscreen"), true);
    EXPECT_EQ(identified(*entry.getBytes("WindowContentImageData"), dir.path() + "/listed.jpg"), "JPEG 200x150");
    EXPECT_TRUE(entry.getBytes("WindowIconImageData")->empty());
}

// Without the Composite extension no window can be pictured: the application's icon stands in.
TEST_F(SourceProviderListsTest, AWindowThatCannotBePicturedShowsItsApplicationsIcon) {
    start({.width = 640, .height = 480, .composite = false});
    auto window = open({.name = "Iconic", .pid = "821", .icon = "16x16:ff2080c0"});
    ASSERT_TRUE(window);
    std::map<std::string, platform::Dictionary> found = byName(provider.getWindowList());
    ASSERT_EQ(found.count("Iconic"), 1u);
    EXPECT_TRUE(found["Iconic"].getBytes("WindowContentImageData")->empty());
    const platform::Bytes& icon = *found["Iconic"].getBytes("WindowIconImageData");
    EXPECT_TRUE(pngChecked(icon, dir.path() + "/icon.png"));
    EXPECT_EQ(identified(icon, dir.path() + "/icon.png"), "PNG 16x16");
}

TEST_F(SourceProviderListsTest, BringingAnApplicationToTheFrontMakesItsWindowActive) {
    start({.width = 800, .height = 600, .windowManager = true});
    auto back = open({.name = "Back", .pid = "831"});
    auto front = open({.name = "Front", .pid = "832"});
    ASSERT_TRUE(back && front);
    ASSERT_EQ(server->run("xdotool windowactivate --sync " + std::to_string(front->window())).exitCode, 0);
    const auto active = [&] { return server->run("xdotool getactivewindow").output; };
    const std::string backActive = std::to_string(back->window()) + "\n";
    provider.bringWindowToFront(831);
    // The window manager acts on the request in its own time.
    EXPECT_TRUE(testsupport::eventually([&] { return active() == backActive; }, std::chrono::seconds(5)))
        << "active: " << active();
    provider.bringWindowToFront(4'000'000); // no such process: nothing happens
    EXPECT_EQ(active(), backActive);
}

} // namespace
