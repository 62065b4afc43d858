#include "source/transport/DataChannel.h"

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/VideoChannel.h"
#include "tests/support/QuietVideoListener.h"
#include "tests/transport/DataChannelTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using datachanneltest::bytesOf;
using datachanneltest::Events;
using datachanneltest::makeParams;
using datachanneltest::mirror;
using testsupport::DataPeer;
using testsupport::DataPeerHandshake;
using testsupport::DataPeerSettings;
using testsupport::randomBytes;
using testsupport::TestKeys;

constexpr int kMaximum = 0x40000;

class Recorder : public PLX::DataChannel::Listener {
public:
    void onDataChannelHandshakeFailed(PLX::DataChannel*, int error) override {
        events.add("handshakeFailed:" + std::to_string(error));
    }
    void onDataChannelHandshakeDone(PLX::DataChannel*) override { events.add("handshakeDone"); }
    void onDataChannelConnectionFailed(PLX::DataChannel*, int error) override {
        events.add("connectionFailed:" + std::to_string(error));
    }
    void onDataChannelConnected(PLX::DataChannel*) override { events.add("connected"); }
    void onDataChannelDisconnected(PLX::DataChannel*) override { events.add("disconnected"); }
    void onDataChannelDataReady(PLX::DataChannel*, uint8_t content, uint8_t flags, uint64_t timestamp,
                                const uint8_t* data, int length) override {
        events.add("data:" + std::to_string(content) + "/" + std::to_string(flags) + "/" + std::to_string(timestamp),
                   bytesOf(data, length));
    }
    void onDataChannelReadTimeout(PLX::DataChannel*) override { events.add("readTimeout"); }
    void onDataChannelError(PLX::DataChannel*, int error) override { events.add("error:" + std::to_string(error)); }

    Events events;
};

class DataChannelTest : public testing::Test {
protected:
    void SetUp() override { TestKeys::shared(); }

    PLX::DataChannelParams params = makeParams(PLX::kDataEncryptionChaCha20, kMaximum);
    Recorder recorder;
};

TEST_F(DataChannelTest, BadArgumentsAndASecondOpenTellTheListenerNothing) {
    DataPeer peer([this](const DataPeerHandshake&) { return mirror(params); });
    PLX::DataChannel channel(PLX::eChannelTypeData);
    EXPECT_EQ(channel.open(nullptr, "127.0.0.1", peer.port(), 1, 2, &params), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&recorder, nullptr, peer.port(), 1, 2, &params), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&recorder, "", peer.port(), 1, 2, &params), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&recorder, "127.0.0.1", 0, 1, 2, &params), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&recorder, "127.0.0.1", peer.port(), 1, 2, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_TRUE(recorder.events.names().empty());

    ASSERT_EQ(channel.open(&recorder, "127.0.0.1", peer.port(), 1, 2, &params), PLX::eErrorCodeSuccess);
    EXPECT_EQ(recorder.events.names(), (std::vector<std::string>{"handshakeDone", "connected"}));
    Recorder other;
    EXPECT_EQ(channel.open(&other, "127.0.0.1", peer.port(), 1, 2, &params), PLX::eErrorCodeBusy);
    EXPECT_TRUE(other.events.names().empty());
    channel.close();
    EXPECT_EQ(recorder.events.names().back(), "disconnected");
    // Closing twice is harmless and tells nobody.
    channel.close();
    EXPECT_EQ(recorder.events.count("disconnected"), 1u);
}

TEST_F(DataChannelTest, EachKindOpensWithItsHandshakeCodeAndIds) {
    struct Kind {
        int type;
        uint32_t code;
        int result;
    };
    const Kind kinds[] = {
        {PLX::eChannelTypeData, 0x44415441, 0},  {PLX::eChannelTypeVideo, 0x5649454F, 0},
        {PLX::eChannelTypeAudio, 0x4155494F, 0}, {PLX::eChannelTypeHid, 0x48494420, 0},
        {PLX::eChannelTypeMedia, 0x4D454941, 0}, {PLX::eChannelTypeUnused, 0, PLX::eErrorCodeNotSupported},
        {7, 0, PLX::eErrorCodeNotSupported},
    };
    DataPeer peer([this](const DataPeerHandshake&) { return mirror(params); });
    size_t accepted = 0;
    for (const Kind& kind : kinds) {
        Recorder events;
        PLX::DataChannel channel(kind.type);
        EXPECT_EQ(channel.open(&events, "127.0.0.1", peer.port(), 0x00ABCDEF, 0xFFFFFFFE, &params), kind.result);
        if (kind.result != 0) {
            // Refused after the listener was stored: only the connection failure, and no connection was made.
            EXPECT_EQ(events.events.names(), (std::vector<std::string>{"connectionFailed:-995"}));
            continue;
        }
        ASSERT_TRUE(peer.waitForConnections(++accepted));
        const DataPeerHandshake handshake = peer.connection(accepted - 1).handshake;
        EXPECT_TRUE(handshake.checksumOk);
        EXPECT_EQ(handshake.code, kind.code);
        EXPECT_EQ(handshake.id1, 0x00ABCDEFu);
        EXPECT_EQ(handshake.id2, 0xFFFFFFFEu);
        EXPECT_EQ(handshake.flags, 0);
    }
}

