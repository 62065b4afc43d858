// The thumbnail sender on a manual clock, with registered sessions that never connect: when pictures go out and at
// which size (the first at 3 s, then every second tick), pausing, the stop after a slow send and its lifting, the
// black picture for a window that is not on screen, a session recycled between the tick and the send, and a still
// screen's picture sent again as it was encoded.
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_ThumbnailCapture.h"
#include "app/core/ThumbnailEnvironment.h"
#include "platform/codec/PngEncoder.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/Device.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using namespace std::chrono_literals;

// Main-queue work runs when the test moves the clock; background work runs at once; sends are recorded and may
// take time on the clock.
class ManualEnvironment : public ThumbnailEnvironment {
public:
    struct Sent {
        uint64_t at;
        std::string uid;
        int32_t width;
        int32_t height;
        std::vector<uint8_t> png;
    };

    uint64_t nowMs() override { return now; }
    void afterOnMain(std::chrono::milliseconds delay, Block block) override {
        due.emplace(std::make_pair(now + static_cast<uint64_t>(delay.count()), sequence++), std::move(block));
    }
    void inBackground(Block block) override { block(); }
    std::shared_ptr<platform::codec::PixelBuffer> mainDisplayImage() override {
        ++screenPictures;
        if (beforeCapture) {
            beforeCapture();
        }
        return picture(screenWidth, screenHeight, screenValue);
    }
    std::shared_ptr<platform::codec::PixelBuffer> windowImage(uint32_t) override {
        ++windowPictures;
        return picture(400, 300, 0x80);
    }
    bool isWindowOnScreen(uint32_t) override { return windowOnScreen; }
    int sendImage(PLX::RG&, PLX::Client* client, int32_t width, int32_t height, const uint8_t* data,
                  uint32_t size) override {
        sent.push_back({now, client->getUID(), width, height, std::vector<uint8_t>(data, data + size)});
        now += sendTakesMs;
        return 0;
    }

    // Runs what falls due up to the time, in order, with the clock at each block's time.
    void advanceTo(uint64_t time) {
        while (!due.empty() && due.begin()->first.first <= time) {
            auto first = due.begin();
            now = std::max(now, first->first.first);
            Block block = std::move(first->second);
            due.erase(first);
            block();
        }
        now = std::max(now, time);
    }

    static std::shared_ptr<platform::codec::PixelBuffer> picture(int32_t width, int32_t height, uint8_t value) {
        auto buffer = platform::codec::PixelBuffer::create(platform::codec::PixelFormat::BGRA32, width, height);
        for (int32_t row = 0; row < height; ++row) {
            std::memset(buffer->baseAddress(0) + static_cast<size_t>(row) * buffer->bytesPerRow(0), value,
                        buffer->rowBytes(0));
        }
        return buffer;
    }

    uint64_t now = 0;
    uint64_t sequence = 0;
    std::map<std::pair<uint64_t, uint64_t>, Block> due;
    std::vector<Sent> sent;
    uint64_t sendTakesMs = 0;
    int32_t screenWidth = 1920;
    int32_t screenHeight = 1080;
    uint8_t screenValue = 0x20;
    bool windowOnScreen = true;
    int screenPictures = 0;
    int windowPictures = 0;
    std::function<void()> beforeCapture;
};

class QVThumbnailCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        rg = facade->getRG();
        // The core's own sender gives way to one on the manual clock.
        QV_ThumbnailCapture::stop();
        environment = std::make_shared<ManualEnvironment>();
        sender = QV_ThumbnailCapture::start(rg, environment);
        ASSERT_NE(sender, nullptr);
    }
    void TearDown() override {
        for (const char* uid : {"RX-A", "RX-B"}) {
            rg->releaseClient(uid);
        }
        QV::stop();
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    }

    void session(const char* uid) { ASSERT_NE(rg->openClient(uid), nullptr); }

    void state(const std::string& uid, int32_t oldState, int32_t newState) {
        platform::NotificationCenter::defaultCenter().post(
            Names::kDeviceStateChanged,
            {{Names::kKeyUID, uid}, {Names::kKeyOldState, oldState}, {Names::kKeyState, newState}});
        environment->advanceTo(environment->now);
    }

    // When each picture went out (to the UID) and at which size, between two times.
    std::vector<std::tuple<uint64_t, int32_t, int32_t>> sentTo(const std::string& uid, uint64_t from = 0) {
        std::vector<std::tuple<uint64_t, int32_t, int32_t>> found;
        for (const ManualEnvironment::Sent& picture : environment->sent) {
            if (picture.uid == uid && picture.at >= from) {
                found.emplace_back(picture.at, picture.width, picture.height);
            }
        }
        return found;
    }

    QV* facade = nullptr;
    PLX::RG* rg = nullptr;
    QV_ThumbnailCapture* sender = nullptr;
    std::shared_ptr<ManualEnvironment> environment;
};

using Sends = std::vector<std::tuple<uint64_t, int32_t, int32_t>>;

// Connected: 160 x 90 at 3 s, then every 6 s (the tick after a send finds the flag still set). Projecting: a new
// timer, 944 x 531. Paused: nothing. Projecting again: pictures again, 3 s after the change.
TEST_F(QVThumbnailCaptureTest, PicturesFollowTheTimerAndTheReceiversState) {
    session("RX-A");
    state("RX-A", PLX::ePLXDeviceStateConnecting, PLX::ePLXDeviceStateConnected);
    environment->advanceTo(2999);
    EXPECT_TRUE(environment->sent.empty());
    environment->advanceTo(16000);
    EXPECT_EQ(sentTo("RX-A"), (Sends{{3000, 160, 90}, {9000, 160, 90}, {15000, 160, 90}}));

    state("RX-A", PLX::ePLXDeviceStateConnected, PLX::ePLXDeviceStateProjecting);
    environment->advanceTo(26000);
    EXPECT_EQ(sentTo("RX-A", 16000), (Sends{{19000, 944, 531}, {25000, 944, 531}}));

    state("RX-A", PLX::ePLXDeviceStateProjecting, PLX::ePLXDeviceStatePaused);
    EXPECT_TRUE(sender->isPaused("RX-A"));
    EXPECT_FALSE(sender->hasCaptureTimer("RX-A"));
    environment->advanceTo(40000);
    EXPECT_TRUE(sentTo("RX-A", 26000).empty());

    state("RX-A", PLX::ePLXDeviceStatePaused, PLX::ePLXDeviceStateProjecting);
    EXPECT_FALSE(sender->isPaused("RX-A"));
    environment->advanceTo(44000);
    EXPECT_EQ(sentTo("RX-A", 40000), (Sends{{43000, 944, 531}}));

    // A 16:10 screen keeps its shape: 2880 x 1800 gives 849 x 531.
    environment->screenWidth = 2880;
    environment->screenHeight = 1800;
    environment->advanceTo(50000);
    EXPECT_EQ(sentTo("RX-A", 44000), (Sends{{49000, 849, 531}}));

    // Disconnecting stops the timer and drops the record.
    state("RX-A", PLX::ePLXDeviceStateProjecting, PLX::ePLXDeviceStateDisconnecting);
    EXPECT_FALSE(sender->hasCaptureTimer("RX-A"));
    EXPECT_FALSE(sender->getObjectWithUid("RX-A"));
    environment->advanceTo(70000);
    EXPECT_TRUE(sentTo("RX-A", 50000).empty());
}

