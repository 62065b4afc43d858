#include "platform/codec/MediaClock.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace platform::codec {

namespace {

// value × to / from, rounded to nearest with halves away from zero; saturates at the int64 limits.
int64_t rescale(int64_t value, int32_t from, int32_t to) {
    if (from == to) {
        return value;
    }
    const __int128 scaled = static_cast<__int128>(value) * to;
    const __int128 half = from / 2;
    const __int128 rounded = scaled >= 0 ? (scaled + half) / from : (scaled - half) / from;
    const __int128 lowest = std::numeric_limits<int64_t>::min();
    const __int128 highest = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::clamp(rounded, lowest, highest));
}

template <typename Combine> MediaTime combine(const MediaTime& a, const MediaTime& b, Combine operation) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    const int32_t timescale = std::max(a.timescale, b.timescale);
    MediaTime result = MediaTime::make(
        operation(rescale(a.value, a.timescale, timescale), rescale(b.value, b.timescale, timescale)), timescale);
    result.epoch = a.epoch;
    return result;
}

} // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale) {
    if (timescale < 1) {
        return invalid();
    }
    return MediaTime{value, timescale, kFlagValid, 0};
}

double MediaTime::seconds() const {
    return isValid() ? static_cast<double>(value) / timescale : 0.0;
}

MediaTime MediaTime::convertScale(int32_t newTimescale) const {
    if (!isValid() || newTimescale < 1) {
        return invalid();
    }
    MediaTime converted = make(rescale(value, timescale, newTimescale), newTimescale);
    converted.epoch = epoch;
    return converted;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    return combine(a, b, [](int64_t x, int64_t y) { return static_cast<int64_t>(static_cast<uint64_t>(x) + y); });
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    return combine(a, b, [](int64_t x, int64_t y) { return static_cast<int64_t>(static_cast<uint64_t>(x) - y); });
}

uint64_t MediaClock::hostTimeNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec);
}

MediaTime MediaClock::mediaTimeFromHostTime(uint64_t hostTimeNs) {
    return MediaTime::make(static_cast<int64_t>(hostTimeNs), MediaTime::kNanosecondScale);
}

uint64_t MediaClock::hostTimeFromMediaTime(const MediaTime& time) {
    if (!time.isValid() || time.value < 0) {
        return 0;
    }
    return static_cast<uint64_t>(rescale(time.value, time.timescale, MediaTime::kNanosecondScale));
}

} // namespace platform::codec
