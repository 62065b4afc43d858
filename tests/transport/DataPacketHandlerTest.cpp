#include "source/transport/DataPacketHandler.h"

#include "source/Utils/DataDecryptor.h"
#include "source/Utils/DataEncryptor.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/DataPeer.h"
#include "tests/support/Shell.h"
#include "tests/support/SodiumDataCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

using testsupport::DataPeer;
using testsupport::randomBytes;
using testsupport::SodiumDataCipher;

struct Received {
    PLX::DataPacketHeader header;
    std::vector<uint8_t> payload;
};

// Collects what a handler writes and what it delivers. The delegate writes at most chunk bytes per call, so the
// handler's write loop is exercised too.
class Endpoint : public PLX::DataPacketHandler::Listener, public PLX::DataPacketHandler::Delegate {
public:
    void onDataPacketHandlerDataReady(PLX::DataPacketHandler*, const PLX::DataPacketHeader* header,
                                      const uint8_t* payload, int length) override {
        received.push_back({*header, std::vector<uint8_t>(payload, payload + length)});
    }
    void onDataPacketHandlerError(PLX::DataPacketHandler*, int) override {}
    int onDataPacketHandlerSendData(PLX::DataPacketHandler*, const uint8_t* data, int length) override {
        if (failAfter > 0) {
            // Takes that many bytes, then fails with answer.
            const int count = std::min(length, failAfter);
            wire.insert(wire.end(), data, data + count);
            failAfter = 0;
            return count;
        }
        if (answer <= 0) {
            return answer;
        }
        const int count = std::min(length, chunk);
        wire.insert(wire.end(), data, data + count);
        writes.push_back(count);
        return count;
    }

    std::vector<uint8_t> wire;
    std::vector<int> writes; // the size of every successful write
    std::vector<Received> received;
    int chunk = INT_MAX;
    int answer = 1;     // <= 0: what every write returns
    int failAfter = -1; // > 0: the first write takes this many bytes, and the next ones give answer
};

constexpr int kMaximum = 4096;
const std::vector<uint8_t> kKey = randomBytes(32, 99);
constexpr uint64_t kCounter = 0x0102030405060708;

// A sending and a receiving handler keyed alike, as the two ends of one direction of a channel.
struct Pair {
    explicit Pair(int type, int maximum = kMaximum)
        : encryptor(PLX::DataEncryptor::create(type)), decryptor(PLX::DataDecryptor::create(type)) {
        encryptor->init(kKey.data(), &kCounter);
        decryptor->init(kKey.data(), &kCounter);
        EXPECT_EQ(sender.init(&out, &out, encryptor.get(), nullptr, maximum), PLX::eErrorCodeSuccess);
        EXPECT_EQ(receiver.init(&in, &in, nullptr, decryptor.get(), maximum), PLX::eErrorCodeSuccess);
    }

    // Feeds bytes in pieces of the given size the way a connection's read loop does: the unconsumed rest is
    // presented again in front of newer bytes. Returns the first negative result, or 0.
    int feed(const std::vector<uint8_t>& bytes, size_t piece) {
        std::vector<uint8_t> buffer;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t end = std::min(bytes.size(), at + piece);
            buffer.insert(buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
            const int consumed = receiver.parse(buffer.data(), static_cast<int>(buffer.size()));
            if (consumed < 0) {
                return consumed;
            }
            buffer.erase(buffer.begin(), buffer.begin() + consumed);
        }
        return buffer.empty() ? 0 : PLX::eErrorCodeUnderflow;
    }

    std::unique_ptr<PLX::DataEncryptor> encryptor;
    std::unique_ptr<PLX::DataDecryptor> decryptor;
    Endpoint out;
    Endpoint in;
    PLX::DataPacketHandler sender;
    PLX::DataPacketHandler receiver;
};

class DataPacketHandlerCipher : public testing::TestWithParam<int> {};

