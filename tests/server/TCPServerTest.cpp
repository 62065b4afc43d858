// The receiver's listening server and connection service: the answering handshake seen from a raw socket (reply
// flags, refusals without a reply, the time budget), and the connection's read loop with our sending TCPClient as
// the peer (byte delivery through a small buffer, a listener that over-consumes, silence reports by application
// type).
#include "source/server/TCPServer.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "source/server/TCPClientService.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/TCPClient.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using servertest::CallLog;
using servertest::ChannelCollector;
using servertest::connectTo;
using servertest::requestBlock;
using testsupport::TestKeys;

constexpr uint32_t kUnknownCode = 0x41424344; // "ABCD"

std::vector<uint8_t> extensionBlock(const std::vector<uint8_t>& data) {
    PLX::HandshakeExtension extension;
    extension.length = static_cast<uint16_t>(data.size());
    std::vector<uint8_t> out(PLX::kHandshakeExtensionSize);
    PLX::packHandshakeExtension(extension, out.data());
    PLX::encryptHandshakeData(out.data(), PLX::kHandshakeExtensionSize, out.data());
    std::vector<uint8_t> body(data.size());
    PLX::encryptHandshakeData(data.data(), static_cast<int>(data.size()), body.data());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reads what arrives until the receiver closes the connection or the time runs out; true when it closed.
bool readUntilClosed(PLX::Socket& socket, std::vector<uint8_t>* received, int withinMs = 10000) {
    uint8_t buffer[256];
    for (;;) {
        if (socket.waitReadable(withinMs) != 0) {
            return false;
        }
        const int count = socket.recv(buffer, sizeof(buffer), 0);
        if (count < 0) {
            return count == PLX::eErrorCodeEof || count == PLX::eErrorCodeFault;
        }
        received->insert(received->end(), buffer, buffer + count);
    }
}

class TCPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestKeys::shared();
        ASSERT_EQ(mServer.open("127.0.0.1", &mChannels), 0);
        mPort = mServer.getPort();
        ASSERT_NE(mPort, 0);
    }

    void TearDown() override {
        mChannels.release();
        mServer.close();
    }

    ChannelCollector mChannels;
    PLX::TCPServer mServer{0};
    uint16_t mPort = 0;
};

TEST_F(TCPServerTest, ReplyFlagsFollowTheChannelCodeAndTheRequestFlags) {
    struct Case {
        uint32_t code;
        uint16_t requestFlags;
        uint16_t replyFlags;
    };
    const Case cases[] = {
        {PLX::kChannelTypeCodeCommand, 0xC000, 0x8000}, // the sender's extension follows
        {PLX::kChannelTypeCodeCommand, 0x8000, 0x0000}, // nothing to exchange either way
        {PLX::kChannelTypeCodeCommand, 0x0000, 0x0000},
        {PLX::kChannelTypeCodeVideo, 0x8000, 0x8000}, // acknowledged video
        {PLX::kChannelTypeCodeVideo, 0x0000, 0x0000},
        {PLX::kChannelTypeCodeData, 0x8000, 0x0000},
        {PLX::kChannelTypeCodeAudio, 0x8000, 0x0000},
        {PLX::kChannelTypeCodeHid, 0x8000, 0x0000},
        {PLX::kChannelTypeCodeMedia, 0x8000, 0x0000},
        {kUnknownCode, 0xC000, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.requestFlags);
        std::unique_ptr<PLX::Socket> socket = connectTo(mPort);
        ASSERT_TRUE(socket);
        const std::vector<uint8_t> request = requestBlock(c.code, c.requestFlags);
        ASSERT_EQ(socket->send(request.data(), static_cast<int>(request.size()), 5000), PLX::kHandshakeRequestSize);
        uint8_t reply[PLX::kHandshakeReplySize];
        ASSERT_EQ(socket->recv(reply, sizeof(reply), 10000), PLX::kHandshakeReplySize);
        PLX::decryptHandshakeReply(reply, reply);
        const PLX::HandshakeReply answer = PLX::unpackHandshakeReply(reply);
        EXPECT_EQ(answer.checksum, PLX::computeHandshakeReplyChecksum(reply));
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.flags, c.replyFlags);
        if (c.requestFlags == 0xC000 && c.code == PLX::kChannelTypeCodeCommand) {
            const std::vector<uint8_t> extension = extensionBlock({3});
            ASSERT_EQ(socket->send(extension.data(), static_cast<int>(extension.size()), 5000),
                      static_cast<int>(extension.size()));
        }
    }
}

