// test-labels: gui
// The stream manager delegate bridge on a private Xvfb and PulseAudio, called as the stream manager calls it: the
// answers by stream type, the source made on the main queue at least 200 ms into the open, an open that gives up when
// the main queue stalls (and leaves nothing behind), the stream requests by what the stream map and source list hold,
// and the sources released on close, keeping the shared sound while other sources remain.
#include "app/core/MediaSourceProvider.h"
#include "app/core/MediaStreamSource.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/StreamRegistry.h"
#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/PulseServer.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using namespace std::chrono_literals;

// The media pipeline's provider, with each release's keepAudio noted.
class RecordingProvider : public StreamSourceProvider {
public:
    Size getStreamSize() override { return MediaSourceProvider::SharedInstance().getStreamSize(); }
    void releaseSource(std::shared_ptr<StreamSource> source, bool keepAudio) override {
        {
            std::lock_guard lock(mMutex);
            mKeepAudio.push_back(keepAudio);
        }
        MediaSourceProvider::SharedInstance().releaseSource(std::move(source), keepAudio);
    }
    std::vector<bool> keepAudio() {
        std::lock_guard lock(mMutex);
        return mKeepAudio;
    }

private:
    std::mutex mMutex;
    std::vector<bool> mKeepAudio;
};

PLX::OpenStreamParams paramsOf(int32_t type) {
    PLX::OpenStreamParams params{};
    params.type = type;
    params.width = 320;
    params.height = 240;
    params.sampleRate = 44100;
    params.numOfChannels = 1;
    params.bitsPerChannel = 16;
    return params;
}

class QVStreamManagerDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        x = testsupport::XServer::start({.width = 320, .height = 240}, error);
        ASSERT_TRUE(x) << error;
        x->makeDefault();
        pulse = testsupport::PulseServer::start({.sinks = {"Speakers", "BlackHole2ch_UID"}}, error);
        ASSERT_TRUE(pulse) << error;
        pulse->makeDefault();
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        ASSERT_NE(QV::start(), nullptr);
        bridge = QV_StreamManagerDelegate::SharedInstance();
        ASSERT_NE(bridge, nullptr);
        streams = StreamRegistry::SharedInstance();
        streams->setSourceProvider(&provider);
    }
    void TearDown() override {
        QV::stop();
        platform::dispatch::runMainLoopFor(700ms);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
        unsetenv("DISPLAY");
        unsetenv("PULSE_SERVER");
    }

    // An open on another thread, as the stream manager's thread makes it, while this thread runs the main queue.
    int open(uint32_t streamId, const PLX::OpenStreamParams& params, std::chrono::milliseconds* took = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        auto result = std::async(std::launch::async, [&] { return bridge->streamManagerOpenStream(streamId, params); });
        platform::dispatch::runMainLoopUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }, 30s);
        if (took != nullptr) {
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        }
        return result.get();
    }

    std::shared_ptr<media::Source> sourceOf(uint32_t streamId) {
        return MediaStreamSource::mediaSource(streams->source(streamId));
    }

    std::unique_ptr<testsupport::XServer> x;
    std::unique_ptr<testsupport::PulseServer> pulse;
    QV_StreamManagerDelegate* bridge = nullptr;
    StreamRegistry* streams = nullptr;
    RecordingProvider provider;
};

TEST_F(QVStreamManagerDelegateTest, AnOutputStreamGetsASourceFromTheMainQueueOtherTypesNone) {
    for (const int32_t type : {0, 3, 4}) {
        EXPECT_EQ(bridge->streamManagerOpenStream(7, paramsOf(type)), PLX::eErrorCodeNotSupported) << type;
    }
    EXPECT_EQ(bridge->streamManagerOpenStream(7, paramsOf(2)), PLX::eErrorCodeSuccess);
    EXPECT_EQ(streams->sourceCount(), 0u);

    std::chrono::milliseconds took{};
    ASSERT_EQ(open(7, paramsOf(1), &took), PLX::eErrorCodeSuccess);
    EXPECT_GE(took, QV_StreamManagerDelegate::kCreateSourceDelay);
    const std::shared_ptr<media::Source> source = sourceOf(7);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->videoWidth(), 320);
    EXPECT_EQ(source->videoHeight(), 240);
    EXPECT_EQ(source->parent()->videoType(), QV_StreamManagerDelegate::kVideoSourceDisplay);
}

// The main queue held up longer than the bound: the open fails, and the creation that runs later makes nothing and
// cannot let the next open through before its own source exists.
TEST_F(QVStreamManagerDelegateTest, AnOpenGivesUpWhenTheMainQueueStalls) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bridge->streamManagerOpenStream(8, paramsOf(1)), PLX::eErrorCodeTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, QV_StreamManagerDelegate::kCreateSourceTimeout);
    platform::dispatch::runMainLoopFor(300ms);
    EXPECT_EQ(streams->sourceCount(), 0u);

    ASSERT_EQ(open(9, paramsOf(1)), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(sourceOf(9));
    EXPECT_EQ(streams->sourceCount(), 1u);
}

