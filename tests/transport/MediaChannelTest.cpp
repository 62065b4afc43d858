#include "source/transport/MediaChannel.h"

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/transport/DataChannelTestSupport.h"

#include <gtest/gtest.h>

namespace {

using datachanneltest::bytesOf;
using datachanneltest::Events;
using testsupport::DataPeer;
using testsupport::randomBytes;
using testsupport::TestKeys;

class Recorder : public PLX::MediaChannel::Listener {
public:
    void onMediaChannelHandshakeFailed(PLX::MediaChannel*, int error) override {
        events.add("handshakeFailed:" + std::to_string(error));
    }
    void onMediaChannelHandshakeDone(PLX::MediaChannel*) override { events.add("handshakeDone"); }
    void onMediaChannelConnectionFailed(PLX::MediaChannel*, int error) override {
        events.add("connectionFailed:" + std::to_string(error));
    }
    void onMediaChannelConnected(PLX::MediaChannel*) override { events.add("connected"); }
    void onMediaChannelDisconnected(PLX::MediaChannel*) override { events.add("disconnected"); }
    void onMediaChannelImageData(PLX::MediaChannel*, uint32_t clientId, uint32_t streamId, uint8_t imageType,
                                 uint32_t width, uint32_t height, const uint8_t* image, int length) override {
        events.add("image:" + std::to_string(clientId) + "/" + std::to_string(streamId) + "/" +
                       std::to_string(imageType) + "/" + std::to_string(width) + "x" + std::to_string(height),
                   bytesOf(image, length));
    }
    void onMediaChannelDataEnded(PLX::MediaChannel*) override { events.add("ended"); }
    void onMediaChannelReadTimeout(PLX::MediaChannel*) override { events.add("readTimeout"); }
    void onMediaChannelError(PLX::MediaChannel*, int error) override { events.add("error:" + std::to_string(error)); }

    Events events;
};

struct Link : datachanneltest::ChannelLink<PLX::MediaChannel, Recorder> {
    explicit Link(int encryptionType) : ChannelLink(encryptionType, 6, 0x42, PLX::kHandshakeMediaStreamId) {}
};

// The 22-byte record header, written here from the wire table.
std::vector<uint8_t> record(uint8_t type, uint32_t clientId, uint32_t streamId, uint8_t imageType, uint32_t width,
                            uint32_t height, uint32_t length, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes(22);
    bytes[0] = type;
    DataPeer::putLittleEndian(bytes.data() + 1, clientId, 4);
    DataPeer::putLittleEndian(bytes.data() + 5, streamId, 4);
    bytes[9] = imageType;
    DataPeer::putLittleEndian(bytes.data() + 10, width, 4);
    DataPeer::putLittleEndian(bytes.data() + 14, height, 4);
    DataPeer::putLittleEndian(bytes.data() + 18, length, 4);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

class MediaChannelCipher : public datachanneltest::CipherTest {};

TEST_P(MediaChannelCipher, ImagesTravelAsOneRecordEach) {
    Link link(GetParam());
    const size_t sizes[] = {1000, 1, PLX::MediaChannel::kMaxImageLength};
    size_t sent = 0;
    for (size_t size : sizes) {
        const auto image = randomBytes(size, static_cast<unsigned>(size));
        ASSERT_EQ(link.channel.sendImage(0x01020304, 0xA0B0C0D0, 5, 1920, 1080, image.data(), static_cast<int>(size)),
                  0);
        ASSERT_TRUE(link.peer.waitForPackets(0, ++sent));
        const auto packet = link.peer.connection(0).packets.at(sent - 1);
        EXPECT_EQ(packet.content, 0);
        EXPECT_EQ(packet.flags, 0);
        EXPECT_EQ(packet.timestamp, 0u);
        EXPECT_EQ(packet.payload.size(), size + 22);
        EXPECT_TRUE(packet.payload ==
                    record(1, 0x01020304, 0xA0B0C0D0, 5, 1920, 1080, static_cast<uint32_t>(size), image));
    }
    EXPECT_EQ(link.peer.connection(0).packets.size(), 3u);
    const std::vector<uint8_t> image(PLX::MediaChannel::kMaxImageLength + 1, 0);
    EXPECT_EQ(link.channel.sendImage(1, 2, 5, 1, 1, image.data(), static_cast<int>(image.size())),
              PLX::eErrorCodeInvalid);
    EXPECT_EQ(link.channel.sendImage(1, 2, 5, 1, 1, image.data(), 0), PLX::eErrorCodeInvalid);
}

INSTANTIATE_TEST_SUITE_P(Types, MediaChannelCipher, testing::Values(0, 1, 2));

TEST(MediaChannelTest, ReceivedRecordsAreCheckedBeforeTheyAreDelivered) {
    TestKeys::shared();
    Link link(PLX::kDataEncryptionSalsa20);
    const auto image = randomBytes(500, 1);
    const std::vector<uint8_t> cut(image.begin(), image.begin() + 400);
    ASSERT_TRUE(link.peer.send(0, 0, 0, 0, record(1, 7, 8, 5, 640, 480, 500, image)));
    ASSERT_TRUE(link.peer.send(0, 0, 0, 0, record(0, 9, 10, 3, 1, 2, 400, cut))); // type 0 is taken too
    ASSERT_TRUE(link.peer.send(0, 0, 0, 0, record(2, 9, 10, 3, 1, 2, 400, cut))); // unknown record type
    ASSERT_TRUE(link.peer.send(0, 0, 0, 0, record(1, 9, 10, 3, 1, 2, 500, cut))); // announces more than it has
    ASSERT_TRUE(link.peer.send(0, 0, 0, 0, std::vector<uint8_t>(21, 1)));         // shorter than a header
    ASSERT_TRUE(link.peer.send(0, 0, 0, 0, record(1, 11, 12, 5, 3, 4, 0, {})));   // an empty image
    ASSERT_TRUE(link.peer.send(0, 2, 0, 0, {1}));
    ASSERT_TRUE(link.peer.send(0, 255, 0, 0, {1}));
    ASSERT_TRUE(link.peer.send(0, 0, 0, 0, record(1, 7, 8, 5, 640, 480, 500, image)));
    ASSERT_TRUE(link.recorder.events.waitFor("error:-985"));
    EXPECT_EQ(link.recorder.events.names(),
              (std::vector<std::string>{"handshakeDone", "connected", "image:7/8/5/640x480", "image:9/10/3/1x2",
                                        "image:11/12/5/3x4", "error:-998", "ended", "error:-985"}));
    EXPECT_TRUE(link.recorder.events.bytesOf("image:7/8/5/640x480").at(0) == image);
    EXPECT_TRUE(link.recorder.events.bytesOf("image:9/10/3/1x2").at(0) == cut);
    link.channel.close();
    EXPECT_EQ(link.channel.sendImage(1, 2, 5, 1, 1, image.data(), 10), PLX::eErrorCodeNotInitialized);
}

} // namespace
