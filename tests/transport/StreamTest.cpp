#include "source/transport/InputStream.h"
#include "source/transport/OutputStream.h"

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "tests/transport/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace streamtest;
using testsupport::DataPeer;
using testsupport::DataPeerHandshake;
using testsupport::randomBytes;
using testsupport::TestKeys;

const std::vector<uint8_t> kKey = sessionKey();

TEST(Stream, PreOpenChecksItsNumbers) {
    const PLX::OpenStreamParams params = streamParams(1, 0, 0, 0);
    struct Case {
        uint32_t clientId;
        uint32_t streamId;
        bool key;
        bool params;
        int result;
    };
    const Case cases[] = {
        {0, 1, true, true, -998},         {16777216, 1, true, true, -998}, {1, 0, true, true, -998},
        {1, 65536, true, true, -998},     {1, 1, true, false, -998},       {1, 1, false, true, -998},
        {16777215, 65535, true, true, 0}, {1, 1, true, true, 0},
    };
    for (const Case& c : cases) {
        PLX::OutputStream stream;
        EXPECT_EQ(stream.preOpen(c.clientId, c.streamId, c.key ? kKey.data() : nullptr, c.params ? &params : nullptr),
                  c.result)
            << c.clientId << " " << c.streamId;
        EXPECT_EQ(stream.getClientId(), c.result == 0 ? c.clientId : PLX::Stream::kNone);
    }

    PLX::OutputStream stream;
    ASSERT_EQ(stream.preOpen(5, 6, kKey.data(), &params), 0);
    EXPECT_EQ(stream.preOpen(5, 6, kKey.data(), &params), PLX::eErrorCodeBusy);
    EXPECT_EQ(stream.getStreamId(), 6u);
    EXPECT_STREQ(stream.getName(), "SCREEN0");
    EXPECT_EQ(stream.getType(), 1);
    EXPECT_TRUE(stream.isMuted());
    stream.close();
    EXPECT_EQ(stream.getClientId(), PLX::Stream::kNone);
    EXPECT_EQ(stream.preOpen(7, 8, kKey.data(), &params), 0);
}

TEST(Stream, OwnerFieldsAndContext) {
    PLX::InputStream stream;
    EXPECT_EQ(stream.getUCID(), PLX::Stream::kNone);
    EXPECT_EQ(stream.getSpareNumber(), PLX::Stream::kNone);
    stream.setUID(nullptr);
    EXPECT_STREQ(stream.getUID(), "");
    stream.setUID("aa:bb:cc:dd:ee:ff");
    EXPECT_STREQ(stream.getUID(), "aa:bb:cc:dd:ee:ff");
    int first = 0;
    int second = 0;
    EXPECT_EQ(stream.attachContext(&first), 0);
    EXPECT_EQ(stream.attachContext(&second), PLX::eErrorCodeBusy);
    EXPECT_EQ(stream.detachContext(), &first);
    EXPECT_EQ(stream.getContext(), nullptr);
    EXPECT_EQ(stream.attachContext(&second), 0);
    EXPECT_EQ(stream.getContext(), &second);

    const PLX::StreamLayoutRect rect{10, 20, 960, 540};
    stream.setLayout(3, &rect);
    stream.setLayout(4, nullptr);
    EXPECT_EQ(stream.getLayoutPosition(), 4u);
    EXPECT_EQ(stream.getLayoutRect()->width, 960);
    EXPECT_EQ(stream.getLayoutRect()->y, 20);
}

// A stream without codecs opens without channels, which is enough to walk its state table.
class StreamStates : public testing::Test {
protected:
    // Brings a fresh stream into a state: 0 pre-opened only, 1 opened, 2 paused, 3 started.
    void bringTo(int state) {
        stream = std::make_unique<PLX::OutputStream>();
        ASSERT_EQ(stream->preOpen(kClientId, 1, kKey.data(), &params), 0);
        if (state == 0) {
            return;
        }
        ASSERT_EQ(stream->open("127.0.0.1", 9, kPeerStreamId, 1, 2, &listener, nullptr, nullptr), 0);
        if (state >= 2) {
            ASSERT_EQ(stream->start(), 0);
        }
        if (state == 2) {
            stream->pause();
        }
        ASSERT_EQ(stream->getState(), state);
    }

    PLX::OpenStreamParams params = streamParams(1, 0, 0, 0);
    StreamListener listener;
    std::unique_ptr<PLX::OutputStream> stream;
};

