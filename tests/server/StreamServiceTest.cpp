// The stream service's own rules, without connections: pre-open checks, readiness by codec, the state table, the
// sends before the channels run, channel kinds it takes, the audio-state rule and the moderator text's form.
#include "source/server/StreamService.h"
#include "source/Utils/ErrorCode.h"
#include "source/server/HIDChannelService.h"
#include "source/server/InputStreamService.h"
#include "source/server/ModeratorText.h"
#include "source/server/OutputStreamService.h"
#include "source/server/VideoChannelService.h"

#include <gtest/gtest.h>

namespace {

using PLX::StreamService;

PLX::OpenStreamParams description(int32_t videoCodec, int32_t audioCodec) {
    PLX::OpenStreamParams params{};
    params.type = 1;
    params.videoCodec = videoCodec;
    params.audioCodec = audioCodec;
    return params;
}

const uint8_t kKey[32] = {1, 2, 3};

class Events : public StreamService::Listener {
public:
    void onStreamServiceEvent(StreamService*, PLX::DataChannelService*, int) override {}
};

TEST(StreamService, PreOpenTakesStreamIdsOneTo65535Once) {
    const PLX::OpenStreamParams params = description(1, 1);
    for (const uint32_t streamId : {0u, 65536u}) {
        PLX::OutputStreamService stream;
        EXPECT_EQ(stream.preOpen(7, streamId, kKey, &params), PLX::eErrorCodeInvalid) << streamId;
    }
    PLX::OutputStreamService stream;
    EXPECT_EQ(stream.preOpen(7, 1, kKey, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(stream.preOpen(7, 65535, kKey, &params), 0);
    EXPECT_EQ(stream.getClientId(), 7u);
    EXPECT_EQ(stream.getStreamId(), 65535u);
    EXPECT_TRUE(stream.isMuted());
    EXPECT_NE(stream.getVideoNonce(), stream.getAudioNonce());
    EXPECT_EQ(stream.preOpen(7, 2, kKey, &params), PLX::eErrorCodeBusy);
    stream.close();
    EXPECT_EQ(stream.preOpen(7, 2, kKey, &params), PLX::eErrorCodeBusy);
}

TEST(StreamService, ReadinessFollowsTheCodecsOfTheDescription) {
    struct Case {
        int32_t video;
        int32_t audio;
        bool readyWithoutChannels;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, false}}) {
        PLX::InputStreamService stream;
        const PLX::OpenStreamParams params = description(c.video, c.audio);
        ASSERT_EQ(stream.preOpen(1, 1, kKey, &params), 0);
        EXPECT_EQ(stream.isReady(), c.readyWithoutChannels) << c.video << c.audio;
    }
    // A stream without audio is ready with its video channel alone.
    PLX::OutputStreamService stream;
    const PLX::OpenStreamParams params = description(1, 0);
    ASSERT_EQ(stream.preOpen(1, 1, kKey, &params), 0);
    std::unique_ptr<PLX::DataChannelService> video = std::make_unique<PLX::VideoChannelService>();
    EXPECT_EQ(stream.attachChannel(video), 0);
    EXPECT_FALSE(video);
    EXPECT_TRUE(stream.isReady());
    std::unique_ptr<PLX::DataChannelService> second = std::make_unique<PLX::VideoChannelService>();
    EXPECT_EQ(stream.attachChannel(second), PLX::eErrorCodeBusy);
    EXPECT_TRUE(second);
    std::unique_ptr<PLX::DataChannelService> hid = std::make_unique<PLX::HIDChannelService>();
    EXPECT_EQ(stream.attachChannel(hid), PLX::eErrorCodeNotSupported);
    EXPECT_TRUE(hid);
    EXPECT_TRUE(stream.detachChannel(PLX::eChannelTypeVideo));
    EXPECT_FALSE(stream.detachChannel(PLX::eChannelTypeVideo));
    EXPECT_FALSE(stream.isReady());
}

TEST(StreamService, TheStateTableAndTheMuteFlag) {
    PLX::OutputStreamService stream;
    Events events;
    const PLX::OpenStreamParams params = description(0, 0);
    ASSERT_EQ(stream.preOpen(3, 4, kKey, &params), 0);
    EXPECT_EQ(stream.open(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(stream.getState(), StreamService::eStateClosed);
    stream.start(nullptr, nullptr);
    EXPECT_EQ(stream.getState(), StreamService::eStateClosed);
    ASSERT_EQ(stream.open(&events), 0);
    EXPECT_EQ(stream.getState(), StreamService::eStateOpened);
    stream.pause();
    EXPECT_EQ(stream.getState(), StreamService::eStateOpened);
    stream.start(nullptr, nullptr);
    EXPECT_EQ(stream.getState(), StreamService::eStateStarted);
    stream.resume();
    EXPECT_EQ(stream.getState(), StreamService::eStateStarted);
    stream.pause();
    EXPECT_EQ(stream.getState(), StreamService::eStatePaused);
    stream.resume();
    EXPECT_EQ(stream.getState(), StreamService::eStateStarted);
    stream.stop();
    EXPECT_EQ(stream.getState(), StreamService::eStateOpened);
    stream.unmute();
    EXPECT_FALSE(stream.isMuted());
    stream.mute();
    EXPECT_TRUE(stream.isMuted());
    // A second open with the listener already set starts the stream at once.
    ASSERT_EQ(stream.open(&events), 0);
    EXPECT_EQ(stream.getState(), StreamService::eStateStarted);
    stream.setLayout(5, {10, 20, 640, 360}, 2, 25);
    EXPECT_EQ(stream.getLayoutPosition(), 5);
    EXPECT_EQ(stream.getLayoutRect().width, 640);
    EXPECT_EQ(stream.getNumOfProjectings(), 2);
    EXPECT_EQ(stream.getFpsMaximum(), 25);
    stream.preClose();
    EXPECT_EQ(stream.getState(), StreamService::eStateClosed);
    stream.preClose();
    stream.close();
    EXPECT_EQ(stream.getClientId(), StreamService::kNoId);
    EXPECT_EQ(stream.getLayoutPosition(), 0);
    EXPECT_TRUE(stream.isMuted());
}

TEST(StreamService, SendsWaitForRunningChannelsAndChannelsAreAliveWithoutOne) {
    PLX::OutputStreamService stream;
    const PLX::OpenStreamParams params = description(1, 1);
    ASSERT_EQ(stream.preOpen(3, 4, kKey, &params), 0);
    const uint8_t frame[4] = {0, 0, 0, 1};
    EXPECT_EQ(stream.sendVideoData(1, 1, 640, 360, frame, sizeof(frame)), PLX::eErrorCodeTryAgain);
    EXPECT_EQ(stream.sendAudioData(1, frame, sizeof(frame)), PLX::eErrorCodeTryAgain);
    EXPECT_TRUE(stream.isVideoChannelAlive());
    EXPECT_TRUE(stream.isAudioChannelAlive());
    // A held channel that never connected cannot start, and the sends keep refusing.
    std::unique_ptr<PLX::DataChannelService> video = std::make_unique<PLX::VideoChannelService>();
    ASSERT_EQ(stream.attachChannel(video), 0);
    EXPECT_NE(stream.preStart(), 0);
    EXPECT_EQ(stream.sendVideoData(1, 1, 640, 360, frame, sizeof(frame)), PLX::eErrorCodeTryAgain);
    stream.setName(std::string(300, 'n').c_str());
    EXPECT_EQ(stream.getName(), std::string(255, 'n'));
}

TEST(ModeratorText, TheAudioStateOfOldSendersOnOsTypeFiveAndOfSilentSenders) {
    struct Case {
        const char* version;
        int32_t osType;
        uint32_t flags;
        bool muted;
        int32_t state;
    };
    const Case cases[] = {
        {"2.0.1.25", 5, 0, true, 0},
        {"2.0.1.26", 5, 0, true, 2},
        {"2.0.1.26", 5, 0, false, 1},
        {"2.0.1.25", 2, 0, false, 1},
        {"1.9.0.0", 5, 0, false, 1},
        {"2.0.1", 5, 0, false, 1},
        {"2.0.1.x", 5, 0, true, 2},
        {"3.0.0.0", 2, 1, false, 0},
        {" 2 . 0 . 1 . 3 ", 5, 0, true, 0},
        {"", 5, 0, false, 1},
        {"2.0.1.99999999999999", 5, 0, true, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PLX::ModeratorText::audioState(c.version, c.osType, c.flags, c.muted), c.state) << c.version;
    }
}

TEST(ModeratorText, ATextTooLongForTheNoticeLeavesTheBufferAsItWas) {
    PLX::ModeratorText text;
    text.beginStream();
    text.text("name", std::string(PLX::ModeratorText::kMaxLength, 'x'));
    text.endStream();
    char buffer[PLX::ModeratorText::kMaxLength + 1000] = "kept";
    EXPECT_EQ(text.copyTo(buffer, sizeof(buffer)), -1);
    EXPECT_STREQ(buffer, "kept");

    PLX::ModeratorText small;
    small.beginStream();
    small.u32("cid", 7);
    small.u32("sid", 0xFFFFFFFF);
    small.endStream();
    EXPECT_EQ(small.copyTo(buffer, sizeof(buffer)), 37);
    EXPECT_STREQ(buffer, R"({"stream":{"cid":7,"sid":4294967295}})");
}

} // namespace
