#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>

namespace platform::codec {

// The bytes a stream carried in the last second, by the pictures' presentation times: what a cap of so many bytes in
// any one second is held against, and what the pictures to come may take so that they stay under it.
class ByteWindow {
public:
    static constexpr int64_t kSpanNs = 1'000'000'000;

    // A picture of `bytes` bytes at `timeNs`; times only rise.
    void add(int64_t timeNs, size_t bytes) {
        mEntries.push_back({timeNs, bytes});
        mTotal += bytes;
    }

    // The bytes of the pictures that a picture at timeNs shares a one-second window with: those after
    // timeNs - 1 s.
    size_t within(int64_t timeNs) {
        while (!mEntries.empty() && mEntries.front().timeNs <= timeNs - kSpanNs) {
            mTotal -= mEntries.front().bytes;
            mEntries.pop_front();
        }
        return mTotal;
    }

    // The most each of the pictures from timeNs on, `perSecond` a second and all of one size, may take so that no
    // window that ends within the next second holds more than `cap`, or from reserveFromNs on more than
    // cap - reserve: the pictures sent so far leave that window one by one as it moves on. Never below 0.
    double steadyShare(int64_t timeNs, double cap, double perSecond, int64_t reserveFromNs = 0, double reserve = 0) {
        within(timeNs);
        const auto count = static_cast<int>(std::max(perSecond, 1.0));
        const double step = static_cast<double>(kSpanNs) / perSecond;
        double share = std::numeric_limits<double>::max();
        double held = static_cast<double>(mTotal);
        auto next = mEntries.begin();
        for (int j = 0; j < count; ++j) {
            // The window that ends with picture j no longer holds what was sent a second or more before it.
            const auto end = static_cast<int64_t>(static_cast<double>(timeNs) + j * step);
            while (next != mEntries.end() && next->timeNs <= end - kSpanNs) {
                held -= static_cast<double>(next->bytes);
                ++next;
            }
            const double limit = reserve > 0 && end >= reserveFromNs ? cap - reserve : cap;
            share = std::min(share, (limit - held) / (j + 1));
        }
        return std::max(share, 0.0);
    }

private:
    struct Entry {
        int64_t timeNs;
        size_t bytes;
    };
    std::deque<Entry> mEntries;
    size_t mTotal = 0;
};

} // namespace platform::codec