// libsodium, not the library's ciphers, reads the wire: header and payload are two calls with consecutive
// counters, the serial block sits between them in the clear, and every field is little-endian.
TEST_P(DataPacketHandlerCipher, WireFormatReadsBackWithAnIndependentCipher) {
    Pair pair(GetParam());
    const auto frame = randomBytes(1000, 1);
    ASSERT_EQ(pair.sender.send(0, 0x03, 0x1122334455667788, frame.data(), 1000, 7), PLX::eErrorCodeSuccess);
    const auto config = randomBytes(16, 2);
    ASSERT_EQ(pair.sender.send(1, 0x01, 42, config.data(), 16, 9), PLX::eErrorCodeSuccess);

    std::vector<uint8_t> wire = pair.out.wire;
    ASSERT_EQ(wire.size(), 16u + 16 + 1000 + 16 + 16);
    SodiumDataCipher reference(GetParam(), kKey.data(), kCounter);
    reference.apply(wire.data(), 16);
    const std::vector<uint8_t> expectedHeader = {0x00, 0x03, 0x88, 0x77, 0x66, 0x55, 0x44,
                                                 0x33, 0x22, 0x11, 0xE8, 0x03, 0x00, 0x00};
    EXPECT_TRUE(std::equal(expectedHeader.begin(), expectedHeader.end(), wire.begin()));
    EXPECT_EQ(DataPeer::getLittleEndian(wire.data() + 14, 2), DataPeer::headerChecksum(wire.data()));
    const std::vector<uint8_t> block = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(block.begin(), block.end(), wire.begin() + 16));
    reference.apply(wire.data() + 32, 1000);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), wire.begin() + 32));

    // Content 1 carries no block even though a serial number was passed.
    uint8_t* second = wire.data() + 1032;
    reference.apply(second, 16);
    EXPECT_EQ(second[0], 1);
    EXPECT_EQ(DataPeer::getLittleEndian(second + 10, 4), 16u);
    reference.apply(second + 16, 16);
    EXPECT_TRUE(std::equal(config.begin(), config.end(), second + 16));
}

// Whatever pieces the bytes arrive in, every packet is delivered once, whole and in order.
TEST_P(DataPacketHandlerCipher, EverySplitOfTheStreamDeliversThePacketsInOrder) {
    const auto a = randomBytes(300, 3);
    const auto b = randomBytes(1, 4);
    const auto c = randomBytes(kMaximum - 32, 5);
    for (size_t piece : {1u, 7u, 15u, 16u, 17u, 31u, 33u, 1000u, 100000u}) {
        Pair pair(GetParam());
        pair.out.chunk = 13;
        ASSERT_EQ(pair.sender.send(0, 0x03, 1, a.data(), 300, 0xFFFFFFFF), 0);
        ASSERT_EQ(pair.sender.send(255, 0x01, 2, b.data(), 1, 0), 0);
        ASSERT_EQ(pair.sender.send(0, 0x02, 3, c.data(), static_cast<int>(c.size()), 1), 0);
        ASSERT_EQ(pair.feed(pair.out.wire, piece), 0) << piece;
        ASSERT_EQ(pair.in.received.size(), 3u) << piece;
        const auto& first = pair.in.received[0];
        EXPECT_EQ(first.header.length, 300u);
        ASSERT_EQ(first.payload.size(), 316u);
        EXPECT_EQ(DataPeer::getLittleEndian(first.payload.data(), 4), 0xFFFFFFFFu);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), first.payload.begin() + 16));
        EXPECT_EQ(pair.in.received[1].header.content, 255);
        EXPECT_EQ(pair.in.received[1].payload, b);
        EXPECT_EQ(pair.in.received[2].header.timestamp, 3u);
        ASSERT_EQ(pair.in.received[2].payload.size(), c.size() + 16);
        // Deciphered as it arrived, piece by piece across the cipher's blocks, it still reads back whole.
        EXPECT_TRUE(std::equal(c.begin(), c.end(), pair.in.received[2].payload.begin() + 16)) << piece;
    }
}

// A large payload sent after an idle spell (the first send after init follows one) leaves in two writes, the first
// a little over half, and still reads back with one independent cipher call over the whole payload.
TEST_P(DataPacketHandlerCipher, ALargePacketAfterAnIdleSpellLeavesInTwoWritesOfOneCipherStream) {
    constexpr int kLarge = 100 * 1024;
    Pair pair(GetParam(), 256 * 1024);
    const auto frame = randomBytes(kLarge, 6);
    ASSERT_EQ(pair.sender.send(0, 0x03, 5, frame.data(), kLarge, 11), PLX::eErrorCodeSuccess);
    ASSERT_EQ(pair.out.writes.size(), 2u);
    EXPECT_EQ(pair.out.writes[0], 32 + 57600);
    EXPECT_EQ(pair.out.writes[0] + pair.out.writes[1], 32 + kLarge);

    std::vector<uint8_t> wire = pair.out.wire;
    SodiumDataCipher reference(GetParam(), kKey.data(), kCounter);
    reference.apply(wire.data(), 16);
    EXPECT_EQ(DataPeer::getLittleEndian(wire.data() + 10, 4), static_cast<uint64_t>(kLarge));
    reference.apply(wire.data() + 32, kLarge);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), wire.begin() + 32));

    ASSERT_EQ(pair.feed(pair.out.wire, 4000), 0);
    ASSERT_EQ(pair.in.received.size(), 1u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), pair.in.received[0].payload.begin() + 16));
}