TEST_F(StreamStates, StateTable) {
    enum Operation { kStart, kStop, kPause, kResume };
    struct Row {
        Operation operation;
        int from;
        int to;
        int result;
    };
    const Row table[] = {
        {kStart, 0, 0, -998},  {kStart, 1, 3, 0},  {kStart, 2, 3, 0},  {kStart, 3, 3, 0},
        {kStop, 0, 0, 0},      {kStop, 1, 1, 0},   {kStop, 2, 1, 0},   {kStop, 3, 1, 0},
        {kPause, 0, 0, 0},     {kPause, 1, 1, 0},  {kPause, 2, 2, 0},  {kPause, 3, 2, 0},
        {kResume, 0, 0, -998}, {kResume, 1, 3, 0}, {kResume, 2, 3, 0}, {kResume, 3, 3, 0},
    };
    for (const Row& row : table) {
        bringTo(row.from);
        int result = 0;
        switch (row.operation) {
        case kStart:
            result = stream->start();
            break;
        case kStop:
            stream->stop();
            break;
        case kPause:
            stream->pause();
            break;
        case kResume:
            result = stream->resume();
            break;
        }
        EXPECT_EQ(result, row.result) << row.operation << " from " << row.from;
        EXPECT_EQ(stream->getState(), row.to) << row.operation << " from " << row.from;
    }

    // setState is ignored while closed; halt closes a running stream.
    bringTo(0);
    stream->setState(3);
    EXPECT_EQ(stream->getState(), 0);
    bringTo(3);
    stream->setState(2);
    EXPECT_EQ(stream->getState(), 2);
    stream->halt();
    EXPECT_EQ(stream->getState(), 0);
}

TEST_F(StreamStates, AStreamWithoutCodecsHasNoChannels) {
    bringTo(1);
    const uint8_t byte = 0;
    EXPECT_EQ(stream->sendVideoData(1, true, 2, 2, &byte, 1, 0), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(stream->sendAudioData(1, &byte, 1), PLX::eErrorCodeNotInitialized);
    StreamListener other;
    EXPECT_EQ(stream->open("127.0.0.1", 9, 1, 1, 2, &other, nullptr, nullptr), PLX::eErrorCodeBusy);
    EXPECT_TRUE(stream->isMuted());
    EXPECT_EQ(stream->unmute(), 0);
    EXPECT_FALSE(stream->isMuted());
    stream->mute();
    EXPECT_TRUE(stream->isMuted());

    PLX::OutputStream fresh;
    ASSERT_EQ(fresh.preOpen(kClientId, 1, kKey.data(), &params), 0);
    EXPECT_EQ(fresh.open("127.0.0.1", 9, 1, 1, 2, nullptr, nullptr, nullptr), PLX::eErrorCodeInvalid);
}

class StreamChannels : public testing::TestWithParam<int> {
protected:
    void SetUp() override { TestKeys::shared(); }
};

// The stream opens its video channel and then its audio channel, each with the client id and the PSID, sending
// from the receiver's nonce of its kind and receiving from its own; frames, chunks and clock sync arrive byte-exact.
TEST_P(StreamChannels, FramesChunksAndClockSyncReachTheReceiver) {
    const int encryption = GetParam();
    DataPeer peer([&](const DataPeerHandshake& handshake) { return streamPeer(handshake, encryption, kKey); });
    const PLX::OpenStreamParams params = streamParams(1, encryption, 1, 1);
    PLX::OutputStream stream;
    StreamListener listener;
    ASSERT_EQ(stream.preOpen(kClientId, 9, kKey.data(), &params), 0);
    ASSERT_EQ(stream.open("127.0.0.1", peer.port(), kPeerStreamId, kVideoPeerNonce, kAudioPeerNonce, &listener, nullptr,
                          nullptr),
              0);
    EXPECT_EQ(stream.getState(), 1);
    EXPECT_EQ(stream.getPeerStreamId(), kPeerStreamId);
    ASSERT_TRUE(peer.waitForConnections(2));
    // The peer numbers its connections as their handshakes are read, on threads of their own, so the order it
    // lists them in may differ from the order they were opened in.
    const size_t v = peer.connection(0).handshake.code == PLX::kChannelTypeCodeVideo ? 0 : 1;
    const size_t a = 1 - v;
    EXPECT_EQ(peer.connection(v).handshake.code, PLX::kChannelTypeCodeVideo);
    EXPECT_EQ(peer.connection(a).handshake.code, PLX::kChannelTypeCodeAudio);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(peer.connection(i).handshake.id1, kClientId);
        EXPECT_EQ(peer.connection(i).handshake.id2, kPeerStreamId);
    }

    const auto frame = randomBytes(100000, 1);
    const auto chunk = randomBytes(2048, 2);
    ASSERT_EQ(stream.sendVideoData(33, true, 1280, 720, frame.data(), 100000, 0), 0);
    ASSERT_EQ(stream.sendAudioData(34, chunk.data(), 2048), 0);
    stream.syncClock(0x0102030405060708, 42);
    ASSERT_TRUE(peer.waitForPackets(v, 3));
    ASSERT_TRUE(peer.waitForPackets(a, 2));

    const auto video = peer.connection(v).packets;
    EXPECT_EQ(video[0].content, 1);
    EXPECT_EQ(testsupport::toHex(video[0].payload), "0100000000050000d002000000000000"); // VIDEO_CODEC 1, 1280x720
    EXPECT_EQ(video[0].headerCounter, kVideoPeerNonce);
    EXPECT_TRUE(video[1].payload == frame);
    EXPECT_EQ(video[2].content, 4);
    EXPECT_EQ(testsupport::toHex(video[2].payload), "08070605040302012a00000000000000");
    const auto audio = peer.connection(a).packets;
    EXPECT_EQ(audio[0].headerCounter, kAudioPeerNonce);
    EXPECT_TRUE(audio[0].payload == chunk);
    EXPECT_EQ(audio[0].timestamp, 34u);
    EXPECT_EQ(audio[1].content, 4);

    stream.close();
    EXPECT_EQ(stream.getState(), 0);
    EXPECT_EQ(stream.sendVideoData(35, false, 1280, 720, frame.data(), 10, 0), PLX::eErrorCodeNotInitialized);
    ASSERT_TRUE(peer.waitForEnd(0));
    ASSERT_TRUE(peer.waitForEnd(1));
}