TEST_F(DataChannelTest, RejectedHandshakeIsReportedAsFailedThenFailedThenDisconnected) {
    DataPeer peer([this](const DataPeerHandshake&) {
        DataPeerSettings settings = mirror(params);
        settings.result = PLX::eErrorCodeNotExist;
        return settings;
    });
    PLX::DataChannel channel(PLX::eChannelTypeAudio);
    EXPECT_EQ(channel.open(&recorder, "127.0.0.1", peer.port(), 1, 2, &params), PLX::eErrorCodeNotExist);
    EXPECT_EQ(recorder.events.names(),
              (std::vector<std::string>{"handshakeFailed:-987", "connectionFailed:-987", "disconnected"}));
}

TEST_F(DataChannelTest, ClockSyncStaysInsideTheChannelAndEndPacketsPassThrough) {
    DataPeer peer([this](const DataPeerHandshake&) { return mirror(params); });
    PLX::DataChannel channel(PLX::eChannelTypeData);
    ASSERT_EQ(channel.open(&recorder, "127.0.0.1", peer.port(), 1, 2, &params), 0);
    ASSERT_TRUE(peer.waitForConnections(1));
    const auto bytes = randomBytes(300, 7);
    for (uint8_t content : {0, 1, 2, 4, 6, 12, 255, 3}) {
        ASSERT_TRUE(peer.send(0, content, 0x01, 1000 + content, bytes));
    }
    ASSERT_TRUE(recorder.events.waitFor("data:3/1/1003"));
    std::vector<std::string> data;
    for (const std::string& name : recorder.events.names()) {
        if (name.rfind("data:", 0) == 0) {
            data.push_back(name);
        }
    }
    EXPECT_EQ(data, (std::vector<std::string>{"data:0/1/1000", "data:1/1/1001", "data:2/1/1002", "data:255/1/1255",
                                              "data:3/1/1003"}));
    for (const auto& delivered : recorder.events.bytesOf("data:2/1/1002")) {
        EXPECT_EQ(delivered, bytes);
    }

    ASSERT_EQ(channel.sendClockSync(0x0102030405060708, 0xA1A2A3A4A5A6A7A8), 0);
    ASSERT_TRUE(peer.waitForPackets(0, 1));
    const auto packet = peer.connection(0).packets.at(0);
    EXPECT_EQ(packet.content, 4);
    EXPECT_EQ(packet.flags, 0);
    EXPECT_EQ(packet.timestamp, 0u);
    EXPECT_EQ(testsupport::toHex(packet.payload), "0807060504030201a8a7a6a5a4a3a2a1");
}

