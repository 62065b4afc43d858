// The display stream's pacing, on made-up change times: a change is taken the moment it comes while the pictures
// before left room, whenever a drawing starts and however it wavers; a screen that changes faster is taken once a
// period, and no stretch of time holds more than the burst above the average.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/graphics/FramePacer.h"

using platform::FramePacer;

namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kPeriod = 33 * kMs; // the display stream's minimum frame time
constexpr uint32_t kBurst = 2;
constexpr uint64_t kSpacing = kPeriod / 4;

// A capture fed with changes at the given times: each is taken as soon as the pacer lets it (a change that comes
// while an earlier one waits is taken with it). The times the pictures were taken.
std::vector<uint64_t> takeChanges(FramePacer& pacer, const std::vector<uint64_t>& changes) {
    std::vector<uint64_t> taken;
    for (const uint64_t change : changes) {
        if (!taken.empty() && taken.back() >= change) {
            continue; // shown in the picture taken last
        }
        const uint64_t at = std::max(change, pacer.dueAt());
        pacer.took(at);
        taken.push_back(at);
    }
    return taken;
}

// Over every stretch between two pictures, the pictures in it number at most the burst above the average.
void expectUnderTheCap(const std::vector<uint64_t>& taken) {
    for (size_t first = 0; first < taken.size(); ++first) {
        for (size_t last = first + 1; last < taken.size(); ++last) {
            const uint64_t stretch = taken[last] - taken[first];
            ASSERT_LE((last - first + 1) * kPeriod, kBurst * kPeriod + stretch) << "pictures " << first << ".." << last;
        }
        if (first > 0) {
            ASSERT_GE(taken[first] - taken[first - 1], kSpacing);
        }
    }
}

TEST(FramePacerTest, ADrawingAtThirtyASecondIsTakenAsItDrawsWhateverItsPhaseAndWavering) {
    struct Case {
        const char* name;
        uint64_t start;    // when the drawing starts, against a capture that took its last picture at 0
        uint64_t wavering; // each drawing comes up to this much early or late, at random
    } cases[] = {
        {"in phase, even", 0, 0},
        {"a millisecond after the last picture", kMs, 0},
        {"half a period late, wavering 3 ms", 17 * kMs, 3 * kMs},
        {"wavering 6 ms", 5 * kMs, 6 * kMs},
        {"just before the next period, wavering 2 ms", 32 * kMs, 2 * kMs},
    };
    std::mt19937_64 random(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer(kPeriod, kBurst, kSpacing);
        pacer.took(0);
        std::vector<uint64_t> draws;
        for (uint64_t n = 0; n < 300; ++n) {
            const uint64_t wave =
                c.wavering == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, 2 * c.wavering)(random);
            draws.push_back(kPeriod + c.start + n * 1'000'000'000 / 30 + wave);
        }
        const std::vector<uint64_t> taken = takeChanges(pacer, draws);
        ASSERT_EQ(taken.size(), draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            ASSERT_EQ(taken[i], draws[i]) << "drawing " << i << " waited";
        }
        expectUnderTheCap(taken);
    }
}

TEST(FramePacerTest, AFasterScreenIsTakenOnceAPeriodAfterTheBurst) {
    FramePacer pacer(kPeriod, kBurst, kSpacing);
    std::vector<uint64_t> changes;
    for (uint64_t at = 10 * kMs; at < 2'000 * kMs; at += kMs) {
        changes.push_back(at);
    }
    const std::vector<uint64_t> taken = takeChanges(pacer, changes);
    // The first at once, the second a spacing later (the burst), then one a period.
    ASSERT_GT(taken.size(), 10u);
    EXPECT_EQ(taken[0], 10 * kMs);
    EXPECT_EQ(taken[1] - taken[0], kSpacing);
    for (size_t i = 3; i < taken.size(); ++i) {
        EXPECT_LE(taken[i] - taken[i - 1], kPeriod + kMs);
    }
    EXPECT_LE(taken.size(), kBurst + (taken.back() - taken.front()) / kPeriod + 1);
    expectUnderTheCap(taken);
}

TEST(FramePacerTest, NoStretchOfTimeHoldsMoreThanTheBurstAboveTheAverage) {
    // Changes at random times, bunched and sparse, and pictures a consumer asked for at any moment.
    std::mt19937_64 random(33);
    FramePacer pacer(kPeriod, kBurst, kSpacing);
    std::vector<uint64_t> changes;
    uint64_t at = 0;
    for (int i = 0; i < 2000; ++i) {
        at += std::uniform_int_distribution<uint64_t>(0, i % 200 < 100 ? 3 * kMs : 90 * kMs)(random);
        changes.push_back(at);
    }
    expectUnderTheCap(takeChanges(pacer, changes));
}

TEST(FramePacerTest, ABurstOfOneKeepsEveryTwoPicturesAPeriodApart) {
    FramePacer pacer(kPeriod, 1, kSpacing);
    std::vector<uint64_t> changes;
    for (uint64_t at = 0; at < 1'000 * kMs; at += 7 * kMs) {
        changes.push_back(at);
    }
    const std::vector<uint64_t> taken = takeChanges(pacer, changes);
    ASSERT_GT(taken.size(), 10u);
    for (size_t i = 1; i < taken.size(); ++i) {
        EXPECT_GE(taken[i] - taken[i - 1], kPeriod);
    }
}

TEST(FramePacerTest, AStillScreenFillsTheBucketAndAResetEmptiesTheWait) {
    FramePacer pacer(kPeriod, kBurst, kSpacing);
    EXPECT_TRUE(pacer.mayTakeAt(0));
    pacer.took(100 * kMs);
    pacer.took(100 * kMs + kSpacing);
    // Both tokens spent: the next comes a period after the first.
    EXPECT_EQ(pacer.dueAt(), 100 * kMs + kPeriod);
    EXPECT_FALSE(pacer.mayTakeAt(100 * kMs + kPeriod - 1));
    // A second of stillness refills the bucket, but never beyond the burst.
    pacer.took(2'000 * kMs);
    EXPECT_EQ(pacer.dueAt(), 2'000 * kMs + kSpacing);
    pacer.took(2'000 * kMs + kSpacing);
    EXPECT_EQ(pacer.dueAt(), 2'000 * kMs + kPeriod);
    // A reset (a new display size) lets the next picture through at once.
    pacer.reset();
    EXPECT_TRUE(pacer.mayTakeAt(2'000 * kMs + kSpacing + 1));
}

} // namespace
