// The connecting side of the channel handshake, through TCPClient against a scripted answering peer: the request
// bytes on the wire checked against the openssl command line, and the replies and extension blocks a receiver may
// send.
#include "source/transport/ChannelHandshake.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/TCPClient.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::ChannelPeer;
using testsupport::ChannelPeerScript;
using testsupport::TestKeys;
using Bytes = std::vector<uint8_t>;

class ChannelHandshakeTest : public testing::Test {
protected:
    void SetUp() override { keys = &TestKeys::shared(); }
    void TearDown() override { PLX::resetUptimeOffset(); }

    TestKeys* keys = nullptr;
};

void putLittleEndian(Bytes& bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// RFC 1071 over the checksum text followed by the bytes, written out here rather than taken from the library.
uint16_t internetChecksum(const Bytes& text, const Bytes& bytes) {
    Bytes all = text;
    all.insert(all.end(), bytes.begin(), bytes.end());
    uint32_t sum = 0;
    for (size_t i = 0; i < all.size(); i += 2) {
        sum += static_cast<uint32_t>(all[i]) << 8 | (i + 1 < all.size() ? all[i + 1] : 0);
    }
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

Bytes opensslCfb(const TestKeys& keys, const Bytes& plain) {
    testsupport::writeFile(keys.path("plain.bin"), plain.data(), plain.size());
    const auto result = testsupport::run("openssl enc -aes-256-cfb -K " + keys.keyHex() + " -iv " + keys.ivHex() +
                                         " -nopad -in " + testsupport::quote(keys.path("plain.bin")) + " -out " +
                                         testsupport::quote(keys.path("cipher.bin")));
    EXPECT_EQ(result.exitCode, 0);
    return testsupport::bytesOf(testsupport::readFile(keys.path("cipher.bin")));
}

TEST_F(ChannelHandshakeTest, RequestOnTheWireIsTheOpensslCipherOfTheHandBuiltBlock) {
    struct Case {
        uint32_t code;
        const char* letters;
        uint32_t id1;
        uint32_t id2;
        uint16_t flags;
    };
    const Case cases[] = {
        {PLX::kChannelTypeCodeCommand, "COND", 0, 0, 0xC000},
        {PLX::kChannelTypeCodeData, "DATA", 7, 9, 0},
        {PLX::kChannelTypeCodeVideo, "VIEO", 0x01020304, 0xA0B0C0D0, 0},
        {PLX::kChannelTypeCodeAudio, "AUIO", 12, 13, 0},
        {PLX::kChannelTypeCodeHid, "HID ", 44, PLX::kHandshakeHidStreamId, 0},
        {PLX::kChannelTypeCodeMedia, "MEIA", 45, PLX::kHandshakeMediaStreamId, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        ChannelPeer peer;
        peer.serve(ChannelPeerScript{});
        PLX::TCPClient client;
        const char appType[] = "2";
        ASSERT_EQ(client.connect("127.0.0.1", peer.port(), c.code, c.id1, c.id2, false, appType, 1),
                  PLX::eErrorCodeSuccess);
        const testsupport::ChannelPeerRecord record = peer.wait();
        client.close();

        Bytes plain;
        // The code's letters travel in reverse order.
        for (int i = 3; i >= 0; --i) {
            plain.push_back(static_cast<uint8_t>(c.letters[i]));
        }
        putLittleEndian(plain, c.id1, 4);
        putLittleEndian(plain, c.id2, 4);
        putLittleEndian(plain, c.flags, 2);
        putLittleEndian(plain, internetChecksum(keys->material().checksumText(), plain), 2);
        ASSERT_EQ(plain.size(), 16u);
        EXPECT_EQ(testsupport::toHex(record.wire), testsupport::toHex(opensslCfb(*keys, plain)));
        EXPECT_EQ(record.request.code, c.code);
    }
}

TEST_F(ChannelHandshakeTest, RepliesAndExtensionBlocks) {
    const Bytes hello = testsupport::bytesOf("hello");
    const Bytes full(1024, 0x5A);
    struct Case {
        const char* name;
        uint32_t code;
        bool withData;
        int dataLength;
        ChannelPeerScript script;
        int expected;
        uint16_t requestFlags;
        uint16_t keptFlags;
        bool clientSendsExtension;
        int receivedLength; // -1: no extension header received
    };
    auto script = [](int32_t result, std::optional<uint16_t> flags) {
        ChannelPeerScript s;
        s.result = result;
        s.flags = flags;
        return s;
    };
    auto withExtension = [](uint16_t code, Bytes data, int declared = -1) {
        ChannelPeerScript s;
        s.flags = 0xC000;
        s.extensionCode = code;
        s.extensionData = std::move(data);
        s.extensionLength = declared;
        return s;
    };
    ChannelPeerScript broken;
    broken.breakChecksum = true;
    const Case cases[] = {
        {"flags 0 end the exchange after the reply", PLX::kChannelTypeCodeCommand, true, 1, script(0, 0), 0, 0xC000, 0,
         false, -1},
        {"0x8000: nothing received, own block sent", PLX::kChannelTypeCodeCommand, true, 1, script(0, 0x8000), 0,
         0xC000, 0x8000, true, -1},
        {"0xC000: block received, then own block sent", PLX::kChannelTypeCodeCommand, true, 1, withExtension(7, hello),
         0, 0xC000, 0xC000, true, 5},
        {"empty received block", PLX::kChannelTypeCodeCommand, true, 1, withExtension(0, {}), 0, 0xC000, 0xC000, true,
         0},
        {"1024-byte received block", PLX::kChannelTypeCodeCommand, true, 1, withExtension(0, full), 0, 0xC000, 0xC000,
         true, 1024},
        {"declared length 1025 refused", PLX::kChannelTypeCodeCommand, true, 1, withExtension(0, {}, 1025),
         PLX::eErrorCodeInvalid, 0xC000, 0xC000, false, -1},
        {"no data pointer offers only", PLX::kChannelTypeCodeCommand, false, 0, script(0, 0x8000), 0, 0x8000, 0x8000,
         false, -1},
        {"1024 data bytes are too many to offer", PLX::kChannelTypeCodeCommand, true, 1024, script(0, 0x8000), 0,
         0x8000, 0x8000, false, -1},
        {"rejection result is the connect result", PLX::kChannelTypeCodeCommand, true, 1, script(-995, 0),
         PLX::eErrorCodeNotSupported, 0xC000, 0, false, -1},
        {"broken reply checksum", PLX::kChannelTypeCodeCommand, true, 1, broken, PLX::eErrorCodeInvalid, 0xC000, 0,
         false, -1},
        {"video keeps reply bit 15 without an extension phase", PLX::kChannelTypeCodeVideo, false, 0, script(0, 0xC000),
         0, 0, 0xC000, false, -1},
    };
    const Bytes data(1024, '2');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelPeer peer;
        peer.serve(c.script);
        PLX::TCPClient client;
        const int64_t before = PLX::currentTimeMs();
        const int result =
            client.connect("127.0.0.1", peer.port(), c.code, 0, 0, false,
                           c.withData ? reinterpret_cast<const char*>(data.data()) : nullptr, c.dataLength);
        const testsupport::ChannelPeerRecord record = peer.wait();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(record.request.flags, c.requestFlags);
        EXPECT_EQ(record.clientExtension, c.clientSendsExtension);
        if (c.clientSendsExtension) {
            EXPECT_EQ(record.extension.code, 0);
            EXPECT_EQ(record.extension.length, 1);
            EXPECT_EQ(record.extensionData, Bytes{'2'});
            EXPECT_GE(static_cast<int64_t>(record.extension.timestamp), before);
        }
        if (result == PLX::eErrorCodeSuccess) {
            EXPECT_EQ(client.getHandshakeFlags(), c.keptFlags);
            if (c.receivedLength >= 0) {
                EXPECT_EQ(client.getHandshakeExtensionCode(), c.script.extensionCode);
                EXPECT_GE(static_cast<int64_t>(client.getHandshakeExtensionTimestamp()), before);
                ASSERT_EQ(client.getHandshakeDataLength(), c.receivedLength);
                if (c.receivedLength == 0) {
                    EXPECT_EQ(client.getHandshakeData(), nullptr);
                } else {
                    ASSERT_NE(client.getHandshakeData(), nullptr);
                    EXPECT_EQ(Bytes(client.getHandshakeData(), client.getHandshakeData() + c.receivedLength),
                              *c.script.extensionData);
                }
            } else {
                EXPECT_EQ(client.getHandshakeExtensionTimestamp(), UINT64_MAX);
            }
        }
        client.close();
        EXPECT_EQ(client.getHandshakeFlags(), 0);
        EXPECT_EQ(client.getHandshakeDataLength(), 0);
        EXPECT_EQ(client.getHandshakeExtensionTimestamp(), UINT64_MAX);
        EXPECT_EQ(client.getHandshakeData(), nullptr);
    }
}

TEST_F(ChannelHandshakeTest, EveryBitOfTheCoveredBytesChangesTheChecksum) {
    uint8_t block[PLX::kHandshakeRequestSize];
    PLX::HandshakeRequest request;
    request.code = PLX::kChannelTypeCodeAudio;
    request.id1 = 0x11223344;
    request.id2 = 0x55667788;
    PLX::packHandshakeRequest(request, block);
    const uint16_t original = PLX::computeHandshakeRequestChecksum(block);
    for (int bit = 0; bit < 14 * 8; ++bit) {
        block[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_NE(PLX::computeHandshakeRequestChecksum(block), original) << bit;
        block[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    }
    // The checksum field itself is not covered.
    block[14] ^= 0xFF;
    EXPECT_EQ(PLX::computeHandshakeRequestChecksum(block), original);
}

// Runs connect on another thread while the test clock moves ahead, and returns its result.
int connectWhileTimePasses(PLX::TCPClient& client, uint16_t port) {
    std::atomic<bool> done{false};
    auto result = std::async(std::launch::async, [&] {
        const int connected = client.connect("127.0.0.1", port, PLX::kChannelTypeCodeData, 0, 0, false, nullptr, 0);
        done = true;
        return connected;
    });
    while (!done.load()) {
        PLX::advanceUptimeMs(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return result.get();
}

TEST_F(ChannelHandshakeTest, SilentReceiverFailsTheHandshakeWhenItsBudgetIsSpent) {
    ChannelPeer peer;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ChannelPeerScript silent;
    silent.silent = true;
    peer.serve(silent, [released](PLX::Socket&) { released.wait(); });
    PLX::TCPClient client;
    EXPECT_EQ(connectWhileTimePasses(client, peer.port()), PLX::eErrorCodeTimeout);
    EXPECT_FALSE(client.isConnected());
    release.set_value();
    peer.wait();
}

TEST_F(ChannelHandshakeTest, ConnectionNeverAcceptedTimesOut) {
    // A listener with a full backlog drops further connection requests, so the connect stays in progress.
    PLX::Socket listener;
    ASSERT_EQ(listener.open(AF_INET, SOCK_STREAM, 0), 0);
    ASSERT_EQ(listener.bind("127.0.0.1", 0), 0);
    ASSERT_EQ(listener.listen(0), 0);
    std::vector<std::unique_ptr<PLX::Socket>> fillers;
    for (int i = 0; i < 4; ++i) {
        auto filler = std::make_unique<PLX::Socket>();
        ASSERT_EQ(filler->open(AF_INET, SOCK_STREAM, 0), 0);
        filler->setNonBlocking(true);
        filler->connect("127.0.0.1", listener.getPort());
        fillers.push_back(std::move(filler));
    }
    PLX::TCPClient client;
    const int result = connectWhileTimePasses(client, listener.getPort());
    EXPECT_EQ(result, PLX::eErrorCodeTimeout);
}

TEST_F(ChannelHandshakeTest, RefusedArgumentsAndMissingKeys) {
    PLX::TCPClient client;
    EXPECT_EQ(client.connect("", 1, PLX::kChannelTypeCodeData, 0, 0, false, nullptr, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(client.connect(nullptr, 1, PLX::kChannelTypeCodeData, 0, 0, false, nullptr, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(client.connect("127.0.0.1", 0, PLX::kChannelTypeCodeData, 0, 0, false, nullptr, 0),
              PLX::eErrorCodeInvalid);

    const uint8_t key[32] = {};
    EXPECT_EQ(PLX::setHandshakeKeys(key, 31, key, 16, key, 18), PLX::eErrorCodeInvalid);
    PLX::clearHandshakeKeys();
    uint8_t block[PLX::kHandshakeRequestSize] = {};
    EXPECT_EQ(PLX::encryptHandshakeRequest(block, block), PLX::eErrorCodeNotInitialized);
    ChannelPeer peer;
    ChannelPeerScript silent;
    silent.silent = true;
    peer.serve(silent);
    EXPECT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeData, 0, 0, false, nullptr, 0),
              PLX::eErrorCodeNotInitialized);
    peer.wait();
    ASSERT_EQ(PLX::setHandshakeKeys(keys->material()), PLX::eErrorCodeSuccess);
}

} // namespace
