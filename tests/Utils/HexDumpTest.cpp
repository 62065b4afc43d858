#include "source/Utils/HexDump.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(HexDump, TwentyBytesAtAHighBaseOffset) {
    const uint8_t data[20] = {'H', 'e', 'l',  'l',  'o',  ',',  ' ', 'w', 'o',  'r',
                              'l', 'd', 0x00, 0x7F, 0x80, 0xFF, '~', ' ', 0x1F, 'Z'};
    const std::vector<std::string> lines = PLX::hexDumpLines(data, 20, 0x10000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[0001:0000] 48 65 6C 6C 6F 2C 20 77-6F 72 6C 64 00 7F 80 FF |Hello, w orld....|");
    EXPECT_EQ(lines[1], "[0001:0010] 7E 20 1F 5A                                     |~ .Z|");
    EXPECT_EQ(lines[1].find('|'), 60u);
}

TEST(HexDump, DashOnlyWhenMoreBytesFollow) {
    uint8_t data[16];
    std::memset(data, 'A', sizeof(data));
    const struct {
        int length;
        const char* expected;
    } cases[] = {
        {8, "[0000:0000] 41 41 41 41 41 41 41 41                         |AAAAAAAA|"},
        {9, "[0000:0000] 41 41 41 41 41 41 41 41-41                      |AAAAAAAA A|"},
        {16, "[0000:0000] 41 41 41 41 41 41 41 41-41 41 41 41 41 41 41 41 |AAAAAAAA AAAAAAAA|"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = PLX::hexDumpLines(data, c.length, 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.expected) << c.length;
    }
    EXPECT_TRUE(PLX::hexDumpLines(data, 0, 0).empty());
    EXPECT_TRUE(PLX::hexDumpLines(nullptr, 16, 0).empty());
    // The offset wraps in 32 bits like the base offset it is added to.
    EXPECT_EQ(PLX::hexDumpLines(data, 1, 0xFFFFFFFF)[0].substr(0, 12), "[FFFF:FFFF] ");
    PLX::hexDumpToSyslog(data, 16, 0);
}

} // namespace
