// test-labels: gui
// Projecting a display on a private Xvfb: the lifecycle's result codes, picture times and durations, re-delivery of
// the last picture to a consumer that joins late (and when it is not needed), pausing, pacing of an animated
// screen, and a server that goes away.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/media/ScreenCaptureCG.h"
#include "platform/codec/MediaClock.h"
#include "platform/foundation/SystemLog.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/XServer.h"

using namespace media;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;
using testsupport::ScreenAnimator;
using testsupport::XServer;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kFrameTimeNs = 33'000'000;
constexpr int64_t kWorkerTickNs = int64_t{ScreenCaptureCG::kWorkerTickMs} * 1'000'000;
const char* const kIdleLine = ">>>>>>>>>>>>>>>>>>kCGDisplayStreamFrameStatusFrameIdle";

struct Delivery {
    const PixelBuffer* picture; // identity only: the newest picture alone is held
    MediaTime time;
    MediaTime duration;
    uint32_t flags;
    bool isPlayer;
};

// What a capturer hands its consumer, in order; the newest picture is held as a consumer (an encoder) would hold it.
class Consumer {
public:
    VideoHandler handler() {
        return [this](const std::shared_ptr<PixelBuffer>& picture, const MediaTime& time, const MediaTime& duration,
                      uint32_t flags, bool isPlayer) {
            std::lock_guard<std::mutex> lock(mMutex);
            mDeliveries.push_back({picture.get(), time, duration, flags, isPlayer});
            mNewest = picture;
            mChanged.notify_all();
        };
    }
    bool waitForCount(size_t count, std::chrono::milliseconds limit = 15s) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return mDeliveries.size() >= count; });
    }
    std::vector<Delivery> deliveries() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDeliveries;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDeliveries.size();
    }
    size_t keyFrames() {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t count = 0;
        for (const Delivery& delivery : mDeliveries) {
            count += (delivery.flags & VideoCaptureConfig::kFrameFlagKeyFrame) != 0 ? 1 : 0;
        }
        return count;
    }
    std::shared_ptr<PixelBuffer> newest() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNewest;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Delivery> mDeliveries;
    std::shared_ptr<PixelBuffer> mNewest;
};

