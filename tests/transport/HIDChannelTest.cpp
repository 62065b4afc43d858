#include "source/transport/HIDChannel.h"

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/transport/DataChannelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using datachanneltest::bytesOf;
using datachanneltest::Events;
using testsupport::DataPeer;
using testsupport::randomBytes;
using testsupport::TestKeys;

std::string describe(const PLX::HIDMouseEvent& e) {
    std::ostringstream text;
    text << "mouse:" << e.timestamp << "/" << e.flags << "/" << e.value1 << "/" << e.value2 << "/" << e.x << "/" << e.y
         << "/" << e.value3 << "/" << e.value4 << "/" << e.extendedKind << "/" << e.extendedValue1 << "/"
         << e.extendedValue2 << "/" << e.extendedValue3 << "/" << e.extendedValue4 << "/" << e.extraLength;
    return text.str();
}

std::string describe(const PLX::HIDTouchEvent& e) {
    std::ostringstream text;
    text << "touch:" << e.timestamp << "/" << static_cast<int>(e.count);
    for (int i = 0; i < e.count; ++i) {
        const PLX::HIDTouchPoint& p = e.points[i];
        text << "/" << static_cast<int>(p.id) << "," << p.kind << "," << p.state << "," << p.x << "," << p.y;
    }
    return text.str();
}

class Recorder : public PLX::HIDChannel::Listener {
public:
    void onHIDChannelHandshakeFailed(PLX::HIDChannel*, int error) override {
        events.add("handshakeFailed:" + std::to_string(error));
    }
    void onHIDChannelHandshakeDone(PLX::HIDChannel*) override { events.add("handshakeDone"); }
    void onHIDChannelConnectionFailed(PLX::HIDChannel*, int error) override {
        events.add("connectionFailed:" + std::to_string(error));
    }
    void onHIDChannelConnected(PLX::HIDChannel*) override { events.add("connected"); }
    void onHIDChannelDisconnected(PLX::HIDChannel*) override { events.add("disconnected"); }
    void onHIDChannelRawData(PLX::HIDChannel*, uint64_t timestamp, const uint8_t* data, int length) override {
        events.add("raw:" + std::to_string(timestamp), bytesOf(data, length));
    }
    void onHIDChannelMouseEvent(PLX::HIDChannel*, const PLX::HIDMouseEvent* event) override {
        events.add(describe(*event), bytesOf(event->extraData, event->extraData ? event->extraLength : 0));
    }
    void onHIDChannelTouchEvent(PLX::HIDChannel*, const PLX::HIDTouchEvent* event) override {
        events.add(describe(*event));
    }
    void onHIDChannelDataEnded(PLX::HIDChannel*) override { events.add("ended"); }
    void onHIDChannelReadTimeout(PLX::HIDChannel*) override { events.add("readTimeout"); }
    void onHIDChannelError(PLX::HIDChannel*, int error) override { events.add("error:" + std::to_string(error)); }

    Events events;
};

struct Link : datachanneltest::ChannelLink<PLX::HIDChannel, Recorder> {
    explicit Link(int encryptionType) : ChannelLink(encryptionType, 5, 0x42, PLX::kHandshakeHidStreamId) {}
};