TEST_F(TCPServerTest, ARequestThatDoesNotCheckOutGetsNoReplyAndIsClosed) {
    std::unique_ptr<PLX::Socket> socket = connectTo(mPort);
    ASSERT_TRUE(socket);
    const std::vector<uint8_t> request = requestBlock(PLX::kChannelTypeCodeData, 0, true);
    ASSERT_EQ(socket->send(request.data(), static_cast<int>(request.size()), 5000), PLX::kHandshakeRequestSize);
    std::vector<uint8_t> received;
    EXPECT_TRUE(readUntilClosed(*socket, &received));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(mChannels.take(200ms), nullptr);
}

TEST_F(TCPServerTest, AnUnknownChannelCodeIsAnsweredAndThenClosed) {
    std::unique_ptr<PLX::Socket> socket = connectTo(mPort);
    ASSERT_TRUE(socket);
    const std::vector<uint8_t> request = requestBlock(kUnknownCode, 0);
    ASSERT_EQ(socket->send(request.data(), static_cast<int>(request.size()), 5000), PLX::kHandshakeRequestSize);
    std::vector<uint8_t> received;
    EXPECT_TRUE(readUntilClosed(*socket, &received));
    EXPECT_EQ(received.size(), static_cast<size_t>(PLX::kHandshakeReplySize));
    EXPECT_EQ(mChannels.take(200ms), nullptr);
}

TEST_F(TCPServerTest, AnExtensionLongerThanTheLimitFailsTheHandshake) {
    std::unique_ptr<PLX::Socket> socket = connectTo(mPort);
    ASSERT_TRUE(socket);
    std::vector<uint8_t> out = requestBlock(PLX::kChannelTypeCodeCommand, 0xC000);
    PLX::HandshakeExtension extension;
    extension.length = PLX::kHandshakeMaxExtensionLength + 1;
    uint8_t header[PLX::kHandshakeExtensionSize];
    PLX::packHandshakeExtension(extension, header);
    PLX::encryptHandshakeData(header, sizeof(header), header);
    out.insert(out.end(), header, header + sizeof(header));
    ASSERT_EQ(socket->send(out.data(), static_cast<int>(out.size()), 5000), static_cast<int>(out.size()));
    std::vector<uint8_t> received;
    EXPECT_TRUE(readUntilClosed(*socket, &received));
    EXPECT_EQ(received.size(), static_cast<size_t>(PLX::kHandshakeReplySize));
}

TEST_F(TCPServerTest, ASilentPeerIsDroppedWhenTheHandshakeBudgetRunsOut) {
    std::unique_ptr<PLX::Socket> socket = connectTo(mPort);
    ASSERT_TRUE(socket);
    std::vector<uint8_t> received;
    EXPECT_FALSE(readUntilClosed(*socket, &received, 1500));
    PLX::advanceUptimeMs(PLX::TCPClientService::kHandshakeBudgetMs + 1000);
    EXPECT_TRUE(readUntilClosed(*socket, &received));
    EXPECT_TRUE(received.empty());
}

// The connection service alone, opened in the clear on a connection our sending TCPClient made.
class ConnectionTest : public ::testing::Test, protected PLX::TCPClientService::HandshakeListener {
protected:
    void SetUp() override {
        TestKeys::shared();
        ASSERT_EQ(mListener.open(AF_INET, SOCK_STREAM, 0), 0);
        ASSERT_EQ(mListener.bind("127.0.0.1", 0), 0);
        ASSERT_EQ(mListener.listen(4), 0);
    }

    // Connects with the code and application type (sent as extension data on a command channel) and opens the
    // service once the handshake succeeded.
    void connect(uint32_t code, char appType) {
        auto connected = std::async(std::launch::async, [&] {
            const char extension[2] = {appType, '\0'};
            return mClient.connect("127.0.0.1", mListener.getPort(), code, 1, 2, false, extension, 1);
        });
        ASSERT_EQ(mListener.waitReadable(10000), 0);
        int error = 0;
        std::unique_ptr<PLX::Socket> accepted = mListener.accept(&error);
        ASSERT_TRUE(accepted);
        ASSERT_EQ(mService.preOpen(this, 1, std::move(accepted)), 0);
        ASSERT_EQ(connected.get(), 0);
        ASSERT_EQ(mHandshake.get_future().get(), 0);
        ASSERT_EQ(mService.open(nullptr), 0);
    }

    void onTCPClientServiceAcquireHandshakeExtensionData(PLX::TCPClientService*, const PLX::HandshakeRequest&, uint8_t*,
                                                         int*) override {}
    void onTCPClientServiceHandshakeSucceeded(PLX::TCPClientService*, const PLX::HandshakeRequest&) override {
        mHandshake.set_value(0);
    }
    void onTCPClientServiceHandshakeFailed(PLX::TCPClientService*, int error) override { mHandshake.set_value(error); }

