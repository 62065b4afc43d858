#include "source/transport/VideoChannel.h"

#include "source/Utils/Clock.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "tests/transport/DataChannelTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using datachanneltest::bytesOf;
using datachanneltest::Events;
using testsupport::DataPeer;
using testsupport::DataPeerPacket;
using testsupport::DataPeerSettings;
using testsupport::randomBytes;
using testsupport::TestKeys;

constexpr int kMaximum = PLX::VideoChannel::kMaximumPacketSize;

class Recorder : public PLX::VideoChannel::Listener {
public:
    void onVideoChannelHandshakeFailed(PLX::VideoChannel*, int error) override {
        events.add("handshakeFailed:" + std::to_string(error));
    }
    void onVideoChannelHandshakeDone(PLX::VideoChannel*) override { events.add("handshakeDone"); }
    void onVideoChannelConnectionFailed(PLX::VideoChannel*, int error) override {
        events.add("connectionFailed:" + std::to_string(error));
    }
    void onVideoChannelConnected(PLX::VideoChannel*) override { events.add("connected"); }
    void onVideoChannelDisconnected(PLX::VideoChannel*) override { events.add("disconnected"); }
    void onVideoChannelConfigChanged(PLX::VideoChannel*, uint32_t codec, uint32_t width, uint32_t height) override {
        events.add("config:" + std::to_string(codec) + "/" + std::to_string(width) + "/" + std::to_string(height));
    }
    void onVideoChannelData(PLX::VideoChannel*, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                            int length) override {
        events.add("data:" + std::to_string(timestamp) + (keyFrame ? "/key" : ""), bytesOf(data, length));
    }
    void onVideoChannelDataEnded(PLX::VideoChannel*) override { events.add("ended"); }
    void onVideoChannelReadTimeout(PLX::VideoChannel*) override { events.add("readTimeout"); }
    void onVideoChannelError(PLX::VideoChannel*, int error) override { events.add("error:" + std::to_string(error)); }
    void onVideoChannelAckTimeout(PLX::VideoChannel*, uint32_t serial) override {
        events.add("ackTimeout:" + std::to_string(serial));
    }
    void onVideoChannelAckReady(PLX::VideoChannel*, uint32_t serial) override {
        events.add("ack:" + std::to_string(serial));
    }

    Events events;
};

std::vector<uint8_t> configPayload(uint32_t codec, uint32_t width, uint32_t height, uint32_t fourth) {
    std::vector<uint8_t> payload(16);
    const uint32_t values[4] = {codec, width, height, fourth};
    for (int i = 0; i < 4; ++i) {
        DataPeer::putLittleEndian(payload.data() + 4 * i, values[i], 4);
    }
    return payload;
}

// A video channel open toward a fresh peer; acknowledged when the peer's reply says so.
struct Link : datachanneltest::ChannelLink<PLX::VideoChannel, Recorder> {
    Link(int encryptionType, bool acknowledged, bool peerAcknowledges)
        : ChannelLink(encryptionType, 3, 0x10, 0x20, [=](DataPeerSettings& settings) {
              settings.replyFlags = acknowledged ? PLX::VideoChannel::kHandshakeFlagAcknowledged : 0;
              settings.acknowledge = peerAcknowledges;
          }) {
        EXPECT_EQ(channel.isAckMode(), acknowledged);
    }
};

class VideoChannelCipher : public datachanneltest::CipherTest {};

struct Frame {
    uint64_t timestamp;
    bool keyFrame;
    uint32_t codec, width, height, fourth;
    size_t size;
};