// A packet sent while the channel is still opening is refused before it uses a send counter value, so what follows
// the open reaches the peer in step.
TEST_F(DataChannelTest, ASendWhileOpeningIsRefusedAndLeavesTheChannelInStep) {
    PLX::DataChannel channel(PLX::eChannelTypeData);
    const auto bytes = randomBytes(64, 8);
    int duringOpen = 0;
    // The peer answers the handshake only after the sender has tried, so the open is under way during the try.
    DataPeer peer([&](const DataPeerHandshake&) {
        duringOpen = channel.sendPacket(0, 0x01, 1, bytes.data(), 64, 0);
        return mirror(params);
    });
    ASSERT_EQ(channel.open(&recorder, "127.0.0.1", peer.port(), 1, 2, &params), 0);
    EXPECT_EQ(duringOpen, PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(channel.sendPacket(0, 0x01, 2, bytes.data(), 64, 0), 0);
    ASSERT_TRUE(peer.waitForPackets(0, 1));
    const auto connection = peer.connection(0);
    EXPECT_TRUE(connection.error.empty()) << connection.error;
    EXPECT_EQ(connection.packets.at(0).timestamp, 2u);
    EXPECT_EQ(connection.packets.at(0).payload, bytes);
}

// A header whose length cannot fit, or whose checksum is wrong, ends reading with one error; nothing of the packet
// is delivered and the channel stays open until its owner closes it.
TEST_F(DataChannelTest, ImpossibleHeadersEndReadingWithAnError) {
    struct Case {
        uint32_t length;
        bool badChecksum;
        uint8_t flags;
    };
    const Case cases[] = {
        {kMaximum - 15, false, 0x01}, {0x7FFFFFFF, false, 0x00}, {0xFFFFFFFF, false, 0x02},
        {kMaximum - 31, false, 0x02}, {10, true, 0x01},
    };
    for (const Case& c : cases) {
        DataPeer peer([this](const DataPeerHandshake&) { return mirror(params); });
        Recorder events;
        PLX::DataChannel channel(PLX::eChannelTypeData);
        ASSERT_EQ(channel.open(&events, "127.0.0.1", peer.port(), 1, 2, &params), 0);
        ASSERT_TRUE(peer.waitForConnections(1));
        ASSERT_TRUE(peer.send(0, 0, c.flags, 1, randomBytes(64, 1), std::nullopt, c.badChecksum, c.length));
        ASSERT_TRUE(events.events.waitFor("error:-998")) << c.length;
        EXPECT_EQ(events.events.count("error:-998"), 1u);
        for (const std::string& name : events.events.names()) {
            EXPECT_EQ(name.rfind("data:", 0), std::string::npos) << name;
        }
        channel.close();
    }
}

TEST_F(DataChannelTest, PeerClosingIsAnEndOfStreamError) {
    DataPeer peer([this](const DataPeerHandshake&) { return mirror(params); });
    PLX::DataChannel channel(PLX::eChannelTypeData);
    ASSERT_EQ(channel.open(&recorder, "127.0.0.1", peer.port(), 1, 2, &params), 0);
    ASSERT_TRUE(peer.waitForConnections(1));
    peer.shutdown(0);
    ASSERT_TRUE(recorder.events.waitFor("error:-991"));
    channel.close();
    EXPECT_EQ(recorder.events.names().back(), "disconnected");
}

// The read thread of an acknowledged video channel sends an acknowledgement for every frame. With a peer that stops
// reading, that thread ends up blocked in a write; closing the channel must still end promptly rather than wait
// for the thread while holding what the thread needs.
TEST_F(DataChannelTest, CloseEndsWhileTheReadThreadIsBlockedSending) {
    PLX::DataChannelParams video = makeParams(PLX::kDataEncryptionSalsa20, PLX::VideoChannel::kMaximumPacketSize);
    DataPeer peer(
        [&video](const DataPeerHandshake&) {
            DataPeerSettings settings = mirror(video);
            settings.replyFlags = PLX::VideoChannel::kHandshakeFlagAcknowledged;
            return settings;
        },
        4096);

    class Frames : public testsupport::QuietVideoListener {
    public:
        void onVideoChannelData(PLX::VideoChannel*, uint64_t, bool, const uint8_t*, int) override { ++frames; }
        std::atomic<int> frames{0};
    } frames;

    PLX::VideoChannel channel;
    ASSERT_EQ(channel.open(&frames, "127.0.0.1", peer.port(), 1, 2, &video), 0);
    ASSERT_TRUE(channel.isAckMode());
    ASSERT_TRUE(peer.waitForConnections(1));
    peer.pauseReading(true);
    // Frames keep coming until the channel's acknowledgements can no longer leave: the frame count stops rising.
    const std::vector<uint8_t> frame(1, 0x42);
    int last = -1;
    for (uint32_t serial = 1; serial < 400000; ++serial) {
        ASSERT_TRUE(peer.send(0, 0, 0x03, serial, frame, serial));
        if (serial % 5000 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (frames.frames.load() == last) {
                break;
            }
            last = frames.frames.load();
        }
    }
    ASSERT_EQ(frames.frames.load(), last) << "the acknowledgements never backed up";
    EXPECT_TRUE(datachanneltest::finishes([&] { channel.close(); }, 5));
    peer.pauseReading(false);
}

} // namespace
