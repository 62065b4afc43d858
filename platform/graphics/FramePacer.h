#pragma once

#include <algorithm>
#include <cstdint>

namespace platform {

// When a capture may take its next picture: as soon as the screen changes, while on average no more than one
// picture is taken per `period`. A token bucket: one token comes every period, at most `burst` wait, and each
// picture takes one; two pictures are at least `spacing` apart. Changes that come as fast as the period, but not
// evenly (a program that draws 30 times a second with a few milliseconds of jitter, or starts at any moment
// against the capture's rhythm), are each taken the moment they are reported; a screen that changes faster than
// the period is taken once a period. Over any stretch of time t at most burst + t / period pictures are taken.
//
// Times are host-clock nanoseconds from one clock that never goes back. Not for use by two threads at once.
class FramePacer {
public:
    FramePacer(uint64_t period, uint32_t burst, uint64_t spacing)
        : mPeriod(period), mCapacity(period * std::max<uint32_t>(burst, 1)), mSpacing(std::min(spacing, period)) {}

    // A full bucket: the next picture may be taken at once, and `burst` of them in quick succession.
    void reset() { mFull = true; }

    // The earliest time the next picture may be taken.
    uint64_t dueAt() const {
        if (mFull) {
            return 0;
        }
        // Tokens, counted in nanoseconds of the period, stood at mCredit when the last picture was taken.
        const uint64_t tokenAt = mCredit >= mPeriod ? mLast : mLast + (mPeriod - mCredit);
        return std::max(tokenAt, mLast + mSpacing);
    }

    bool mayTakeAt(uint64_t now) const { return now >= dueAt(); }

    // A picture was taken at `now` (whether or not it was due: a picture a consumer asked for still counts).
    void took(uint64_t now) {
        uint64_t credit = mCapacity;
        if (!mFull) {
            const uint64_t elapsed = now > mLast ? now - mLast : 0;
            credit = std::min(mCapacity, mCredit + std::min(elapsed, mCapacity));
        }
        mFull = false;
        mCredit = credit >= mPeriod ? credit - mPeriod : 0;
        mLast = now;
    }

private:
    uint64_t mPeriod;
    uint64_t mCapacity;
    uint64_t mSpacing;
    bool mFull = true;
    // Tokens left (in nanoseconds of the period) just after the last picture, and when it was taken.
    uint64_t mCredit = 0;
    uint64_t mLast = 0;
};

} // namespace platform