// Configuration packets go out before the first frame and wherever codec, size or the fourth value change; frames
// of every size up to the channel's largest arrive byte-exact.
TEST_P(VideoChannelCipher, FramesArriveByteExactBehindTheirConfiguration) {
    const Frame frames[] = {
        {1000, true, 1, 1920, 1080, 0, 1},      {1033, false, 1, 1920, 1080, 0, 1000},
        {1066, false, 1, 1920, 1088, 0, 65539}, {1100, true, 2, 1920, 1088, 0, kMaximum - 16},
        {1133, false, 2, 1920, 1088, 30, 777},  {1166, false, 2, 1920, 1088, 30, 5},
    };
    Link link(GetParam(), false, false);
    std::vector<std::vector<uint8_t>> sent;
    std::vector<DataPeerPacket> expected;
    uint32_t last[4] = {};
    unsigned seed = 10;
    for (const Frame& frame : frames) {
        sent.push_back(randomBytes(frame.size, ++seed));
        const uint32_t config[4] = {frame.codec, frame.width, frame.height, frame.fourth};
        if (!std::equal(config, config + 4, last)) {
            expected.push_back({1, 0x01, frame.timestamp, 16, false, 0,
                                configPayload(frame.codec, frame.width, frame.height, frame.fourth), 0, 0});
            std::copy(config, config + 4, last);
        }
        expected.push_back(
            {0, static_cast<uint8_t>(frame.keyFrame ? 1 : 0), frame.timestamp, 0, false, 0, sent.back(), 0, 0});
        ASSERT_EQ(link.channel.sendVideoData(frame.timestamp, frame.keyFrame, frame.width, frame.height, frame.codec,
                                             sent.back().data(), static_cast<int>(frame.size), frame.fourth),
                  0);
    }
    ASSERT_TRUE(link.peer.waitForPackets(0, expected.size()));
    const auto received = link.peer.connection(0).packets;
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i].content, expected[i].content) << i;
        EXPECT_EQ(received[i].flags, expected[i].flags) << i;
        EXPECT_EQ(received[i].timestamp, expected[i].timestamp) << i;
        EXPECT_FALSE(received[i].hasSerial) << i;
        EXPECT_TRUE(received[i].payload == expected[i].payload) << i;
    }

    // A frame too large for the channel is refused before anything is sent.
    const std::vector<uint8_t> large(kMaximum - 15, 1);
    EXPECT_EQ(link.channel.sendVideoData(1200, false, 1920, 1088, 2, large.data(), kMaximum - 15, 30),
              PLX::eErrorCodeInvalid);
}

