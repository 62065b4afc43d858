// Command packet framing: the published vectors, the limits of the receiving buffer, any split of a byte stream,
// and what a sender refuses rather than cut.
#include "source/transport/CommandPacketHandler.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the handler delivered, as one flat list of events; sent bytes are collected too.
class Events : public PLX::CommandPacketHandler::Listener {
public:
    void onPacketHandlerProcessJsonData(PLX::CommandPacketHandler*, const char* json, int length) override {
        EXPECT_EQ(json[length], '\0');
        log.push_back("json:" + std::string(json, static_cast<size_t>(length)));
    }
    void onPacketHandlerAcquireBinaryDataBuffer(PLX::CommandPacketHandler*, int length, uint8_t** buffer) override {
        log.push_back("acquire:" + std::to_string(length));
        if (giveDestination) {
            destination.assign(static_cast<size_t>(length), 0);
            *buffer = destination.data();
        }
    }
    void onPacketHandlerProcessBinaryData(PLX::CommandPacketHandler*, const uint8_t* data, int length) override {
        largestPiece = std::max(largestPiece, length);
        binary.insert(binary.end(), data, data + length);
        if (!giveDestination || data == destination.data()) {
            log.push_back("binary:" + std::to_string(binary.size()));
        }
    }
    void onPacketHandlerError(PLX::CommandPacketHandler*, int) override {}
    void onPacketHandlerSendData(const uint8_t* data, int length, int* written) override {
        ++sendCalls;
        const int take = writes.empty() ? length : writes.front();
        if (!writes.empty()) {
            writes.erase(writes.begin());
        }
        if (take > 0) {
            sent.insert(sent.end(), data, data + std::min(take, length));
        }
        *written = take;
    }

    // Collapses the binary pieces of each part into the "binary:<total>" entry of its last piece.
    std::vector<std::string> packets() const {
        std::vector<std::string> result;
        for (const std::string& entry : log) {
            if (entry.rfind("binary:", 0) == 0 && !result.empty() && result.back().rfind("binary:", 0) == 0) {
                result.back() = entry;
            } else {
                result.push_back(entry);
            }
        }
        return result;
    }

