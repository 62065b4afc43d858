#include "source/Utils/ByteOrder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

TEST(ByteOrder, UnalignedReadsInHostOrder) {
    const uint8_t bytes[] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x90, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(PLX::readUInt32(bytes + 1), 0x12345678u);
    EXPECT_EQ(PLX::readUInt16(bytes + 5), 0xCDEFu);
    EXPECT_EQ(PLX::readPointer(bytes + 1), 0x90ABCDEF12345678ull);
    EXPECT_EQ(PLX::readFloat(bytes + 9), 1.0f);
}

TEST(ByteOrder, Conversions) {
    static_assert(PLX::isLittleEndianHost() && !PLX::isBigEndianHost());
    EXPECT_EQ(PLX::hostToBigEndian(int16_t{0x0080}), int16_t{-32768});
    EXPECT_EQ(PLX::hostToBigEndian(uint16_t{0x0080}), uint16_t{32768});
    EXPECT_EQ(PLX::hostToBigEndian(int32_t{0x000000FF}), int32_t{-16777216});
    EXPECT_EQ(PLX::hostToBigEndian(uint64_t{0x0102030405060708}), uint64_t{0x0807060504030201});
    EXPECT_EQ(PLX::bigEndianToHost(int64_t{0x0100000000000000}), int64_t{1});
    // The system's own conversions agree.
    EXPECT_EQ(PLX::hostToNetwork(uint32_t{0xC0000201}), htonl(0xC0000201));
    EXPECT_EQ(PLX::networkToHost(uint16_t{0x3412}), ntohs(0x3412));
    EXPECT_EQ(PLX::hostToLittleEndian(uint32_t{0xC0000201}), 0xC0000201u);
    EXPECT_EQ(PLX::hostToLittleEndian(int16_t{-2}), int16_t{-2});

    const float f = 3.14159f;
    const float swapped = PLX::hostToBigEndian(f);
    EXPECT_EQ(std::bit_cast<uint32_t>(swapped), __builtin_bswap32(std::bit_cast<uint32_t>(f)));
    EXPECT_EQ(std::bit_cast<uint32_t>(PLX::bigEndianToHost(swapped)), std::bit_cast<uint32_t>(f));
    const double d = -2.5e300;
    EXPECT_EQ(std::bit_cast<uint64_t>(PLX::networkToHost(PLX::hostToNetwork(d))), std::bit_cast<uint64_t>(d));
}

} // namespace