// In acknowledged mode every frame carries the next serial number and send returns once the receiver has
// acknowledged it.
TEST_P(VideoChannelCipher, AcknowledgedFramesCarrySerialNumbersAndWaitForTheirAck) {
    Link link(GetParam(), true, true);
    const auto frame = randomBytes(5000, 4);
    for (uint64_t timestamp : {10, 20, 30}) {
        ASSERT_EQ(link.channel.sendVideoData(timestamp, timestamp == 10, 640, 480, 1, frame.data(), 5000, 0), 0);
    }
    // Each send waited for its acknowledgement, so all three are already reported.
    EXPECT_EQ(link.recorder.events.count("ack:1") + link.recorder.events.count("ack:2") +
                  link.recorder.events.count("ack:3"),
              3u);
    ASSERT_TRUE(link.peer.waitForPackets(0, 4));
    const auto received = link.peer.connection(0).packets;
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].content, 1);
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(received[i].hasSerial);
        EXPECT_EQ(received[i].serial, i);
        EXPECT_EQ(received[i].flags, i == 1 ? 0x03 : 0x02);
        EXPECT_TRUE(received[i].payload == frame);
    }
    EXPECT_EQ(link.recorder.events.count("ackTimeout:1"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, VideoChannelCipher, testing::Values(0, 1, 2));

class VideoChannelTest : public testing::Test {
protected:
    void SetUp() override { TestKeys::shared(); }
};

TEST_F(VideoChannelTest, ReceivedConfigurationsFramesAndErrors) {
    Link link(PLX::kDataEncryptionChaCha20, false, false);
    const auto frame = randomBytes(70000, 5);
    ASSERT_TRUE(link.peer.send(0, 1, 0x01, 5, configPayload(1, 1280, 720, 0)));
    ASSERT_TRUE(link.peer.send(0, 0, 0x01, 5, frame));
    ASSERT_TRUE(link.peer.send(0, 0, 0x00, 6, {1, 2, 3}));
    ASSERT_TRUE(link.peer.send(0, 3, 0x01, 7, configPayload(2, 3, 4, 5)));   // any odd content is a configuration
    ASSERT_TRUE(link.peer.send(0, 1, 0x01, 8, std::vector<uint8_t>(11, 0))); // too short
    ASSERT_TRUE(link.peer.send(0, 8, 0x00, 9, {1}));                         // unknown content
    ASSERT_TRUE(link.peer.send(0, 255, 0x00, 10, {0}));
    ASSERT_TRUE(link.peer.send(0, 0, 0x01, 11, {9, 9})); // after the end
    ASSERT_TRUE(link.recorder.events.waitFor("error:-985"));
    const std::vector<std::string> expected = {"handshakeDone", "connected",    "config:1/1280/720", "data:5/key",
                                               "data:6",        "config:2/3/4", "error:-998",        "error:-998",
                                               "ended",         "error:-985"};
    EXPECT_EQ(link.recorder.events.names(), expected);
    EXPECT_TRUE(link.recorder.events.bytesOf("data:5/key").at(0) == frame);
    EXPECT_EQ(link.recorder.events.bytesOf("data:6").at(0), (std::vector<uint8_t>{1, 2, 3}));
}

// The receiving side of an acknowledged channel (a remote view): frames lose their serial block on the way to the
// listener and are answered with an acknowledgement carrying the frame's serial number and time stamp.
TEST_F(VideoChannelTest, AcknowledgedReceiverAnswersEveryFrame) {
    Link link(PLX::kDataEncryptionSalsa20, true, false);
    const auto frame = randomBytes(100, 6);
    ASSERT_TRUE(link.peer.send(0, 0, 0x03, 777, frame, 7));
    // A frame without its serial block cannot be acknowledged.
    ASSERT_TRUE(link.peer.send(0, 0, 0x01, 778, frame));
    ASSERT_TRUE(link.recorder.events.waitFor("error:-998"));
    ASSERT_TRUE(link.peer.waitForPackets(0, 1));
    EXPECT_EQ(link.recorder.events.bytesOf("data:777/key"), (std::vector<std::vector<uint8_t>>{frame}));
    const DataPeerPacket ack = link.peer.connection(0).packets.at(0);
    EXPECT_EQ(ack.content, 2);
    EXPECT_EQ(ack.flags, 0);
    EXPECT_EQ(ack.timestamp, 777u);
    EXPECT_EQ(testsupport::toHex(ack.payload), "07000000000000000000000000000000");
    EXPECT_EQ(link.peer.connection(0).packets.size(), 1u);
}

// An acknowledgement out of step is taken as the truth; one that never comes costs one time-out and the next frame
// carries the same serial number again.
TEST_F(VideoChannelTest, AcknowledgementsOutOfStepAndMissing) {
    Link link(PLX::kDataEncryptionChaCha20, true, false);
    const std::vector<uint8_t> frame = {1, 2, 3};
    std::thread sender([&] { EXPECT_EQ(link.channel.sendVideoData(1, true, 1, 1, 1, frame.data(), 3, 0), 0); });
    ASSERT_TRUE(link.peer.waitForPackets(0, 2));
    std::vector<uint8_t> ack(16, 0);
    ack[0] = 5;
    ASSERT_TRUE(link.peer.send(0, 2, 0, 1, ack));
    sender.join();
    EXPECT_EQ(link.recorder.events.count("ack:5"), 1u);

    const uint32_t start = PLX::uptimeMs();
    ASSERT_EQ(link.channel.sendVideoData(2, false, 1, 1, 1, frame.data(), 3, 0), 0);
    EXPECT_GE(PLX::uptimeMs() - start, PLX::VideoChannel::kAckTimeoutMs);
    EXPECT_EQ(link.recorder.events.names().back(), "ackTimeout:6");
    ASSERT_EQ(link.channel.sendVideoData(3, false, 1, 1, 1, frame.data(), 3, 0), 0);
    ASSERT_TRUE(link.peer.waitForPackets(0, 4));
    const auto packets = link.peer.connection(0).packets;
    EXPECT_EQ(packets[1].serial, 1u);
    EXPECT_EQ(packets[2].serial, 6u);
    EXPECT_EQ(packets[3].serial, 6u);
}

// Closing wakes a sender that waits for an acknowledgement.
TEST_F(VideoChannelTest, CloseWakesASenderWaitingForItsAck) {
    Link link(PLX::kDataEncryptionNone, true, false);
    const std::vector<uint8_t> frame = {1};
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        link.channel.sendVideoData(1, true, 1, 1, 1, frame.data(), 1, 0);
        returned = true;
    });
    ASSERT_TRUE(link.peer.waitForPackets(0, 2));
    const uint32_t start = PLX::uptimeMs();
    link.channel.close();
    sender.join();
    EXPECT_TRUE(returned.load());
    EXPECT_LT(PLX::uptimeMs() - start, PLX::VideoChannel::kAckTimeoutMs);
}

