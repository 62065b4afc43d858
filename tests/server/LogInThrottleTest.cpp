#include "source/server/LogInThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using PLX::LogInThrottle;

// One guessing address against a fixed clock: every wrong code is answered at its turn, and the turns move apart
// as the wrong codes add up, to the cap. Another address, and the guesser after a right code, are answered at once.
TEST(LogInThrottle, WrongCodesFromOneAddressAreAnsweredLaterAndLater) {
    LogInThrottle throttle;
    const uint32_t start = 0xFFFFF000; // the uptime counter wraps during the run
    uint32_t now = start;
    uint32_t previousGap = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const uint32_t turn = throttle.admit("192.0.2.7", now);
        const uint32_t gap = turn - now;
        if (attempt < static_cast<int>(LogInThrottle::kFreeFailures)) {
            EXPECT_EQ(gap, 0u) << attempt;
        } else {
            EXPECT_GT(gap, 0u) << attempt;
            EXPECT_GE(gap, previousGap) << attempt;
            EXPECT_LE(gap, LogInThrottle::kLastDelayMs) << attempt;
        }
        previousGap = gap;
        throttle.record("192.0.2.7", false, now);
        now = turn; // the guesser sends its next code as soon as it hears the answer
        EXPECT_EQ(throttle.admit("198.51.100.1", now), now) << "another address is never slowed";
    }
    EXPECT_EQ(previousGap, LogInThrottle::kLastDelayMs);

    // The right code waits its turn like any other, then clears the address.
    const uint32_t turn = throttle.admit("192.0.2.7", now);
    EXPECT_EQ(turn - now, LogInThrottle::kLastDelayMs);
    throttle.record("192.0.2.7", true, turn);
    EXPECT_EQ(throttle.admit("192.0.2.7", turn), turn);
}

// Attempts that arrive together over several connections take turns one delay apart instead of all at once.
TEST(LogInThrottle, AttemptsArrivingTogetherTakeSeparateTurns) {
    LogInThrottle throttle;
    for (uint32_t i = 0; i < LogInThrottle::kFreeFailures + 2; ++i) {
        throttle.record("192.0.2.7", false, 0);
    }
    const uint32_t delay = LogInThrottle::delayAfter(LogInThrottle::kFreeFailures + 2);
    const uint32_t first = throttle.admit("192.0.2.7", 100);
    const uint32_t second = throttle.admit("192.0.2.7", 100);
    const uint32_t third = throttle.admit("192.0.2.7", 100);
    EXPECT_EQ(second - first, delay);
    EXPECT_EQ(third - second, delay);
}

TEST(LogInThrottle, ForgetsQuietAddressesAndKeepsItsTableBounded) {
    LogInThrottle throttle;
    for (uint32_t i = 0; i < 10; ++i) {
        throttle.record("192.0.2.7", false, 0);
    }
    EXPECT_GT(throttle.admit("192.0.2.7", 0), 0u);
    const uint32_t later = 2 * LogInThrottle::kForgetAfterMs;
    EXPECT_EQ(throttle.admit("192.0.2.7", later), later);

    // A flood of addresses pushes out the oldest, not the newest.
    for (size_t i = 0; i < LogInThrottle::kMaxAddresses + 10; ++i) {
        const std::string address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        for (uint32_t n = 0; n < 10; ++n) {
            throttle.record(address, false, static_cast<uint32_t>(i));
        }
    }
    const uint32_t now = static_cast<uint32_t>(LogInThrottle::kMaxAddresses + 10);
    EXPECT_EQ(throttle.admit("10.0.0.0", now), now);
    const std::string newest = "10.0." + std::to_string((LogInThrottle::kMaxAddresses + 9) / 256) + "." +
                               std::to_string((LogInThrottle::kMaxAddresses + 9) % 256);
    EXPECT_GT(throttle.admit(newest, now), now);
}

} // namespace