INSTANTIATE_TEST_SUITE_P(Types, DataPacketHandlerCipher, testing::Values(0, 1, 2));

// A packet is taken only whole, its payload deciphered in place; a header that arrived ahead of its payload is
// deciphered once, so presenting it again with more bytes behind it keeps the cipher in step.
TEST(DataPacketHandler, TakesPacketsWholeAndDeciphersInPlace) {
    Pair pair(PLX::kDataEncryptionChaCha20);
    const auto frame = randomBytes(100, 6);
    ASSERT_EQ(pair.sender.send(0, 0x03, 5, frame.data(), 100, 7), 0);
    ASSERT_EQ(pair.sender.send(0, 0x01, 6, frame.data(), 100, 0), 0);
    std::vector<uint8_t> wire = pair.out.wire;
    ASSERT_EQ(wire.size(), 132u + 116u);

    EXPECT_EQ(pair.receiver.parse(wire.data(), 15), 0);
    EXPECT_EQ(pair.receiver.parse(wire.data(), 16 + 16 + 99), 0);
    EXPECT_TRUE(pair.in.received.empty());
    EXPECT_EQ(pair.receiver.parse(wire.data(), 132 + 20), 132);
    ASSERT_EQ(pair.in.received.size(), 1u);
    const auto& packet = pair.in.received[0].payload;
    ASSERT_EQ(packet.size(), 116u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(DataPeer::getLittleEndian(packet.data() + 4 * i, 4), i == 0 ? 7u : 0u);
    }
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), packet.begin() + 16));
    // The payload was deciphered where it lay in the caller's buffer.
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), wire.begin() + 32));

    EXPECT_EQ(pair.receiver.parse(wire.data() + 132, 16 + 50), 0);
    EXPECT_EQ(pair.receiver.parse(wire.data() + 132, 116), 116);
    ASSERT_EQ(pair.in.received.size(), 2u);
    EXPECT_EQ(pair.in.received[1].payload, frame);
}

// Plain headers built here with an honest checksum, so only the length field is wrong.
std::vector<uint8_t> plainHeader(uint8_t content, uint8_t flags, uint32_t length) {
    const auto header = DataPeer::packHeader(content, flags, 0, length);
    return std::vector<uint8_t>(header.begin(), header.end());
}

TEST(DataPacketHandler, RefusesLengthsBeyondTheBufferBeforeTouchingThePayload) {
    struct Case {
        uint8_t content;
        uint8_t flags;
        uint32_t length;
        int result;
    };
    const Case cases[] = {
        {0, 0x01, kMaximum - 16, 0},    // exactly fills the buffer
        {0, 0x01, kMaximum - 15, -998}, // one byte over
        {0, 0x03, kMaximum - 32, 0},    // with a serial block
        {0, 0x03, kMaximum - 31, -998}, // the block counts against the buffer
        {1, 0x03, kMaximum - 16, 0},    // no block on other contents
        {0, 0x00, 0x7FFFFFFF, -998},    // would overflow a signed length
        {0, 0x00, 0xFFFFFFFF, -998},    // negative as a signed length
        {0, 0x02, 0xFFFFFFF0, -998},    // wraps to small with the block added
        {2, 0x00, 0, 0},                // an empty payload is a whole packet
    };
    for (const Case& c : cases) {
        Endpoint in;
        PLX::DataPacketHandler receiver;
        ASSERT_EQ(receiver.init(&in, &in, nullptr, nullptr, kMaximum), 0);
        std::vector<uint8_t> bytes = plainHeader(c.content, c.flags, c.length);
        if (c.result < 0) {
            // A short frame: what arrives behind the header is far less than it claims.
            bytes.resize(bytes.size() + 40, 0xAB);
            EXPECT_EQ(receiver.parse(bytes.data(), static_cast<int>(bytes.size())), c.result) << c.length;
            EXPECT_TRUE(in.received.empty());
        } else {
            const int block = PLX::dataPacketHasSerialBlock(c.content, c.flags) ? 16 : 0;
            bytes.resize(bytes.size() + static_cast<size_t>(block), 0);
            // A packet still missing its payload stays unconsumed; an empty one is whole.
            EXPECT_EQ(receiver.parse(bytes.data(), static_cast<int>(bytes.size())), c.length == 0 ? 16 + block : 0)
                << c.length;
            EXPECT_EQ(in.received.size(), c.length == 0 ? 1u : 0u);
        }
    }
}

