// test-labels: gui
// The capture-session display capturer on a private Xvfb: its result codes, the pictures and durations it hands
// on, pausing, and that nothing arrives once stop() has returned.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/media/ScreenCaptureAV.h"
#include "platform/codec/MediaClock.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/XServer.h"

using namespace media;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using testsupport::ScreenAnimator;
using testsupport::XServer;
using namespace std::chrono_literals;

namespace {

class ScreenCaptureAVTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server = XServer::start({.width = 320, .height = 240}, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
    }
    void TearDown() override { unsetenv("DISPLAY"); }

    VideoCaptureConfig display(int32_t fps = 20) {
        VideoCaptureConfig config;
        config.type = VideoCaptureConfig::kTypeDisplay;
        config.index = -1;
        config.pixelFormat = VideoCaptureConfig::kPixelFormatBGRA;
        config.fps = fps;
        config.cursor = true;
        config.mouseClick = true;
        config.videoHandler = [this](const std::shared_ptr<PixelBuffer>& picture, const MediaTime& time,
                                     const MediaTime& duration, uint32_t flags, bool) {
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(time);
            durations.push_back(duration);
            flagsSeen |= flags;
            sizes.push_back(picture->width());
        };
        return config;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }

    std::unique_ptr<XServer> server;
    std::mutex mutex;
    std::vector<MediaTime> times;
    std::vector<MediaTime> durations;
    std::vector<int32_t> sizes;
    uint32_t flagsSeen = 0;
};

TEST_F(ScreenCaptureAVTest, ResultCodesFollowTheLifecycle) {
    ScreenCaptureAV capture;
    EXPECT_EQ(capture.start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    EXPECT_EQ(capture.resume(), PLX::eErrorCodeFault);
    ASSERT_EQ(capture.open(display()), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.open(display()), PLX::eErrorCodeBusy);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.start(), PLX::eErrorCodeBusy);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.resume(), PLX::eErrorCodeSuccess);
    capture.stop();
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    capture.close();
    EXPECT_EQ(capture.start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capture.videoPixelSize(), (VideoSize{0, 0}));
    ASSERT_EQ(capture.open(display()), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.videoPixelSize(), (VideoSize{320, 240}));
    EXPECT_EQ(capture.videoSize(), (VideoSize{320, 240}));
}

TEST_F(ScreenCaptureAVTest, HandsOnPicturesAtTheFrameRateUntilStopped) {
    ScreenAnimator animator(*server, 100, {0, 0, 32, 32});
    ScreenCaptureAV capture;
    ASSERT_EQ(capture.open(display(20)), PLX::eErrorCodeSuccess);
    capture.insertLastImageIfNeed(); // nothing to re-deliver here
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(testsupport::eventually([&] { return count() >= 8; }, 15s));

    ASSERT_EQ(capture.pause(), PLX::eErrorCodeSuccess);
    std::this_thread::sleep_for(100ms); // a picture under way when pause() came may still arrive
    const size_t paused = count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count(), paused);
    ASSERT_EQ(capture.resume(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(testsupport::eventually([&] { return count() >= paused + 3; }, 15s));

    capture.stop();
    const size_t stopped = count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count(), stopped);

    std::lock_guard<std::mutex> lock(mutex);
    // At most 20 a second: one frame time (50 ms) apart or more; the first lasts one frame time, every later one
    // since the picture before.
    EXPECT_EQ(durations[0], MediaTime::make(50'000'000, MediaTime::kNanosecondScale));
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE((times[i] - times[i - 1]).value, 50'000'000) << i;
        if (i < paused) { // pictures taken while paused count for the durations after it
            EXPECT_EQ(durations[i], times[i] - times[i - 1]) << i;
        }
    }
    EXPECT_EQ(flagsSeen, 0u);
    EXPECT_EQ(sizes.front(), 320);
}

} // namespace
