#include "source/Utils/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace PLX {

namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point programStart() {
    static const SteadyClock::time_point start = SteadyClock::now();
    return start;
}

// Taken during static initialisation, so the clock counts from program start rather than from its first reader.
const SteadyClock::time_point kStartAtLoad = programStart();

std::atomic<int64_t> gOffsetNs{0};

int64_t sinceStartNs() {
    const auto elapsed = SteadyClock::now() - programStart();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() +
           gOffsetNs.load(std::memory_order_relaxed);
}

int64_t systemNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string formatTime(const char* format, bool utc) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (utc) {
        gmtime_r(&now, &parts);
    } else {
        localtime_r(&now, &parts);
    }
    char buffer[64] = {};
    std::strftime(buffer, sizeof(buffer), format, &parts);
    return buffer;
}

} // namespace

uint32_t uptimeMs() {
    return static_cast<uint32_t>(static_cast<uint64_t>(sinceStartNs() / 1000000));
}

int64_t uptimeUs() {
    return sinceStartNs() / 1000;
}

int64_t uptimeNs() {
    return sinceStartNs();
}

int64_t currentTimeMs() {
    return systemNowUs() / 1000;
}

int64_t currentTimeUs() {
    return systemNowUs();
}

int64_t currentTimeNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string dateString() {
    return formatTime("%F", false);
}

std::string localTimeString() {
    return formatTime("%F %T %Z", false);
}

std::string utcTimeString() {
    return formatTime("%F %T %Z", true);
}

void advanceUptimeMs(int64_t milliseconds) {
    gOffsetNs.fetch_add(milliseconds * 1000000, std::memory_order_relaxed);
}

void resetUptimeOffset() {
    gOffsetNs.store(0, std::memory_order_relaxed);
}

} // namespace PLX