// Every maximum the handler accepts keeps the promise, including those too small for a serial block: a header
// that does not fit is refused before its block or payload is copied into the buffer.
TEST(DataPacketHandler, SmallMaximumSizesRefuseWhatDoesNotFit) {
    for (int maximum = PLX::DataPacketHandler::kMinimumPacketSize; maximum <= 40; ++maximum) {
        for (const uint8_t flags : {uint8_t{0x00}, uint8_t{0x02}}) {
            const int block = flags != 0 ? 16 : 0;
            for (uint32_t length = 0; length <= 24; ++length) {
                Endpoint in;
                PLX::DataPacketHandler receiver;
                ASSERT_EQ(receiver.init(&in, &in, nullptr, nullptr, maximum), 0);
                std::vector<uint8_t> bytes = plainHeader(0, flags, length);
                bytes.resize(bytes.size() + static_cast<size_t>(block) + length, 0x5A);
                const bool fits = 16 + block + static_cast<int>(length) <= maximum;
                const int consumed = receiver.parse(bytes.data(), static_cast<int>(bytes.size()));
                EXPECT_EQ(consumed, fits ? static_cast<int>(bytes.size()) : PLX::eErrorCodeInvalid)
                    << "maximum " << maximum << " flags " << int{flags} << " length " << length;
                EXPECT_EQ(in.received.size(), fits ? 1u : 0u);
            }
        }
    }
}

TEST(DataPacketHandler, CorruptedHeaderIsAChecksumError) {
    Pair pair(PLX::kDataEncryptionSalsa20);
    const auto data = randomBytes(20, 8);
    ASSERT_EQ(pair.sender.send(0, 0x01, 1, data.data(), 20, 0), 0);
    std::vector<uint8_t> wire = pair.out.wire;
    wire[3] ^= 0x40;
    EXPECT_EQ(pair.receiver.parse(wire.data(), static_cast<int>(wire.size())), PLX::eErrorCodeInvalid);
    EXPECT_TRUE(pair.in.received.empty());
}

