#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace PLX {

// Slows the guessing of log-in codes, per peer address: after kFreeFailures wrong codes from one address, each
// further attempt from it is answered no sooner than a delay after the one before, the delay doubling from
// kFirstDelayMs up to kLastDelayMs (below a sender's request time-out, so that a user who mistyped still hears the
// answer) or a long silence (kForgetAfterMs). Other addresses are not slowed; a right code clears the address's record.
// Attempts that arrive together (over several connections) take their turns one delay apart. Times are uptimeMs
// readings. Thread-safe.
class LogInThrottle {
public:
    static constexpr uint32_t kFreeFailures = 3;
    static constexpr uint32_t kFirstDelayMs = 1000;
    static constexpr uint32_t kLastDelayMs = 8000;
    // Addresses remembered at most; past that the one heard from longest ago is forgotten.
    static constexpr size_t kMaxAddresses = 1024;
    // An address not heard from for this long starts afresh.
    static constexpr uint32_t kForgetAfterMs = 600000;

    // When an attempt from the address that arrives at now may be answered: now, or later once the address has
    // failed often enough. The turn is kept, so the next attempt comes after it.
    uint32_t admit(const std::string& address, uint32_t now);
    // The attempt's outcome: a wrong code counts against the address, a right one clears it.
    void record(const std::string& address, bool accepted, uint32_t now);
    // The delay that follows an address with this many wrong codes.
    static uint32_t delayAfter(uint32_t failures);

private:
    struct Entry {
        uint32_t failures = 0;
        uint32_t lastTurn = 0;
    };

    std::mutex mMutex;
    std::map<std::string, Entry> mEntries;
};

} // namespace PLX