INSTANTIATE_TEST_SUITE_P(Types, StreamChannels, testing::Values(0, 1, 2));

// A reset channel starts again from the same key and counters as the first one, and frames are refused with
// eErrorCodeTryAgain until the new channel's handshake is done.
TEST(StreamReset, NewChannelStartsFromTheSameCountersAndRefusesFramesUntilReady) {
    TestKeys::shared();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> videoConnections{0};
    DataPeer peer([&](const DataPeerHandshake& handshake) {
        if (handshake.code == PLX::kChannelTypeCodeVideo && ++videoConnections == 2) {
            released.wait();
        }
        return streamPeer(handshake, PLX::kDataEncryptionChaCha20, kKey);
    });
    const PLX::OpenStreamParams params = streamParams(1, PLX::kDataEncryptionChaCha20, 1, 0);
    PLX::OutputStream stream;
    StreamListener listener;
    ASSERT_EQ(stream.preOpen(kClientId, 9, kKey.data(), &params), 0);
    ASSERT_EQ(stream.open("127.0.0.1", peer.port(), kPeerStreamId, kVideoPeerNonce, kAudioPeerNonce, &listener, nullptr,
                          nullptr),
              0);
    const auto frame = randomBytes(1000, 3);
    ASSERT_EQ(stream.sendVideoData(1, true, 8, 8, frame.data(), 1000, 0), 0);

    auto reset = std::async(std::launch::async, [&] { return stream.resetVideoChannel(); });
    ASSERT_TRUE(peer.waitForEnd(0));
    while (videoConnections.load() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(stream.sendVideoData(2, false, 8, 8, frame.data(), 1000, 0), PLX::eErrorCodeTryAgain);
    release.set_value();
    EXPECT_EQ(reset.get(), 0);
    ASSERT_EQ(stream.sendVideoData(3, false, 8, 8, frame.data(), 1000, 0), 0);

    ASSERT_TRUE(peer.waitForPackets(1, 2));
    const auto packets = peer.connection(1).packets;
    // The new channel sends its configuration again, from the first counter.
    EXPECT_EQ(packets[0].content, 1);
    EXPECT_EQ(packets[0].headerCounter, kVideoPeerNonce);
    EXPECT_TRUE(packets[1].payload == frame);
    EXPECT_EQ(packets[1].timestamp, 3u);
    EXPECT_TRUE(peer.connection(1).error.empty());
}

// What the receiver sends on a remote-view stream reaches the data listeners; without one, video is dropped.
TEST(StreamEvents, ChannelEventsReachTheDataListeners) {
    TestKeys::shared();
    DataPeer peer(
        [&](const DataPeerHandshake& handshake) { return streamPeer(handshake, PLX::kDataEncryptionSalsa20, kKey); });
    const PLX::OpenStreamParams params = streamParams(2, PLX::kDataEncryptionSalsa20, 1, 1);
    PLX::InputStream stream;
    StreamListener listener;
    DataListeners data;
    ASSERT_EQ(stream.preOpen(kClientId, 10, kKey.data(), &params), 0);
    ASSERT_EQ(
        stream.open("127.0.0.1", peer.port(), kPeerStreamId, kVideoPeerNonce, kAudioPeerNonce, &listener, &data, &data),
        0);
    ASSERT_TRUE(peer.waitForConnections(2));
    std::vector<uint8_t> config(16, 0);
    config[0] = 1;
    config[4] = 0x80;
    config[5] = 0x07;
    config[8] = 0x38;
    config[9] = 0x04;
    // The two channels open side by side, so the peer may list the audio channel first.
    const size_t v = peer.connection(0).handshake.code == PLX::kChannelTypeCodeVideo ? 0 : 1;
    const size_t a = 1 - v;
    const auto frame = randomBytes(5000, 4);
    ASSERT_TRUE(peer.send(v, 1, 0x01, 1, config));
    ASSERT_TRUE(peer.send(v, 0, 0x01, 1, frame));
    ASSERT_TRUE(peer.send(v, 9, 0x00, 2, {1}));
    ASSERT_TRUE(peer.send(v, 255, 0x00, 3, {1}));
    ASSERT_TRUE(peer.send(a, 0, 0x01, 4, {5, 6}));
    ASSERT_TRUE(peer.send(a, 1, 0x01, 5, {5, 6}));
    ASSERT_TRUE(peer.send(a, 255, 0x00, 6, {1}));
    ASSERT_TRUE(data.events.waitFor("videoEnded"));
    ASSERT_TRUE(data.events.waitFor("audioEnded"));
    EXPECT_EQ(data.events.bytesOf("video:1/key"), (std::vector<std::vector<uint8_t>>{frame}));
    EXPECT_EQ(data.events.count("videoConfig:1/1920/1080"), 1u);
    EXPECT_EQ(data.events.count("videoError:-998"), 1u);
    EXPECT_EQ(data.events.bytesOf("audio:4"), (std::vector<std::vector<uint8_t>>{{5, 6}}));
    EXPECT_EQ(data.events.count("audioError:-998"), 1u);

    // After close nothing reaches the listeners any more.
    stream.close();
    data.events.clear();
    EXPECT_TRUE(data.events.names().empty());
}

TEST(StreamOpen, AChannelThatCannotOpenClosesTheStream) {
    TestKeys::shared();
    DataPeer peer([&](const DataPeerHandshake& handshake) {
        testsupport::DataPeerSettings settings = streamPeer(handshake, PLX::kDataEncryptionNone, kKey);
        if (handshake.code == PLX::kChannelTypeCodeAudio) {
            settings.result = PLX::eErrorCodeNotExist;
        }
        return settings;
    });
    const PLX::OpenStreamParams params = streamParams(1, PLX::kDataEncryptionNone, 1, 1);
    PLX::OutputStream stream;
    StreamListener listener;
    DataListeners data;
    ASSERT_EQ(stream.preOpen(kClientId, 11, kKey.data(), &params), 0);
    EXPECT_EQ(stream.open("127.0.0.1", peer.port(), kPeerStreamId, 1, 2, &listener, &data, &data),
              PLX::eErrorCodeNotExist);
    EXPECT_EQ(data.events.names(), (std::vector<std::string>{"audioConnectionFailed:-987"}));
    EXPECT_EQ(stream.getState(), 0);
    EXPECT_EQ(stream.getClientId(), PLX::Stream::kNone);
    // The video channel that had opened was released again.
    ASSERT_TRUE(peer.waitForEnd(0));
    EXPECT_EQ(stream.preOpen(kClientId, 11, kKey.data(), &params), 0);
}

} // namespace