// One frame as it travelled on loopback, deciphered with the openssl command line from the session key and the
// counters alone. `openssl enc -chacha20` takes a 16-byte IV whose first 4 bytes are the block counter and the last
// 12 the nonce; eight zero bytes followed by the counter's eight little-endian bytes make it the original 64-bit-nonce
// ChaCha20 the channel uses (the same block counter and nonce words).
TEST_F(VideoChannelTest, ACapturedFrameDeciphersWithTheOpensslCommandLine) {
    Link link(PLX::kDataEncryptionChaCha20, false, false);
    const auto frame = randomBytes(4000, 9);
    ASSERT_EQ(link.channel.sendVideoData(42, true, 64, 64, 1, frame.data(), 4000, 0), 0);
    ASSERT_TRUE(link.peer.waitForPackets(0, 2));
    const testsupport::DataPeerConnection connection = link.peer.connection(0);
    const DataPeerPacket& packet = connection.packets.at(1);
    ASSERT_EQ(packet.headerCounter, link.params.sendCounter + 2);
    ASSERT_GE(connection.wire.size(), packet.wireOffset + 16 + 4000);

    testsupport::TempDir dir;
    auto decipher = [&](size_t offset, size_t length, uint64_t counter) {
        testsupport::writeFile(dir / "in", connection.wire.data() + offset, length);
        const auto nonce = testsupport::SodiumDataCipher::nonceOf(counter);
        const std::string command = "openssl enc -d -chacha20 -K " + testsupport::toHex(link.params.key, 32) +
                                    " -iv 0000000000000000" + testsupport::toHex(nonce.data(), nonce.size()) + " -in " +
                                    testsupport::quote(dir / "in") + " -out " + testsupport::quote(dir / "out");
        EXPECT_EQ(testsupport::run(command).exitCode, 0) << command;
        const std::string out = testsupport::readFile(dir / "out");
        return std::vector<uint8_t>(out.begin(), out.end());
    };
    const std::vector<uint8_t> header = decipher(packet.wireOffset, 16, packet.headerCounter);
    ASSERT_EQ(header.size(), 16u);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);
    EXPECT_EQ(DataPeer::getLittleEndian(header.data() + 2, 8), 42u);
    EXPECT_EQ(DataPeer::getLittleEndian(header.data() + 10, 4), 4000u);
    EXPECT_EQ(DataPeer::getLittleEndian(header.data() + 14, 2), DataPeer::headerChecksum(header.data()));
    EXPECT_TRUE(decipher(packet.wireOffset + 16, 4000, packet.headerCounter + 1) == frame);
}

} // namespace
