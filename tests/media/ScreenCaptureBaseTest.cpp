// The display half of screen capture: choosing the display a configuration names and completing the configuration
// with its sizes. One display on a private Xvfb at 2880 x 1800 (checked against xrandr); two displays as a fixed
// list, since Xvfb shows one monitor whatever it is asked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "app/media/ScreenCaptureBase.h"
#include "platform/graphics/DisplayService.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/XServer.h"

using namespace media;
using platform::Display;
using platform::DisplayService;
using platform::Rect;
using testsupport::XServer;

namespace {

VideoCaptureConfig display(int32_t index) {
    VideoCaptureConfig config;
    config.type = VideoCaptureConfig::kTypeDisplay;
    config.index = index;
    config.fps = 30;
    config.videoHandler = [](const auto&, const auto&, const auto&, uint32_t, bool) {};
    return config;
}

void expectDefaults(const ScreenCaptureBase& capture) {
    EXPECT_EQ(capture.conf().index, 0);
    EXPECT_EQ(capture.conf().fps, 0);
    EXPECT_EQ(capture.conf().outputWidth, 0);
    EXPECT_FALSE(capture.conf().videoHandler);
    EXPECT_EQ(capture.onlineDisplayListTotal(), 0u);
    EXPECT_EQ(capture.mainDisplayId(), 0u);
    EXPECT_EQ(capture.mainDisplayIndex(), -1);
    EXPECT_EQ(capture.displayPixelSize(), (VideoSize{0, 0}));
    EXPECT_EQ(capture.displaySize(), (VideoSize{0, 0}));
    EXPECT_EQ(capture.displayPixelFormat(), ScreenCaptureBase::kDisplayPixelFormat420f);
}

class ScreenCaptureBaseTest : public testing::Test {
protected:
    void TearDown() override {
        DisplayService::setDisplaysForTesting(std::nullopt);
        unsetenv("DISPLAY");
    }
};

TEST_F(ScreenCaptureBaseTest, OpensTheOneDisplayOfTheServerWithTheSizesAsked) {
    std::string error;
    auto server = XServer::start({.width = 2880, .height = 1800}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    // xrandr's view of the server: one monitor of 2880 x 1800 pixels.
    const std::string monitors = server->run("xrandr --listmonitors").output;
    ASSERT_TRUE(std::regex_search(monitors, std::regex(R"(Monitors: 1\n +0: \S+ 2880/\d+x1800/\d+\+0\+0 )")))
        << monitors;

    struct Case {
        const char* what;
        int32_t outputWidth, outputHeight, outputWidthMax, outputHeightMax;
        uint32_t pixelFormat;
        VideoSize output;
        int32_t displayPixelFormat;
    } cases[] = {
        {"no output size: the display's pixels",
         0,
         0,
         0,
         0,
         0,
         {2880, 1800},
         ScreenCaptureBase::kDisplayPixelFormat420f},
        {"too large for the box: fitted to it",
         3840,
         2160,
         1920,
         1080,
         1,
         {1728, 1080},
         ScreenCaptureBase::kDisplayPixelFormatBGRA},
        {"inside the box: kept as asked",
         1280,
         720,
         1920,
         1080,
         0,
         {1280, 720},
         ScreenCaptureBase::kDisplayPixelFormat420f},
        {"a box without a height: inactive",
         3840,
         2160,
         1920,
         0,
         0,
         {3840, 2160},
         ScreenCaptureBase::kDisplayPixelFormat420f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenCaptureBase capture;
        VideoCaptureConfig config = display(-1);
        config.outputWidth = c.outputWidth;
        config.outputHeight = c.outputHeight;
        config.outputWidthMax = c.outputWidthMax;
        config.outputHeightMax = c.outputHeightMax;
        config.pixelFormat = c.pixelFormat;
        ASSERT_EQ(capture.open(config), PLX::eErrorCodeSuccess);
        const VideoCaptureConfig& done = capture.conf();
        EXPECT_EQ((VideoSize{done.outputWidth, done.outputHeight}), c.output);
        EXPECT_EQ(capture.displayPixelFormat(), c.displayPixelFormat);
        // The main display, at position 0; the region is the display in points, which are pixels here.
        EXPECT_EQ(done.index, 0);
        EXPECT_EQ(capture.mainDisplayIndex(), 0);
        EXPECT_EQ(capture.onlineDisplayListTotal(), 1u);
        EXPECT_EQ(capture.displayPixelSize(), (VideoSize{2880, 1800}));
        EXPECT_EQ(capture.displaySize(), (VideoSize{2880, 1800}));
        EXPECT_EQ((Rect{{double(done.x), double(done.y)}, {double(done.width), double(done.height)}}),
                  (Rect{{0, 0}, {2880, 1800}}));
        EXPECT_EQ(done.fps, 30);
        EXPECT_TRUE(done.videoHandler);
        capture.close();
        expectDefaults(capture);
    }

    // The display's identifier names it as well as its position does.
    ScreenCaptureBase capture;
    ASSERT_EQ(capture.open(display(-1)), PLX::eErrorCodeSuccess);
    const uint32_t id = capture.onlineDisplayList()[0];
    EXPECT_EQ(capture.mainDisplayId(), id);
    EXPECT_EQ(id, std::stoul(server->run("xlsatoms -name screen").output));
    ScreenCaptureBase byId;
    ASSERT_EQ(byId.open(display(static_cast<int32_t>(id))), PLX::eErrorCodeSuccess);
    EXPECT_EQ(byId.conf().index, 0);
}

TEST_F(ScreenCaptureBaseTest, RefusedConfigurationsLeaveTheDefaults) {
    std::string error;
    auto server = XServer::start({.width = 2880, .height = 1800}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();

    struct Case {
        const char* what;
        void (*change)(VideoCaptureConfig&);
        int32_t result;
    } cases[] = {
        {"a region's x", [](VideoCaptureConfig& c) { c.x = 1; }, PLX::eErrorCodeInvalid},
        {"a region's y", [](VideoCaptureConfig& c) { c.y = -1; }, PLX::eErrorCodeInvalid},
        {"a region's width", [](VideoCaptureConfig& c) { c.width = 100; }, PLX::eErrorCodeInvalid},
        {"a region's height", [](VideoCaptureConfig& c) { c.height = 100; }, PLX::eErrorCodeInvalid},
        {"no frame rate", [](VideoCaptureConfig& c) { c.fps = 0; }, PLX::eErrorCodeInvalid},
        {"an unknown layout", [](VideoCaptureConfig& c) { c.pixelFormat = 2; }, PLX::eErrorCodeInvalid},
        {"neither a position nor an identifier", [](VideoCaptureConfig& c) { c.index = 5; }, PLX::eErrorCodeOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenCaptureBase capture;
        VideoCaptureConfig config = display(0);
        c.change(config);
        EXPECT_EQ(capture.open(config), c.result);
        expectDefaults(capture);
    }

    // A refused configuration after a good one closes the capture too.
    ScreenCaptureBase capture;
    ASSERT_EQ(capture.open(display(0)), PLX::eErrorCodeSuccess);
    VideoCaptureConfig bad = display(0);
    bad.fps = 0;
    EXPECT_EQ(capture.open(bad), PLX::eErrorCodeInvalid);
    expectDefaults(capture);
}

TEST_F(ScreenCaptureBaseTest, TwoDisplaysArePickedByPositionIdentifierOrAsTheMain) {
    const Display left{601, "DP-1", false, Rect{{0, 0}, {1920, 1080}}};
    const Display right{602, "DP-2", true, Rect{{1920, 0}, {2880, 1800}}};
    DisplayService::setDisplaysForTesting(std::vector<Display>{left, right});

    struct Case {
        int32_t index;
        int32_t result;
        int32_t resolved;
        VideoSize pixels;
    } cases[] = {
        {-1, PLX::eErrorCodeSuccess, 1, {2880, 1800}}, // the main display is the primary, listed second
        {0, PLX::eErrorCodeSuccess, 0, {1920, 1080}},  // a position
        {1, PLX::eErrorCodeSuccess, 1, {2880, 1800}},
        {602, PLX::eErrorCodeSuccess, 1, {2880, 1800}}, // the second display's identifier
        {601, PLX::eErrorCodeSuccess, 0, {1920, 1080}},
        {5, PLX::eErrorCodeOutOfRange, 0, {0, 0}}, // neither
        {2, PLX::eErrorCodeOutOfRange, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ScreenCaptureBase capture;
        EXPECT_EQ(capture.open(display(c.index)), c.result);
        EXPECT_EQ(capture.conf().index, c.resolved);
        EXPECT_EQ(capture.displayPixelSize(), c.pixels);
        if (c.result == PLX::eErrorCodeSuccess) {
            EXPECT_EQ(capture.mainDisplayId(), 602u);
            EXPECT_EQ(capture.mainDisplayIndex(), 1);
            EXPECT_EQ(capture.onlineDisplayListTotal(), 2u);
            EXPECT_EQ((VideoSize{capture.conf().outputWidth, capture.conf().outputHeight}), c.pixels);
        } else {
            expectDefaults(capture);
        }
    }

    // A display whose mode has no size cannot be captured.
    DisplayService::setDisplaysForTesting(std::vector<Display>{Display{603, "empty", true, Rect{{0, 0}, {0, 0}}}});
    ScreenCaptureBase capture;
    EXPECT_EQ(capture.open(display(-1)), PLX::eErrorCodeInvalid);
    expectDefaults(capture);
}

TEST_F(ScreenCaptureBaseTest, WithoutAServerTheDisplayListCannotBeRead) {
    unsetenv("DISPLAY");
    ScreenCaptureBase capture;
    EXPECT_EQ(capture.open(display(-1)), PLX::eErrorCodeFault);
    expectDefaults(capture);
    EXPECT_EQ(capture.refreshDisplayList(), PLX::eErrorCodeFault);
    EXPECT_EQ(capture.refreshMainDisplayId(), PLX::eErrorCodeNotExist);
}

} // namespace