    PLX::Socket mListener;
    PLX::TCPClient mClient;
    PLX::TCPClientService mService;
    std::promise<int> mHandshake;
};

// Takes whole records of kRecord bytes only, so the service must keep partial records and make room for them.
class RecordReader : public PLX::TCPClientService::Listener {
public:
    static constexpr int kRecord = 7;

    void onTCPClientServiceDataReceived(PLX::TCPClientService*, uint8_t* data, int length, int* consumed) override {
        const int whole = length / kRecord * kRecord;
        std::lock_guard<std::mutex> lock(mutex);
        received.insert(received.end(), data, data + whole);
        *consumed = overConsume ? length + 1 : whole;
    }
    void onTCPClientServiceReadTimeout(PLX::TCPClientService*) override { calls.add("ReadTimeout"); }
    void onTCPClientServiceError(PLX::TCPClientService*, int error) override {
        calls.add(servertest::line("Error", error));
    }

    std::mutex mutex;
    std::vector<uint8_t> received;
    bool overConsume = false;
    CallLog calls;
};

TEST_F(ConnectionTest, BytesArriveInOrderThroughABufferOfTwoRecords) {
    connect(PLX::kChannelTypeCodeData, 0);
    RecordReader reader;
    ASSERT_EQ(mService.start(&reader, 2 * RecordReader::kRecord + 2, nullptr), 0);
    const std::vector<uint8_t> bytes = testsupport::randomBytes(RecordReader::kRecord * 300, 11);
    // Pieces of varying size, so that records straddle every position of the buffer.
    for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 13 + 1) {
        const int length = static_cast<int>(std::min(piece, bytes.size() - at));
        ASSERT_EQ(mClient.send(bytes.data() + at, length, 5000), length);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(reader.mutex);
            if (reader.received.size() == bytes.size()) {
                break;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    mService.close();
    EXPECT_EQ(reader.received, bytes);
}

TEST_F(ConnectionTest, AListenerThatTakesMoreThanItWasGivenEndsTheConnection) {
    connect(PLX::kChannelTypeCodeData, 0);
    RecordReader reader;
    reader.overConsume = true;
    ASSERT_EQ(mService.start(&reader, 64, nullptr), 0);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(mClient.send(bytes, 3, 5000), 3);
    EXPECT_EQ(reader.calls.next(), servertest::line("Error", PLX::eErrorCodeFault));
    EXPECT_FALSE(mService.isRunning());
    mService.close();
}

TEST_F(ConnectionTest, SilenceIsReportedAfterASecondToAButtonClientAndAfterTenToOthers) {
    connect(PLX::kChannelTypeCodeCommand, PLX::eAppTypeButtonClient);
    EXPECT_EQ(mService.getAppType(), PLX::eAppTypeButtonClient);
    RecordReader reader;
    ASSERT_EQ(mService.start(&reader, 64, nullptr), 0);
    PLX::advanceUptimeMs(PLX::TCPClientService::kButtonClientIdleTimeoutMs);
    EXPECT_EQ(reader.calls.next(5s), "ReadTimeout");
    mService.close();

    PLX::TCPClientService other;
    PLX::TCPClient client;
    auto connected = std::async(std::launch::async, [&] {
        const char extension[2] = {2, '\0'};
        return client.connect("127.0.0.1", mListener.getPort(), PLX::kChannelTypeCodeCommand, 1, 2, false, extension,
                              1);
    });
    ASSERT_EQ(mListener.waitReadable(10000), 0);
    int error = 0;
    std::unique_ptr<PLX::Socket> accepted = mListener.accept(&error);
    mHandshake = std::promise<int>();
    ASSERT_EQ(other.preOpen(this, 2, std::move(accepted)), 0);
    ASSERT_EQ(connected.get(), 0);
    ASSERT_EQ(mHandshake.get_future().get(), 0);
    ASSERT_EQ(other.open(nullptr), 0);
    EXPECT_EQ(other.getAppType(), 2);
    RecordReader quiet;
    ASSERT_EQ(other.start(&quiet, 64, nullptr), 0);
    PLX::advanceUptimeMs(2 * PLX::TCPClientService::kButtonClientIdleTimeoutMs);
    EXPECT_EQ(quiet.calls.next(2500ms), std::nullopt);
    PLX::advanceUptimeMs(PLX::TCPClientService::kReadIdleTimeoutMs);
    EXPECT_EQ(quiet.calls.next(5s), "ReadTimeout");
    other.close();
}

} // namespace