// A still screen's picture goes out as the same PNG each time, and a changed screen's as a PNG of the new picture:
// each exactly what the encoder makes of that picture.
TEST_F(QVThumbnailCaptureTest, AStillScreenIsSentAgainAndAChangedOneAnew) {
    const auto pngOfScreen = [](uint8_t value) {
        const auto scaled = QV_ThumbnailCapture::resizeCGImage(*ManualEnvironment::picture(1920, 1080, value),
                                                               QV_ThumbnailCapture::kThumbnailWidth,
                                                               QV_ThumbnailCapture::kThumbnailHeight);
        return platform::codec::PngEncoder::encode(*scaled).value_or(std::vector<uint8_t>{});
    };
    session("RX-A");
    state("RX-A", PLX::ePLXDeviceStateConnecting, PLX::ePLXDeviceStateConnected);
    environment->advanceTo(10000);
    environment->screenValue = 0x60;
    environment->advanceTo(16000);
    ASSERT_EQ(sentTo("RX-A"), (Sends{{3000, 160, 90}, {9000, 160, 90}, {15000, 160, 90}}));
    const std::vector<uint8_t> still = pngOfScreen(0x20);
    const std::vector<uint8_t> changed = pngOfScreen(0x60);
    ASSERT_FALSE(still.empty());
    ASSERT_NE(still, changed);
    EXPECT_EQ(environment->sent[0].png, still);
    EXPECT_EQ(environment->sent[1].png, still);
    EXPECT_EQ(environment->sent[2].png, changed);
}

// A send of 2.5 s stops every receiver's pictures until any receiver is un-paused; the slow receiver's flag clears
// 10 s after its send ended.
TEST_F(QVThumbnailCaptureTest, ASlowSendStopsAllPicturesUntilAReceiverIsUnpaused) {
    session("RX-A");
    session("RX-B");
    state("RX-A", PLX::ePLXDeviceStateConnecting, PLX::ePLXDeviceStateConnected);
    environment->advanceTo(1000);
    state("RX-B", PLX::ePLXDeviceStateConnecting, PLX::ePLXDeviceStateConnected);
    environment->sendTakesMs = 2500;
    environment->advanceTo(3000);
    EXPECT_EQ(sentTo("RX-A"), (Sends{{3000, 160, 90}}));
    environment->sendTakesMs = 0;
    EXPECT_TRUE(sender->isStopped());
    // RX-B's tick at 4 s and every later one find the stop.
    environment->advanceTo(30000);
    EXPECT_TRUE(sentTo("RX-B").empty());
    EXPECT_EQ(sentTo("RX-A").size(), 1u);

    sender->setIsPaused(false, "RX-B");
    EXPECT_FALSE(sender->isStopped());
    environment->advanceTo(34000);
    // RX-A's flag cleared at 15.5 s, so both go on at their next ticks.
    EXPECT_EQ(sentTo("RX-A", 30000), (Sends{{33000, 160, 90}}));
    EXPECT_EQ(sentTo("RX-B", 30000), (Sends{{31000, 160, 90}}));

    // A pause set by the windows holds until they lift it.
    sender->setIsPaused(true, "RX-B");
    environment->advanceTo(60000);
    EXPECT_TRUE(sentTo("RX-B", 34000).empty());
}

// What a window-sharing receiver gets: the window scaled, the black 800 x 450 picture while the window is not on
// screen, and the main display while the shared content is not known.
TEST_F(QVThumbnailCaptureTest, TheSharedContentDecidesThePicture) {
    session("RX-A");
    state("RX-A", PLX::ePLXDeviceStateConnecting, PLX::ePLXDeviceStateConnected);
    platform::NotificationCenter::defaultCenter().post(Names::kSwitchProjectionContent,
                                                       {{Names::kKeyUID, std::string("RX-A")}, {Names::kKeyType, 2}});
    environment->advanceTo(3000);
    // The type alone says window, but the display ID is still unknown: the main display.
    EXPECT_EQ(sentTo("RX-A"), (Sends{{3000, 160, 90}}));
    EXPECT_EQ(environment->screenPictures, 1);

    platform::NotificationCenter::defaultCenter().post(
        Names::kSwitchProjectionContent,
        {{Names::kKeyUID, std::string("RX-A")}, {Names::kKeyDisplayId, uint32_t{0x400001}}, {Names::kKeyType, 2}});
    environment->advanceTo(9000);
    EXPECT_EQ(sentTo("RX-A", 4000), (Sends{{9000, 120, 90}}));
    EXPECT_EQ(environment->windowPictures, 1);

    environment->windowOnScreen = false;
    environment->advanceTo(15000);
    ASSERT_EQ(sentTo("RX-A", 10000), (Sends{{15000, 800, 450}}));
    EXPECT_EQ(environment->windowPictures, 1);
    EXPECT_EQ(environment->screenPictures, 1);
}

