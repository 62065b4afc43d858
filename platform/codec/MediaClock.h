#pragma once

#include <cstdint>

namespace platform::codec {

// An instant or a span on a media timeline: value / timescale seconds. Capture, encoders and decoders hand one
// along with every picture and sound buffer. A time without the valid flag means "no time" (a duration nobody
// knows); arithmetic with it gives it back.
struct MediaTime {
    static constexpr uint32_t kFlagValid = 1;
    static constexpr int32_t kNanosecondScale = 1'000'000'000;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    // A valid time, or the invalid time for a timescale below 1.
    static MediaTime make(int64_t value, int32_t timescale);
    static MediaTime invalid() { return {}; }

    bool isValid() const { return (flags & kFlagValid) != 0 && timescale > 0; }
    // 0 for the invalid time.
    double seconds() const;
    // The same time counted in another timescale, rounded to the nearest unit (halves away from zero); the
    // invalid time for an invalid time or timescale.
    MediaTime convertScale(int32_t newTimescale) const;

    // Sums and differences are counted in the finer of the two timescales.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

// The host clock that every presentation time of the media road is taken from: the monotonic clock in
// nanoseconds, so picture and sound times compare, and a change of the wall clock moves nothing.
class MediaClock {
public:
    // Nanoseconds on the monotonic clock.
    static uint64_t hostTimeNs();
    // A host-clock reading as a media time (nanosecond timescale).
    static MediaTime mediaTimeFromHostTime(uint64_t hostTimeNs);
    // A media time as host-clock nanoseconds; 0 for an invalid or negative time.
    static uint64_t hostTimeFromMediaTime(const MediaTime& time);
};

} // namespace platform::codec
