#pragma once

#include <cstdint>

namespace PLX {

// One log line that someone outside can set off at will, as often as they like: a flood of discovery datagrams, a
// receiver that stops reading. Written every time, it would roll the log files over and wipe the history before
// it. Through a limit (Logger::logWarningLimited, Logger::logLimited) the first line of an interval is written and
// its repeats within the interval are only counted; once the interval is over, one line carries the count and the
// last repeat's text:
//     "<text of the last repeat> [REPEATED <n> MORE TIMES WITHIN <interval> MS]"
// It is written with the next repeat, with the next line of any kind the log writes, or when the log closes, so
// no count is lost. Each call site keeps one limit for the life of the process (a static); the logger keeps a list
// of them, and their state is guarded by the logger's mutex.
class LogRateLimit {
public:
    static constexpr uint32_t kDefaultIntervalMs = 60000;
    // The text of the last held-back repeat is kept up to this many bytes, cut at a character boundary.
    static constexpr int kHeldTextSize = 512;

    explicit LogRateLimit(uint32_t intervalMs = kDefaultIntervalMs);
    ~LogRateLimit();
    LogRateLimit(const LogRateLimit&) = delete;
    LogRateLimit& operator=(const LogRateLimit&) = delete;

    uint32_t intervalMs() const { return mIntervalMs; }

private:
    friend class Logger;

    const uint32_t mIntervalMs;
    // Guarded by the logger's mutex.
    bool mOpen = false; // an interval has begun and its line was written
    uint32_t mStart = 0;
    uint32_t mHeld = 0;
    const char* mLetter = "";
    const char* mCategory = "";
    char mLast[kHeldTextSize] = {};
    LogRateLimit* mNext = nullptr;
};

} // namespace PLX