    bool giveDestination = false;
    Bytes destination;
    Bytes binary;
    int largestPiece = 0;
    std::vector<std::string> log;
    Bytes sent;
    std::vector<int> writes; // scripted counts for the next writes; empty writes everything
    int sendCalls = 0;
};

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int value : values) {
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A packet built by the handler itself.
Bytes packet(const std::string& json, const Bytes& binary = {}) {
    Events events;
    PLX::CommandPacketHandler handler;
    EXPECT_EQ(handler.init(&events, PLX::CommandPacketHandler::kCommandBufferSize, nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(handler.send(json.data(), static_cast<int>(json.size()), binary.empty() ? nullptr : binary.data(),
                           static_cast<int>(binary.size())),
              PLX::eErrorCodeSuccess);
    return events.sent;
}

TEST(CommandPacketHandlerTest, PublishedVectorsBothWays) {
    const Bytes shortForm = bytes({0x00, 0x02, 0x84, 0x80, 0x7B, 0x7D});
    const Bytes longForm = bytes({0x40, 0x02, 0x00, 0x00, 0x00, 0x03, 0x44, 0x7D, 0x7B, 0x7D, 1, 2, 3});
    EXPECT_EQ(packet("{}"), shortForm);
    EXPECT_EQ(packet("{}", bytes({1, 2, 3})), longForm);

    Events events;
    PLX::CommandPacketHandler handler;
    ASSERT_EQ(handler.init(&events, PLX::CommandPacketHandler::kCommandBufferSize, nullptr), PLX::eErrorCodeSuccess);
    ASSERT_EQ(handler.parse(shortForm.data(), static_cast<int>(shortForm.size())), 6);
    ASSERT_EQ(handler.parse(longForm.data(), static_cast<int>(longForm.size())), 13);
    EXPECT_EQ(events.packets(), (std::vector<std::string>{"json:{}", "json:{}", "acquire:3", "binary:3"}));
    EXPECT_EQ(events.binary, bytes({1, 2, 3}));
    EXPECT_EQ(handler.getPacketType(), 1);
    EXPECT_EQ(handler.getPacketSubType(), 0);
}

TEST(CommandPacketHandlerTest, AnySplitOfTheStreamGivesTheSamePackets) {
    const Bytes binary = testsupport::randomBytes(5000, 1);
    const Bytes empty = packet("");
    Bytes stream = concat(packet(R"({"METHOD":"KeepAlive"})"), packet(R"({"ID":1})", binary));
    stream = concat(stream, empty);
    stream = concat(stream, packet(std::string(16379, 'x')));
    stream = concat(stream, packet("[]", bytes({9})));
    // A long-form header with no JSON text and a binary part.
    stream = concat(stream, packet("", bytes({7, 7})));

    auto deliver = [&](const std::vector<size_t>& cuts, bool giveDestination) {
        Events events;
        events.giveDestination = giveDestination;
        PLX::CommandPacketHandler handler;
        EXPECT_EQ(handler.init(&events, PLX::CommandPacketHandler::kCommandBufferSize, nullptr),
                  PLX::eErrorCodeSuccess);
        size_t from = 0;
        for (size_t cut : cuts) {
            EXPECT_EQ(handler.parse(stream.data() + from, static_cast<int>(cut - from)), static_cast<int>(cut - from));
            from = cut;
        }
        EXPECT_EQ(handler.parse(stream.data() + from, static_cast<int>(stream.size() - from)),
                  static_cast<int>(stream.size() - from));
        return std::make_pair(events.packets(), events.binary);
    };
    for (bool giveDestination : {false, true}) {
        SCOPED_TRACE(giveDestination);
        const auto whole = deliver({}, giveDestination);
        EXPECT_EQ(whole.first.size(), 10u);
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < stream.size(); ++i) {
            everyByte.push_back(i);
        }
        EXPECT_EQ(deliver(everyByte, giveDestination), whole);
        for (size_t cut = 1; cut < 64; ++cut) {
            EXPECT_EQ(deliver({cut}, giveDestination), whole) << cut;
        }
        std::mt19937 random(5);
        for (int round = 0; round < 50; ++round) {
            std::vector<size_t> cuts;
            for (size_t at = 1 + random() % 700; at < stream.size(); at += 1 + random() % 700) {
                cuts.push_back(at);
            }
            EXPECT_EQ(deliver(cuts, giveDestination), whole);
        }
    }
}

TEST(CommandPacketHandlerTest, ReceivingLimitsOfTheBuffer) {
    struct Case {
        const char* name;
        Bytes input;
        int expected;
    };
    auto header = [](int jsonLength, int binaryLength) {
        Bytes h = {static_cast<uint8_t>(jsonLength >> 8 | (binaryLength >= 0 ? 0x40 : 0)),
                   static_cast<uint8_t>(jsonLength)};
        if (binaryLength >= 0) {
            h.insert(h.end(), {0, static_cast<uint8_t>(binaryLength >> 16), static_cast<uint8_t>(binaryLength >> 8),
                               static_cast<uint8_t>(binaryLength)});
        }
        h.insert(h.end(), {0, 0});
        return h;
    };
    Bytes brokenChecksum = packet(R"({"a":1})");
    brokenChecksum[3] ^= 1;
    Bytes emptyBroken = packet("");
    emptyBroken[2] ^= 1;
    const Case cases[] = {
        {"16379 bytes in the short form", packet(std::string(16379, 'a')), 0},
        {"16380 bytes in the short form", header(16380, -1), PLX::eErrorCodeInvalid},
        {"16375 bytes in the long form", packet(std::string(16375, 'a'), bytes({1})), 0},
        {"16376 bytes in the long form", header(16376, 1), PLX::eErrorCodeInvalid},
        {"binary part of 1 MiB", packet("{}", Bytes(0x100000, 3)), 0},
        {"binary part above 1 MiB", header(2, 0x100001), PLX::eErrorCodeInvalid},
        {"checksum mismatch", brokenChecksum, PLX::eErrorCodeInvalid},
        {"empty packet with a wrong checksum", emptyBroken, PLX::eErrorCodeInvalid},
        {"empty packet", packet(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events events;
        PLX::CommandPacketHandler handler;
        ASSERT_EQ(handler.init(&events, PLX::CommandPacketHandler::kCommandBufferSize, nullptr),
                  PLX::eErrorCodeSuccess);
        const int result = handler.parse(c.input.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(result, c.expected == 0 ? static_cast<int>(c.input.size()) : c.expected);
        if (c.expected != 0) {
            EXPECT_TRUE(events.log.empty());
        }
    }
}

TEST(CommandPacketHandlerTest, BinaryPartWithoutDestinationComesInBufferSizedPieces) {
    Events events;
    PLX::CommandPacketHandler handler;
    char buffer[1024];
    ASSERT_EQ(handler.init(&events, sizeof(buffer), buffer), PLX::eErrorCodeSuccess);
    const Bytes binary = testsupport::randomBytes(10000, 2);
    const Bytes input = packet("{}", binary);
    ASSERT_EQ(handler.parse(input.data(), static_cast<int>(input.size())), static_cast<int>(input.size()));
    EXPECT_EQ(events.binary, binary);
    EXPECT_LE(events.largestPiece, 1024);
}

TEST(CommandPacketHandlerTest, SendRefusesRatherThanCuts) {
    Events events;
    PLX::CommandPacketHandler handler;
    const std::string json(PLX::CommandPacketHandler::kMaxJsonLength + 1, 'x');
    EXPECT_EQ(handler.send("{}", 2, nullptr, 0), PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(handler.init(&events, PLX::CommandPacketHandler::kCommandBufferSize, nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(handler.init(&events, PLX::CommandPacketHandler::kCommandBufferSize, nullptr), PLX::eErrorCodeBusy);
    EXPECT_EQ(handler.send(json.data(), static_cast<int>(json.size()), nullptr, 0), PLX::eErrorCodeInvalid);
    const Bytes tooLarge(PLX::CommandPacketHandler::kMaxBinaryLength + 1);
    EXPECT_EQ(handler.send("{}", 2, tooLarge.data(), static_cast<int>(tooLarge.size())), PLX::eErrorCodeInvalid);
    EXPECT_TRUE(events.sent.empty());
    // The largest text a sender may write goes out whole, header and text in one write.
    EXPECT_EQ(handler.send(json.data(), static_cast<int>(json.size()) - 1, nullptr, 0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(events.sent.size(), json.size() - 1 + 4);
    EXPECT_EQ(events.sendCalls, 1);

    struct Case {
        const char* name;
        std::vector<int> writes;
        bool binary;
        int expected;
    };
    const Case cases[] = {
        {"header and text cut short", {5}, false, PLX::eErrorCodeFault},
        {"nothing of the packet written", {0}, false, PLX::eErrorCodeFault},
        {"packet refused", {PLX::eErrorCodeEof}, false, PLX::eErrorCodeEof},
        {"binary written in pieces", {10, 1, 1, 1}, true, 0},
        {"binary stalls, then goes", {10, 0, PLX::eErrorCodeTimeout, 1}, true, 0},
        {"binary stalls for ever", {10, 0, 0, 0, 0, 0}, true, PLX::eErrorCodeTimeout},
        {"binary refused", {10, PLX::eErrorCodeIO}, true, PLX::eErrorCodeIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.sent.clear();
        events.writes = c.writes;
        EXPECT_EQ(handler.send("{}", 2, c.binary ? bytes({1, 2, 3}).data() : nullptr, c.binary ? 3 : 0), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(events.sent, packet("{}", bytes({1, 2, 3})));
        }
    }
    handler.release();
    EXPECT_EQ(handler.send("{}", 2, nullptr, 0), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(handler.init(nullptr, 2048, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(handler.init(&events, 1023, nullptr), PLX::eErrorCodeInvalid);
}

} // namespace