TEST(DataPacketHandler, ArgumentsAndStates) {
    Endpoint endpoint;
    PLX::DataPacketHandler handler;
    uint8_t byte = 1;
    EXPECT_EQ(handler.send(0, 0, 0, &byte, 1, 0), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(handler.parse(&byte, 1), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(handler.init(&endpoint, &endpoint, nullptr, nullptr, 16), PLX::eErrorCodeInvalid);
    EXPECT_EQ(handler.init(nullptr, &endpoint, nullptr, nullptr, 17), PLX::eErrorCodeInvalid);
    EXPECT_EQ(handler.init(&endpoint, nullptr, nullptr, nullptr, 17), PLX::eErrorCodeInvalid);
    ASSERT_EQ(handler.init(&endpoint, &endpoint, nullptr, nullptr, 17), PLX::eErrorCodeSuccess);
    EXPECT_EQ(handler.init(&endpoint, &endpoint, nullptr, nullptr, 17), PLX::eErrorCodeBusy);

    EXPECT_EQ(handler.send(0, 0, 0, &byte, 0, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(handler.send(0, 0, 0, nullptr, 1, 0), PLX::eErrorCodeInvalid);
    const uint8_t two[2] = {1, 2};
    EXPECT_EQ(handler.send(0, 0, 0, two, 2, 0), PLX::eErrorCodeInvalid); // 18 bytes do not fit 17
    EXPECT_EQ(handler.send(1, 0x02, 0, &byte, 1, 1), PLX::eErrorCodeInvalid);
    EXPECT_TRUE(endpoint.wire.empty());
    EXPECT_EQ(handler.send(0, 0, 0, &byte, 1, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(endpoint.wire.size(), 17u);
    EXPECT_EQ(handler.parse(&byte, 0), 0);

    struct Answer {
        int written;
        int result;
    };
    for (const Answer& answer :
         {Answer{0, PLX::eErrorCodeTryAgain}, Answer{-991, -991}, Answer{-992, -992}, Answer{-988, -988}}) {
        handler.release();
        ASSERT_EQ(handler.init(&endpoint, &endpoint, nullptr, nullptr, 17), PLX::eErrorCodeSuccess);
        endpoint.answer = answer.written;
        EXPECT_EQ(handler.send(0, 0, 0, &byte, 1, 0), answer.result);
    }

    handler.release();
    EXPECT_EQ(handler.send(0, 0, 0, &byte, 1, 0), PLX::eErrorCodeNotInitialized);
    endpoint.answer = 1;
    EXPECT_EQ(handler.init(&endpoint, &endpoint, nullptr, nullptr, 64), PLX::eErrorCodeSuccess);
}

// A send that fails after its packet was built, whether part of it was written or none, leaves the peer out of
// step: nothing more is sent until the framing starts again.
TEST(DataPacketHandler, AFailedSendStopsTheDirectionUntilInit) {
    struct Case {
        int type;
        int chunk;  // bytes the delegate takes before it fails
        int answer; // its failure
        int first;  // the failing send's result
    };
    const Case cases[] = {
        {PLX::kDataEncryptionChaCha20, 0, PLX::eErrorCodeTimeout, PLX::eErrorCodeTimeout},
        {PLX::kDataEncryptionChaCha20, 0, 0, PLX::eErrorCodeTryAgain},
        {PLX::kDataEncryptionNone, 5, PLX::eErrorCodeTimeout, PLX::eErrorCodeTimeout},
        {PLX::kDataEncryptionNone, 0, 0, PLX::eErrorCodeTryAgain},
    };
    const auto data = randomBytes(40, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.chunk << " " << c.answer);
        Pair pair(c.type);
        pair.out.failAfter = c.chunk;
        pair.out.answer = c.answer;
        EXPECT_EQ(pair.sender.send(0, 0x01, 1, data.data(), 40, 0), c.first);
        pair.out.answer = 1;
        pair.out.failAfter = -1;
        const size_t before = pair.out.wire.size();
        EXPECT_EQ(pair.sender.send(0, 0x01, 2, data.data(), 40, 0), PLX::eErrorCodeIO);
        EXPECT_EQ(pair.out.wire.size(), before);
    }

    // A failure in the second write of a large packet stops the direction as well.
    {
        Pair pair(PLX::kDataEncryptionChaCha20, 256 * 1024);
        const auto large = randomBytes(100 * 1024, 10);
        pair.out.failAfter = 16 + 57600;
        pair.out.answer = PLX::eErrorCodeTimeout;
        EXPECT_EQ(pair.sender.send(0, 0x01, 1, large.data(), 100 * 1024, 0), PLX::eErrorCodeTimeout);
        EXPECT_EQ(pair.out.wire.size(), 16u + 57600);
        pair.out.answer = 1;
        EXPECT_EQ(pair.sender.send(0, 0x01, 2, data.data(), 40, 0), PLX::eErrorCodeIO);
    }

    // A fresh start of the framing sends again, and the peer reads it with fresh ciphers.
    Pair pair(PLX::kDataEncryptionChaCha20);
    pair.out.answer = PLX::eErrorCodeTimeout;
    ASSERT_EQ(pair.sender.send(0, 0x01, 1, data.data(), 40, 0), PLX::eErrorCodeTimeout);
    pair.sender.release();
    pair.encryptor->release();
    pair.encryptor->init(kKey.data(), &kCounter);
    ASSERT_EQ(pair.sender.init(&pair.out, &pair.out, pair.encryptor.get(), nullptr, kMaximum), 0);
    pair.out.answer = 1;
    ASSERT_EQ(pair.sender.send(0, 0x01, 3, data.data(), 40, 0), 0);
    ASSERT_EQ(pair.feed(pair.out.wire, 1000), 0);
    ASSERT_EQ(pair.in.received.size(), 1u);
    EXPECT_EQ(pair.in.received[0].payload, data);
}

} // namespace
