#include "source/server/LogInThrottle.h"

#include <algorithm>

namespace PLX {

namespace {

// Whether uptime reading a comes after b, across the 32-bit wrap.
bool later(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}

} // namespace

uint32_t LogInThrottle::delayAfter(uint32_t failures) {
    if (failures < kFreeFailures) {
        return 0;
    }
    const uint32_t doublings = std::min<uint32_t>(failures - kFreeFailures, 16);
    return std::min(kFirstDelayMs << doublings, kLastDelayMs);
}

uint32_t LogInThrottle::admit(const std::string& address, uint32_t now) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mEntries.find(address);
    if (found == mEntries.end()) {
        return now;
    }
    Entry& entry = found->second;
    if (later(now, entry.lastTurn + kForgetAfterMs)) {
        mEntries.erase(found);
        return now;
    }
    const uint32_t delay = delayAfter(entry.failures);
    uint32_t turn = now;
    if (delay != 0 && later(entry.lastTurn + delay, now)) {
        turn = entry.lastTurn + delay;
    }
    entry.lastTurn = turn;
    return turn;
}

void LogInThrottle::record(const std::string& address, bool accepted, uint32_t now) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (accepted) {
        mEntries.erase(address);
        return;
    }
    auto found = mEntries.find(address);
    if (found == mEntries.end()) {
        if (mEntries.size() >= kMaxAddresses) {
            const auto oldest = std::min_element(mEntries.begin(), mEntries.end(), [](const auto& a, const auto& b) {
                return later(b.second.lastTurn, a.second.lastTurn);
            });
            mEntries.erase(oldest);
        }
        found = mEntries.emplace(address, Entry{0, now}).first;
    }
    ++found->second.failures;
}

} // namespace PLX
