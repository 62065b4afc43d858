// test-labels: unit
// The byte window the encoder holds its cap against: after random pictures (a key frame among them), pictures of the
// share it gives, one every 1/30 s, keep every one-second window under the cap, a little more would not, and a
// reserve from a time on is left free in the windows that end from then.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/codec/ByteWindow.h"

using platform::codec::ByteWindow;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr double kRate = 30;
constexpr int64_t kStep = static_cast<int64_t>(kSecond / kRate);

struct Sent {
    int64_t time;
    double bytes;
};

// The fullest window that ends with a picture at or after `from`, holding what is listed.
double fullestFrom(const std::vector<Sent>& sent, int64_t from, int64_t reserveFrom, double reserve) {
    double worst = 0;
    for (const Sent& end : sent) {
        if (end.time < from) {
            continue;
        }
        double held = 0;
        for (const Sent& s : sent) {
            held += s.time > end.time - kSecond && s.time <= end.time ? s.bytes : 0;
        }
        worst = std::max(worst, held + (end.time >= reserveFrom ? reserve : 0));
    }
    return worst;
}

TEST(ByteWindowTest, PicturesOfTheShareKeepEveryWindowUnderTheCapAndNoMoreWould) {
    constexpr double kCap = 100'000;
    std::mt19937 random(7);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        ByteWindow window;
        std::vector<Sent> sent;
        int64_t time = kSecond;
        const int before = 10 + static_cast<int>(random() % 40);
        for (int i = 0; i < before; ++i, time += kStep) {
            // Pictures small and large and a key frame of a third of the cap: a second of them stays under the cap.
            const double bytes = i == before / 2 ? kCap / 3 : static_cast<double>(random() % 1500);
            window.add(time, static_cast<size_t>(bytes));
            sent.push_back({time, bytes});
        }
        const bool reserving = run % 2 == 1;
        // Between two pictures, so that the step of a thirtieth of a second, rounded, cannot put one on either side.
        const int64_t reserveFrom = time + kSecond / 2 + kStep / 2;
        const double reserve = reserving ? kCap / 4 : 0;
        const double share = window.steadyShare(time, kCap, kRate, reserveFrom, reserve);
        ASSERT_GE(share, 0);

        auto fullestWith = [&](double each) {
            std::vector<Sent> all = sent;
            for (int j = 0; j < static_cast<int>(kRate); ++j) {
                all.push_back({time + j * kStep, each});
            }
            return fullestFrom(all, time, reserveFrom, reserve);
        };
        EXPECT_LE(fullestWith(share), kCap * 1.0001);
        if (share > 0) {
            EXPECT_GT(fullestWith(share * 1.02 + 1), kCap) << "a larger share would still fit";
        }
    }
}

} // namespace