class ScreenCaptureCGTest : public testing::Test {
protected:
    void SetUp() override {
        platform::setSystemLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mLogMutex);
            mSystemLog.push_back(line);
        });
        std::string error;
        server = XServer::start({.width = 320, .height = 240}, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
    }
    void TearDown() override {
        platform::setSystemLogSink({});
        unsetenv("DISPLAY");
    }

    VideoCaptureConfig display(Consumer& consumer) {
        VideoCaptureConfig config;
        config.type = VideoCaptureConfig::kTypeDisplay;
        config.index = -1;
        config.pixelFormat = VideoCaptureConfig::kPixelFormatBGRA;
        config.fps = 30;
        config.videoHandler = consumer.handler();
        return config;
    }

    size_t idleLines() {
        std::lock_guard<std::mutex> lock(mLogMutex);
        size_t count = 0;
        for (const std::string& line : mSystemLog) {
            count += line == kIdleLine ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<XServer> server;
    std::mutex mLogMutex;
    std::vector<std::string> mSystemLog;
};

TEST_F(ScreenCaptureCGTest, ResultCodesFollowTheLifecycle) {
    Consumer consumer;
    ScreenCaptureCG capture;
    EXPECT_EQ(capture.start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    EXPECT_EQ(capture.resume(), PLX::eErrorCodeFault);

    ASSERT_EQ(capture.open(display(consumer)), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault); // open, not started
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.start(), PLX::eErrorCodeBusy);
    ASSERT_TRUE(consumer.waitForCount(1));

    // A second open is refused and the running stream goes on: a change still arrives.
    Consumer other;
    EXPECT_EQ(capture.open(display(other)), PLX::eErrorCodeBusy);
    ASSERT_EQ(server->run("xsetroot -solid '#102030'").exitCode, 0);
    ASSERT_TRUE(consumer.waitForCount(2));
    EXPECT_EQ(other.count(), 0u);
    EXPECT_EQ(capture.config().outputWidth, 320);
    EXPECT_EQ(capture.videoPixelSize(), (VideoSize{320, 240}));
    EXPECT_EQ(capture.videoSize(), (VideoSize{320, 240}));

    EXPECT_EQ(capture.pause(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.resume(), PLX::eErrorCodeSuccess);
    capture.stop();
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    EXPECT_EQ(capture.resume(), PLX::eErrorCodeFault);
    // Started again, the stream begins with a picture of its own.
    const size_t before = consumer.count();
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(consumer.waitForCount(before + 1));
    capture.close();
    EXPECT_EQ(capture.start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capture.config().fps, 0);

    // Closed, it opens again with a new configuration.
    Consumer again;
    EXPECT_EQ(capture.open(display(again)), PLX::eErrorCodeSuccess);
}

TEST_F(ScreenCaptureCGTest, DeliversPicturesOfTheConfiguredSizeAndLayout) {
    struct Case {
        const char* what;
        uint32_t pixelFormat;
        int32_t outputWidth, outputHeight, outputWidthMax, outputHeightMax;
        PixelFormat format;
        int32_t width, height;
    } cases[] = {
        {"the display as it is", VideoCaptureConfig::kPixelFormatBGRA, 0, 0, 0, 0, PixelFormat::BGRA32, 320, 240},
        {"420f at a size asked for", VideoCaptureConfig::kPixelFormat420f, 160, 120, 0, 0,
         PixelFormat::BiPlanar420FullRange, 160, 120},
        {"fitted into a box", VideoCaptureConfig::kPixelFormatBGRA, 0, 0, 100, 100, PixelFormat::BGRA32, 100, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Consumer consumer;
        ScreenCaptureCG capture;
        VideoCaptureConfig config = display(consumer);
        config.pixelFormat = c.pixelFormat;
        config.outputWidth = c.outputWidth;
        config.outputHeight = c.outputHeight;
        config.outputWidthMax = c.outputWidthMax;
        config.outputHeightMax = c.outputHeightMax;
        ASSERT_EQ(capture.open(config), PLX::eErrorCodeSuccess);
        ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
        ASSERT_TRUE(consumer.waitForCount(1));
        const auto picture = consumer.newest();
        EXPECT_EQ(picture->format(), c.format);
        EXPECT_EQ(picture->width(), c.width);
        EXPECT_EQ(picture->height(), c.height);
        EXPECT_FALSE(consumer.deliveries()[0].isPlayer);
    }
}

TEST_F(ScreenCaptureCGTest, AStillScreenDeliversNothingUntilALateConsumerAsksForTheLastPicture) {
    Consumer consumer;
    ScreenCaptureCG capture;
    ASSERT_EQ(capture.open(display(consumer)), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(consumer.waitForCount(1));
    ASSERT_EQ(server->run("xsetroot -solid '#405060'").exitCode, 0);
    ASSERT_TRUE(consumer.waitForCount(2));

    // The first picture lasts 0; the next, the time between the two.
    std::vector<Delivery> seen = consumer.deliveries();
    EXPECT_EQ(seen[0].duration, MediaTime::make(0, MediaTime::kNanosecondScale));
    EXPECT_EQ(seen[1].duration, seen[1].time - seen[0].time);
    EXPECT_EQ(seen[0].flags, 0u);
    EXPECT_EQ(seen[1].flags, 0u);

    // Still: the stream says it is idle, and nothing is delivered.
    ASSERT_TRUE(testsupport::eventually([&] { return idleLines() >= 1; }, 15s));
    EXPECT_EQ(consumer.count(), 2u);

    // A late consumer: the last picture four times, a frame time or more apart, as key frames stamped now, each
    // lasting its age plus the last picture's own duration.
    capture.insertLastImageIfNeed();
    ASSERT_TRUE(consumer.waitForCount(6));
    std::this_thread::sleep_for(300ms);
    seen = consumer.deliveries();
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 2; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].picture, seen[1].picture);
        EXPECT_EQ(seen[i].flags, VideoCaptureConfig::kFrameFlagKeyFrame);
        EXPECT_EQ(seen[i].duration, (seen[i].time - seen[1].time) + seen[1].duration);
        EXPECT_GE((seen[i].time - seen[1].time).seconds(), ScreenCaptureCG::kInsertMinimumAgeSeconds);
        if (i > 2) {
            // The worker counts its tick in whole milliseconds from the start of a pass, so the times two passes
            // read can lie a little under a tick apart.
            EXPECT_GE((seen[i].time - seen[i - 1].time).value, kWorkerTickNs - 2'000'000);
        }
    }
}

TEST_F(ScreenCaptureCGTest, AnAnimatedScreenIsPacedAndNeedsNoReDelivery) {
    ScreenAnimator animator(*server, 100, {0, 0, 64, 64});
    Consumer consumer;
    ScreenCaptureCG capture;
    ASSERT_EQ(capture.open(display(consumer)), PLX::eErrorCodeSuccess);
    // Asked for before the first picture, the request waits for it and then finds it fresh.
    capture.insertLastImageIfNeed();
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(consumer.waitForCount(10));
    // Asked for while pictures flow: dropped.
    capture.insertLastImageIfNeed();
    ASSERT_TRUE(consumer.waitForCount(30));
    capture.stop();
    EXPECT_EQ(consumer.keyFrames(), 0u);

    // On average at most one picture a frame time: any stretch of time t holds no more than 2 + t / frame time
    // (about 30 a second), each picture's duration the time since the one before.
    const std::vector<Delivery> seen = consumer.deliveries();
    for (size_t i = 1; i < seen.size(); ++i) {
        for (size_t first = 0; first < i; ++first) {
            ASSERT_LE(static_cast<int64_t>(i - first + 1) * kFrameTimeNs,
                      2 * kFrameTimeNs + (seen[i].time - seen[first].time).value)
                << first << ".." << i;
        }
        EXPECT_EQ(seen[i].duration, seen[i].time - seen[i - 1].time) << i;
    }
    EXPECT_EQ(idleLines(), 0u);
}

TEST_F(ScreenCaptureCGTest, WhilePausedNothingIsDeliveredOrReDelivered) {
    ScreenAnimator animator(*server, 100, {0, 0, 64, 64});
    Consumer consumer;
    ScreenCaptureCG capture;
    ASSERT_EQ(capture.open(display(consumer)), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(consumer.waitForCount(3));
    ASSERT_EQ(capture.pause(), PLX::eErrorCodeSuccess);
    std::this_thread::sleep_for(100ms); // a delivery under way when pause() came may still end
    const size_t paused = consumer.count();
    capture.insertLastImageIfNeed();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(consumer.count(), paused);
    ASSERT_EQ(capture.resume(), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(consumer.waitForCount(paused + 3));
}

TEST_F(ScreenCaptureCGTest, ALostServerIsReportedAndStopDoesNotWait) {
    testsupport::CapturedFaults faults;
    Consumer consumer;
    std::mutex mutex;
    std::vector<int32_t> errors;
    VideoCaptureConfig config = display(consumer);
    config.errorHandler = [&](int32_t code) {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(code);
    };
    ScreenCaptureCG capture;
    ASSERT_EQ(capture.open(config), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(consumer.waitForCount(1));
    server.reset();
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !errors.empty();
        },
        15s));
    capture.stop(); // the stream has already reported that it stopped
    capture.close();
    EXPECT_EQ(errors, std::vector<int32_t>{PLX::eErrorCodeIO});
    EXPECT_EQ(faults.lines(), std::vector<std::string>{"[E] ScreenCaptureCG: THE DISPLAY STREAM FAILED. (-988)\n"});
}

} // namespace
