// Media times and the host clock that stamps every picture and sound buffer.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/codec/MediaClock.h"

using platform::codec::MediaClock;
using platform::codec::MediaTime;

namespace {

constexpr int32_t kNs = MediaTime::kNanosecondScale;

TEST(MediaClockTest, HostClockRunsForwardInNanoseconds) {
    const uint64_t before = MediaClock::hostTimeNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t after = MediaClock::hostTimeNs();
    EXPECT_GE(after - before, 20'000'000u);
    const MediaTime stamped = MediaClock::mediaTimeFromHostTime(after);
    EXPECT_EQ(stamped, MediaTime::make(static_cast<int64_t>(after), kNs));
    EXPECT_EQ(MediaClock::hostTimeFromMediaTime(stamped), after);
}

TEST(MediaClockTest, ArithmeticAndConversionAcrossTimescales) {
    struct Case {
        MediaTime result;
        MediaTime expected;
    } cases[] = {
        // A millisecond time stamp of 1500 is 1.5 s in any scale.
        {MediaTime::make(1500, 1000).convertScale(kNs), MediaTime::make(1'500'000'000, kNs)},
        // Sums and differences land in the finer scale.
        {MediaTime::make(1, 1000) + MediaTime::make(500'000, kNs), MediaTime::make(1'500'000, kNs)},
        {MediaTime::make(3, 1) - MediaTime::make(250, 1000), MediaTime::make(2750, 1000)},
        // The idle repeat moves a host-clock time by about half a second.
        {MediaTime::make(10, kNs) + MediaTime::make(499'995'300, kNs), MediaTime::make(499'995'310, kNs)},
        // Rounding to the nearest unit, halves away from zero.
        {MediaTime::make(1, 3).convertScale(10), MediaTime::make(3, 10)},
        {MediaTime::make(2, 3).convertScale(10), MediaTime::make(7, 10)},
        {MediaTime::make(-2, 3).convertScale(10), MediaTime::make(-7, 10)},
        {MediaTime::make(1, 2).convertScale(1), MediaTime::make(1, 1)},
        {MediaTime::make(-1, 2).convertScale(1), MediaTime::make(-1, 1)},
        // No time in, no time out.
        {MediaTime::invalid() + MediaTime::make(1, 1), MediaTime::invalid()},
        {MediaTime::make(1, 1) - MediaTime::invalid(), MediaTime::invalid()},
        {MediaTime::make(1, 0), MediaTime::invalid()},
        {MediaTime::make(1, 1).convertScale(0), MediaTime::invalid()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.result.value << "/" << c.result.timescale;
    }
    EXPECT_DOUBLE_EQ(MediaTime::make(1500, 1000).seconds(), 1.5);
    EXPECT_DOUBLE_EQ(MediaTime::invalid().seconds(), 0.0);
    EXPECT_EQ(MediaClock::hostTimeFromMediaTime(MediaTime::make(1500, 1000)), 1'500'000'000u);
    EXPECT_EQ(MediaClock::hostTimeFromMediaTime(MediaTime::make(-1, 1000)), 0u);
    EXPECT_EQ(MediaClock::hostTimeFromMediaTime(MediaTime::invalid()), 0u);
}

} // namespace
