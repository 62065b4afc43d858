#include "source/Utils/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(Random, NothingWrittenForNoCount) {
    std::array<uint8_t, 8> buffer;
    buffer.fill(0xA5);
    PLX::randomBytes(buffer.data(), 0);
    PLX::randomBytes(buffer.data(), -3);
    PLX::randomBytes(nullptr, 8);
    for (uint8_t byte : buffer) {
        EXPECT_EQ(byte, 0xA5);
    }
}

TEST(Random, ExactlyTheCountIsFilled) {
    std::array<uint8_t, 64> buffer;
    buffer.fill(0);
    PLX::randomBytes(buffer.data() + 8, 48);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(buffer[i], 0) << i;
        EXPECT_EQ(buffer[56 + i], 0) << 56 + i;
    }
}

TEST(Random, CallsAreIndependentAndCoverEveryByteValue) {
    std::array<uint8_t, 32> first;
    std::array<uint8_t, 32> second;
    PLX::randomBytes(first.data(), 32);
    PLX::randomBytes(second.data(), 32);
    EXPECT_NE(first, second);

    // 64 KiB drawn in nonce-sized calls: every byte value shows up (each is expected 256 times).
    std::vector<uint8_t> many(65536);
    for (std::size_t i = 0; i < many.size(); i += 8) {
        PLX::randomBytes(many.data() + i, 8);
    }
    std::array<int, 256> seen{};
    for (uint8_t byte : many) {
        ++seen[byte];
    }
    for (int value = 0; value < 256; ++value) {
        EXPECT_GT(seen[value], 0) << value;
    }
}

} // namespace
