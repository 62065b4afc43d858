#include "source/Utils/Checksum.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Checksum, Table) {
    const struct {
        const char* name;
        Bytes data;
        uint32_t initial;
        uint16_t expected;
    } cases[] = {
        {"abc", {'a', 'b', 'c'}, 0, 0x3B9D},
        {"no bytes", {}, 0, 0xFFFF},
        {"no bytes, initial already all ones", {}, 0xFFFF, 0x0000},
        {"no bytes, initial folds to all ones", {}, 0x1FFFE, 0x0000},
        {"odd byte is the high byte", {0x01}, 0, 0xFEFF},
        // RFC 1071 section 3: the words sum to ddf2 after folding.
        {"RFC 1071 example", {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0, 0x220D},
        // A captured IPv4 header with its checksum field zeroed; the header carried b861.
        {"IPv4 header",
         {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
          0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7},
         0,
         0xB861},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PLX::checksum(c.data.data(), static_cast<int>(c.data.size()), c.initial), c.expected) << c.name;
    }
}

TEST(Checksum, WordSumIsNotFolded) {
    const Bytes rfc = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(PLX::checksumAdd(rfc.data(), static_cast<int>(rfc.size())), 0x2DDF0u);
    EXPECT_EQ(PLX::checksumAdd(rfc.data(), 0), 0u);
    EXPECT_EQ(PLX::checksumAdd(rfc.data(), -4), 0u);
    EXPECT_EQ(PLX::checksumAdd(rfc.data(), 3), 0x0001u + 0xF200u);
}

// A packet's checksum seeded with the word sum of its prefix equals the checksum over prefix and data together.
TEST(Checksum, SeededWithAnEvenPrefix) {
    const Bytes prefix = {0x12, 0x34, 0xFF, 0xFE, 0x00, 0x07};
    const Bytes data = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    Bytes whole = prefix;
    whole.insert(whole.end(), data.begin(), data.end());
    const uint32_t seed = PLX::checksumAdd(prefix.data(), static_cast<int>(prefix.size()));
    EXPECT_EQ(PLX::checksum(data.data(), static_cast<int>(data.size()), seed),
              PLX::checksum(whole.data(), static_cast<int>(whole.size()), 0));
}

} // namespace