TEST_F(QVStreamManagerDelegateTest, StreamRequestsFollowTheStreamMapAndTheSourceList) {
    ASSERT_TRUE(streams->insertStream(21, nullptr, 2, 1));
    ASSERT_TRUE(streams->insertStream(22, nullptr, 1, 1));
    ASSERT_TRUE(streams->insertStream(23, nullptr, 1, 1));
    ASSERT_EQ(open(23, paramsOf(1)), PLX::eErrorCodeSuccess);

    struct Case {
        uint32_t streamId;
        int expected;
    };
    // Unknown, input, output without a source.
    for (const Case& c : {Case{20, PLX::eErrorCodeNotExist}, Case{21, 0}, Case{22, PLX::eErrorCodeNotExist}}) {
        EXPECT_EQ(bridge->streamManagerStartStream(c.streamId), c.expected) << c.streamId;
        EXPECT_EQ(bridge->streamManagerResumeStream(c.streamId), c.expected) << c.streamId;
        EXPECT_EQ(bridge->streamManagerUnmuteStream(c.streamId), c.expected) << c.streamId;
        bridge->streamManagerPauseStream(c.streamId);
        bridge->streamManagerMuteStream(c.streamId);
        bridge->streamManagerReqStreamKeyFrame(c.streamId);
        bridge->streamManagerStopStream(c.streamId);
    }

    const std::shared_ptr<media::Source> source = sourceOf(23);
    ASSERT_TRUE(source);
    EXPECT_EQ(bridge->streamManagerStartStream(23), PLX::eErrorCodeSuccess);
    EXPECT_EQ(source->state(), QV_StreamManagerDelegate::kSourceStateStarted);
    EXPECT_EQ(bridge->streamManagerStartStream(23), PLX::eErrorCodeBusy) << "the source's own answer";
    bridge->streamManagerPauseStream(23);
    EXPECT_TRUE(source->isPaused());
    EXPECT_EQ(bridge->streamManagerResumeStream(23), PLX::eErrorCodeSuccess);
    EXPECT_FALSE(source->isPaused());
    bridge->streamManagerMuteStream(23);
    EXPECT_TRUE(source->isAudioMuted());
    EXPECT_EQ(bridge->streamManagerUnmuteStream(23), PLX::eErrorCodeSuccess);
    EXPECT_FALSE(source->isAudioMuted());
    bridge->streamManagerStopStream(23);
    EXPECT_NE(source->state(), QV_StreamManagerDelegate::kSourceStateStarted);
}

TEST_F(QVStreamManagerDelegateTest, ClosingReleasesTheSourceKeepingTheSoundForTheOthers) {
    for (const uint32_t streamId : {31u, 32u}) {
        ASSERT_TRUE(streams->insertStream(streamId, nullptr, 1, 1));
        ASSERT_EQ(open(streamId, paramsOf(1)), PLX::eErrorCodeSuccess);
    }
    // Opened by the stream manager, never reported open by the session: its open failed later.
    ASSERT_EQ(open(33, paramsOf(1)), PLX::eErrorCodeSuccess);
    bridge->streamManagerCloseStream(33);
    const std::shared_ptr<media::Source> first = sourceOf(31);
    bridge->streamManagerCloseStream(31);
    bridge->streamManagerCloseStream(32);
    EXPECT_EQ(provider.keepAudio(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(streams->sourceCount(), 0u);
    EXPECT_EQ(first->state(), 0) << "closed by the provider";
    bridge->streamManagerCloseStream(32); // a second close finds nothing
    EXPECT_EQ(provider.keepAudio().size(), 3u);
}

TEST_F(QVStreamManagerDelegateTest, ASwitchForAReceiverWithoutSessionIsRefusedAndReported) {
    coretest::NoticeRecorder notices({Names::kPLX2APIUsageError, Names::kSwitchProjectionContent});
    EXPECT_EQ(bridge->switchStreamContent("RX-NONE", ePLXContentTypeScreen, 0, 320, 240, true),
              PLX::eErrorCodeNotExist);
    coretest::NoticeRecorder::Notice found;
    ASSERT_TRUE(notices.waitFor([](const auto& n) { return n.name == Names::kPLX2APIUsageError; }, &found));
    EXPECT_NE(found.payload.getString(Names::kKeyMessage)->find("THE CLIENT (UID=RX-NONE) IS NOT EXIST."),
              std::string::npos);
    EXPECT_TRUE(notices.take().empty()) << "nothing was switched";
}

} // namespace