// The session the tick found is recycled before the send runs: nothing is sent to it (nor through its pointer),
// and the receiver's next picture waits for the usual pause.
TEST_F(QVThumbnailCaptureTest, ASessionRecycledBeforeTheSendGetsNothing) {
    session("RX-A");
    state("RX-A", PLX::ePLXDeviceStateConnecting, PLX::ePLXDeviceStateConnected);
    environment->beforeCapture = [this] { rg->releaseClient("RX-A"); };
    environment->advanceTo(3000);
    EXPECT_EQ(environment->screenPictures, 1);
    EXPECT_TRUE(environment->sent.empty());
    EXPECT_FALSE(sender->isStopped());

    // Without a session the ticks stop at the lookup.
    environment->beforeCapture = nullptr;
    environment->advanceTo(20000);
    EXPECT_EQ(environment->screenPictures, 1);
    EXPECT_TRUE(environment->sent.empty());
}

// The facade's video-queue notices pause and resume a receiver's pictures.
TEST_F(QVThumbnailCaptureTest, VideoQueueNoticesPauseAndResume) {
    platform::NotificationCenter::defaultCenter().post("SourceVideoQueneStuck",
                                                       {{Names::kKeyUID, std::string("RX-A")}});
    EXPECT_TRUE(sender->isPaused("RX-A"));
    platform::NotificationCenter::defaultCenter().post("SourceVideoQueneClean",
                                                       {{Names::kKeyUID, std::string("RX-A")}});
    EXPECT_FALSE(sender->isPaused("RX-A"));
}

// The real queues, with a send that hangs as one to a receiver that has stopped reading does: the main queue keeps
// its beat while the send waits, and the receiver's later ticks are skipped instead of queueing behind it.
class HangingSendEnvironment : public ThumbnailEnvironment {
public:
    std::shared_ptr<platform::codec::PixelBuffer> mainDisplayImage() override {
        return ManualEnvironment::picture(1920, 1080, 0x40);
    }
    int sendImage(PLX::RG&, PLX::Client*, int32_t, int32_t, const uint8_t*, uint32_t) override {
        std::unique_lock lock(mutex);
        ++sends;
        changed.notify_all();
        changed.wait_for(lock, 60s, [this] { return released; });
        return PLX::eErrorCodeTimeout;
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int sends = 0;
    bool released = false;
};

TEST_F(QVThumbnailCaptureTest, AHangingSendNeverHoldsTheMainQueue) {
    QV_ThumbnailCapture::stop();
    auto hanging = std::make_shared<HangingSendEnvironment>();
    sender = QV_ThumbnailCapture::start(rg, hanging);
    session("RX-A");
    platform::NotificationCenter::defaultCenter().post(Names::kDeviceStateChanged,
                                                       {{Names::kKeyUID, std::string("RX-A")},
                                                        {Names::kKeyOldState, int32_t{PLX::ePLXDeviceStateConnecting}},
                                                        {Names::kKeyState, int32_t{PLX::ePLXDeviceStateConnected}}});
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] {
            std::lock_guard lock(hanging->mutex);
            return hanging->sends == 1;
        },
        20s));

    // A beat every 20 ms on the main queue while the send hangs through three more ticks.
    std::atomic<int> beats{0};
    std::function<void()> beat = [&] {
        ++beats;
        platform::dispatch::Queue::main().after(20ms, beat);
    };
    platform::dispatch::Queue::main().async(beat);
    platform::dispatch::runMainLoopFor(10s);
    // Far from the 500 a free main queue gives; a main queue that waited for the send would have a handful at most.
    EXPECT_GT(beats.load(), 100);
    {
        std::lock_guard lock(hanging->mutex);
        EXPECT_EQ(hanging->sends, 1);
    }
    hanging->release();
    QV_ThumbnailCapture::stop();
    beat = [] {};
    platform::dispatch::runMainLoopFor(100ms);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new coretest::CoreTestHome);
    return RUN_ALL_TESTS();
}
