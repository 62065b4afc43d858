#include "source/transport/AudioChannel.h"

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "tests/transport/DataChannelTestSupport.h"

#include <gtest/gtest.h>

namespace {

using datachanneltest::bytesOf;
using datachanneltest::Events;
using testsupport::randomBytes;
using testsupport::TestKeys;

constexpr int kMaximum = PLX::AudioChannel::kMaximumPacketSize;

class Recorder : public PLX::AudioChannel::Listener {
public:
    void onAudioChannelHandshakeFailed(PLX::AudioChannel*, int error) override {
        events.add("handshakeFailed:" + std::to_string(error));
    }
    void onAudioChannelHandshakeDone(PLX::AudioChannel*) override { events.add("handshakeDone"); }
    void onAudioChannelConnectionFailed(PLX::AudioChannel*, int error) override {
        events.add("connectionFailed:" + std::to_string(error));
    }
    void onAudioChannelConnected(PLX::AudioChannel*) override { events.add("connected"); }
    void onAudioChannelDisconnected(PLX::AudioChannel*) override { events.add("disconnected"); }
    void onAudioChannelData(PLX::AudioChannel*, uint64_t timestamp, const uint8_t* data, int length) override {
        events.add("data:" + std::to_string(timestamp), bytesOf(data, length));
    }
    void onAudioChannelDataEnded(PLX::AudioChannel*) override { events.add("ended"); }
    void onAudioChannelReadTimeout(PLX::AudioChannel*) override { events.add("readTimeout"); }
    void onAudioChannelError(PLX::AudioChannel*, int error) override { events.add("error:" + std::to_string(error)); }

    Events events;
};

struct Link : datachanneltest::ChannelLink<PLX::AudioChannel, Recorder> {
    explicit Link(int encryptionType) : ChannelLink(encryptionType, 4, 0x10, 0x21) {}
};

class AudioChannelCipher : public datachanneltest::CipherTest {};

// 512 frames of 16-bit stereo is the application's chunk; the others are the edges of the channel's packets.
TEST_P(AudioChannelCipher, ChunksArriveByteExactWithTheirTimestamps) {
    const size_t sizes[] = {2048, 1, 4096, kMaximum - 16, 333};
    Link link(GetParam());
    std::vector<std::vector<uint8_t>> sent;
    uint64_t timestamp = 0xFFFFFFFF00000000ull;
    for (size_t size : sizes) {
        sent.push_back(randomBytes(size, static_cast<unsigned>(size)));
        ASSERT_EQ(link.channel.sendAudioData(timestamp++, sent.back().data(), static_cast<int>(size)), 0);
    }
    EXPECT_EQ(link.channel.sendAudioData(timestamp, sent[0].data(), 0), PLX::eErrorCodeInvalid);
    ASSERT_TRUE(link.peer.waitForPackets(0, sent.size()));
    const auto packets = link.peer.connection(0).packets;
    ASSERT_EQ(packets.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(packets[i].content, 0);
        EXPECT_EQ(packets[i].flags, 0x01);
        EXPECT_EQ(packets[i].timestamp, 0xFFFFFFFF00000000ull + i);
        EXPECT_TRUE(packets[i].payload == sent[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, AudioChannelCipher, testing::Values(0, 1, 2));

TEST(AudioChannelTest, ReceivedChunksEndAndErrors) {
    TestKeys::shared();
    Link link(PLX::kDataEncryptionSalsa20);
    const auto chunk = randomBytes(2048, 1);
    ASSERT_TRUE(link.peer.send(0, 0, 0x01, 100, chunk));
    ASSERT_TRUE(link.peer.send(0, 0, 0x00, 101, {7})); // flags are not passed on
    ASSERT_TRUE(link.peer.send(0, 1, 0x01, 102, chunk));
    ASSERT_TRUE(link.peer.send(0, 255, 0x00, 103, {0}));
    ASSERT_TRUE(link.peer.send(0, 0, 0x01, 104, chunk));
    ASSERT_TRUE(link.recorder.events.waitFor("error:-985"));
    EXPECT_EQ(link.recorder.events.names(),
              (std::vector<std::string>{"handshakeDone", "connected", "data:100", "data:101", "error:-998", "ended",
                                        "error:-985"}));
    EXPECT_TRUE(link.recorder.events.bytesOf("data:100").at(0) == chunk);
    link.channel.close();
    EXPECT_EQ(link.recorder.events.names().back(), "disconnected");
}

} // namespace