// Records built here byte by byte from the wire tables, independently of the channel's writer.
class Bytes {
public:
    Bytes& u8(uint8_t value) {
        mBytes.push_back(value);
        return *this;
    }
    Bytes& u16(uint16_t value) { return put(value, 2); }
    Bytes& u32(uint32_t value) { return put(value, 4); }
    Bytes& u64(uint64_t value) { return put(value, 8); }
    Bytes& f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return put(bits, 4);
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<uint8_t> take() const { return mBytes; }

private:
    Bytes& put(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    std::vector<uint8_t> mBytes;
};

Bytes mouseFixed(uint64_t timestamp, uint32_t flags, float x, float y) {
    Bytes bytes;
    bytes.u8(1).u64(timestamp).u32(flags).u32(11).u32(22).f32(x).f32(y).f32(0.25f).f32(-1.5f);
    return bytes;
}

Bytes mouseExtended(uint64_t timestamp, uint8_t kind, uint32_t extraLength, const std::vector<uint8_t>& extra) {
    return mouseFixed(timestamp, 0x02, 0.5f, 0.75f)
        .u8(kind)
        .u16(300)
        .u16(65535)
        .f32(2.5f)
        .f32(-3.0f)
        .u32(extraLength)
        .raw(extra);
}

PLX::HIDMouseEvent mouseEvent(uint64_t timestamp, uint32_t flags, float x, float y) {
    PLX::HIDMouseEvent event;
    event.timestamp = timestamp;
    event.flags = flags;
    event.value1 = 11;
    event.value2 = 22;
    event.x = x;
    event.y = y;
    event.value3 = 0.25f;
    event.value4 = -1.5f;
    return event;
}

class HIDChannelCipher : public datachanneltest::CipherTest {};

TEST_P(HIDChannelCipher, SentRecordsMatchTheWireTablesByteForByte) {
    Link link(GetParam());
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint64_t> timestamps;

    PLX::HIDMouseEvent move = mouseEvent(1000, 0x01, 0.125f, 0.875f);
    ASSERT_EQ(link.channel.sendMouseEvent(&move), 0);
    expected.push_back(mouseFixed(1000, 0x01, 0.125f, 0.875f).take());

    for (uint32_t length : {6u, static_cast<uint32_t>(PLX::HIDChannel::kHIDMaxExtraLength)}) {
        const auto extra = randomBytes(length, length);
        PLX::HIDMouseEvent click = mouseEvent(2000 + length, 0x02, 0.5f, 0.75f);
        click.extendedKind = 5;
        click.extendedValue1 = 300;
        click.extendedValue2 = 65535;
        click.extendedValue3 = 2.5f;
        click.extendedValue4 = -3.0f;
        click.extraLength = static_cast<int32_t>(length);
        click.extraData = extra.data();
        ASSERT_EQ(link.channel.sendMouseEvent(&click), 0);
        expected.push_back(mouseExtended(2000 + length, 5, length, extra).take());
    }

    PLX::HIDTouchEvent touch;
    touch.timestamp = 3000;
    touch.count = 2;
    touch.points[0] = {1, 0, 0, 0.1f, 0.2f};
    touch.points[1] = {2, 4, 2, 1.0f, 0.0f};
    ASSERT_EQ(link.channel.sendTouchEvent(&touch), 0);
    expected.push_back(Bytes()
                           .u8(2)
                           .u64(3000)
                           .u8(2)
                           .u8(1)
                           .u8(0)
                           .u8(0)
                           .f32(0.1f)
                           .f32(0.2f)
                           .u8(2)
                           .u8(4)
                           .u8(2)
                           .f32(1.0f)
                           .f32(0.0f)
                           .take());
    // A count beyond 32 goes out as it stands, without points.
    touch.count = 40;
    ASSERT_EQ(link.channel.sendTouchEvent(&touch), 0);
    expected.push_back(Bytes().u8(2).u64(3000).u8(40).take());

    const std::vector<uint8_t> raw = {3, 9, 8, 7};
    ASSERT_EQ(link.channel.sendHIDData(4000, raw.data(), 4), 0);
    expected.push_back(raw);
    // The send buffer has grown in steps of 1024 to fit the largest record.
    EXPECT_EQ(link.channel.reserveSendBuffer(1), 256 * 1024);

    ASSERT_TRUE(link.peer.waitForPackets(0, expected.size()));
    const auto packets = link.peer.connection(0).packets;
    ASSERT_EQ(packets.size(), expected.size());
    const uint64_t stamps[] = {1000, 2006, 2000 + PLX::HIDChannel::kHIDMaxExtraLength, 3000, 3000, 4000};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(packets[i].content, 0) << i;
        EXPECT_EQ(packets[i].flags, 0x01) << i;
        EXPECT_EQ(packets[i].timestamp, stamps[i]) << i;
        EXPECT_TRUE(packets[i].payload == expected[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, HIDChannelCipher, testing::Values(0, 1, 2));

TEST(HIDChannelTest, ReceivedRecordsAreParsedOrDroppedSilently) {
    TestKeys::shared();
    Link link(PLX::kDataEncryptionChaCha20);
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> shortMouse = mouseFixed(4, 1, 0, 0).take();
    shortMouse.pop_back();
    struct Case {
        std::vector<uint8_t> payload;
        std::string event; // empty: dropped without a word
    };
    const Case cases[] = {
        {mouseFixed(1, 0x01, 0.5f, 0.25f).take(), "mouse:1/1/11/22/0.5/0.25/0.25/-1.5/0/0/0/0/0/0"},
        {mouseExtended(2, 3, 6, six).take(), "mouse:2/2/11/22/0.5/0.75/0.25/-1.5/3/300/65535/2.5/-3/6"},
        // A short record keeps the extended part of the last long one.
        {mouseFixed(3, 0x04, 0.5f, 0.25f).take(), "mouse:3/4/11/22/0.5/0.25/0.25/-1.5/3/300/65535/2.5/-3/6"},
        {shortMouse, ""},                               // one byte short of the fixed part
        {mouseExtended(5, 3, 7, six).take(), ""},       // extra length runs past the record
        {mouseExtended(6, 6, 6, six).take(), ""},       // extended kind above 5
        {mouseExtended(7, 0, 0x3FF01, six).take(), ""}, // extra length above the limit
        {Bytes().u8(2).u64(8).u8(2).u8(1).u8(0).u8(0).f32(0.5f).f32(0.5f).u8(9).u8(4).u8(2).f32(1).f32(0).take(),
         "touch:8/2/1,0,0,0.5,0.5/9,4,2,1,0"},
        {Bytes().u8(2).u64(9).u8(2).u8(1).u8(0).u8(0).f32(0.5f).f32(0.5f).u8(9).u8(4).u8(2).f32(1).f32(0).u8(0).take(),
         ""}, // one byte too many for two points
        {Bytes().u8(2).u64(10).u8(0).take(), "touch:10/0"},
        {Bytes().u8(2).u64(11).u8(1).u8(1).u8(5).u8(0).f32(0).f32(0).take(), ""}, // kind 5
        {Bytes().u8(2).u64(12).u8(1).u8(1).u8(0).u8(3).f32(0).f32(0).take(), ""}, // state 3
        {Bytes().u8(2).u64(13).u8(33).take(), ""},                                // count above 32
        {{}, ""},                                                                 // empty
        {{3, 1, 2, 3}, "raw:15"},
    };
    uint64_t timestamp = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(link.peer.send(0, 0, 0x01, ++timestamp, c.payload));
    }
    ASSERT_TRUE(link.peer.send(0, 1, 0x01, 20, {1}));
    ASSERT_TRUE(link.peer.send(0, 255, 0x01, 21, {1}));
    ASSERT_TRUE(link.peer.send(0, 0, 0x01, 22, mouseFixed(22, 1, 0, 0).take()));
    ASSERT_TRUE(link.recorder.events.waitFor("error:-985"));

    std::vector<std::string> expected = {"handshakeDone", "connected"};
    for (const Case& c : cases) {
        if (!c.event.empty()) {
            expected.push_back(c.event);
        }
    }
    expected.insert(expected.end(), {"error:-998", "ended", "error:-985"});
    EXPECT_EQ(link.recorder.events.names(), expected);
    EXPECT_EQ(link.recorder.events.bytesOf(cases[1].event).at(0), six);
    EXPECT_EQ(link.recorder.events.bytesOf("raw:15"), (std::vector<std::vector<uint8_t>>{{3, 1, 2, 3}}));
}

TEST(HIDChannelTest, RecordsThatCannotBeSentAreRefused) {
    TestKeys::shared();
    Link link(PLX::kDataEncryptionNone);
    EXPECT_EQ(link.channel.sendMouseEvent(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(link.channel.sendTouchEvent(nullptr), PLX::eErrorCodeInvalid);
    PLX::HIDMouseEvent missing = mouseEvent(1, 1, 0, 0);
    missing.extraLength = 4;
    EXPECT_EQ(link.channel.sendMouseEvent(&missing), PLX::eErrorCodeInvalid);
    link.channel.close();
    PLX::HIDMouseEvent move = mouseEvent(1, 1, 0, 0);
    EXPECT_EQ(link.channel.sendMouseEvent(&move), PLX::eErrorCodeNotInitialized);
}

} // namespace
