#include "source/Utils/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

namespace {

TEST(Clock, ElapsedTimeAcrossTheWrap) {
    const uint32_t before = 0xFFFFFFFFu - 255u; // 256 below 2^32
    const uint32_t after = 256u;
    EXPECT_EQ(static_cast<uint32_t>(after - before), 512u);
}

TEST(Clock, UptimeIsMonotonicAndCountsMilliseconds) {
    const uint32_t a = PLX::uptimeMs();
    const int64_t us = PLX::uptimeUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t b = PLX::uptimeMs();
    EXPECT_GE(static_cast<uint32_t>(b - a), 20u);
    EXPECT_GE(PLX::uptimeUs(), us + 20000);
    EXPECT_GE(PLX::uptimeNs(), PLX::uptimeUs() * 1000 - 1000000);
}

TEST(Clock, TestOffsetMovesUptimeOnly) {
    const uint32_t before = PLX::uptimeMs();
    const int64_t wallBefore = PLX::currentTimeMs();
    PLX::advanceUptimeMs(30000);
    const uint32_t after = PLX::uptimeMs();
    PLX::resetUptimeOffset();
    EXPECT_GE(static_cast<uint32_t>(after - before), 30000u);
    EXPECT_LT(static_cast<uint32_t>(after - before), 31000u);
    EXPECT_LT(PLX::currentTimeMs() - wallBefore, 1000);
}

TEST(Clock, WallClockMatchesTheSystem) {
    const int64_t ms = PLX::currentTimeMs();
    const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(std::llabs(ms / 1000 - seconds), 1);
    EXPECT_LE(std::llabs(PLX::currentTimeUs() / 1000 - ms), 1000);
    EXPECT_LE(std::llabs(PLX::currentTimeNs() / 1000000 - ms), 1000);
}

TEST(Clock, DateTexts) {
    EXPECT_TRUE(std::regex_match(PLX::dateString(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_TRUE(std::regex_match(PLX::localTimeString(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \S+)")));
    EXPECT_TRUE(std::regex_match(PLX::utcTimeString(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (UTC|GMT))")));
}

} // namespace
