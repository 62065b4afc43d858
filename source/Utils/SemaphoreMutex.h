#pragma once

#include "platform/dispatch/Semaphore.h"

namespace PLX {

// A mutual-exclusion lock built on a counting mSemaphore: it has no owner, so a lock taken on one thread or queue
// may be released on another. It is not recursive, and every unlock must pair with a lock (an extra unlock lets two
// holders in). Usable with std::lock_guard.
class SemaphoreMutex {
public:
    SemaphoreMutex() = default;
    SemaphoreMutex(const SemaphoreMutex&) = delete;
    SemaphoreMutex& operator=(const SemaphoreMutex&) = delete;

    void lock() { mSemaphore.wait(); }
    // true when the lock was taken; never waits.
    bool tryLock() { return mSemaphore.waitFor(std::chrono::nanoseconds(0)); }
    void unlock() { mSemaphore.signal(); }

private:
    platform::dispatch::Semaphore mSemaphore{1};
};

} // namespace PLX
