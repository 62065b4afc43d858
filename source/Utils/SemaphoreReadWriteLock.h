#pragma once

#include "platform/dispatch/Semaphore.h"

#include <cstdint>

namespace PLX {

// Many readers or one writer, on semaphores: the write semaphore that the first reader takes is released by
// whichever reader leaves last, on whatever thread. Not recursive; a writer may starve while readers overlap.
class SemaphoreReadWriteLock {
public:
    SemaphoreReadWriteLock() = default;
    SemaphoreReadWriteLock(const SemaphoreReadWriteLock&) = delete;
    SemaphoreReadWriteLock& operator=(const SemaphoreReadWriteLock&) = delete;
    ~SemaphoreReadWriteLock() { mCounter = 0; }

    void lockRead();
    bool tryLockRead();
    // Without readers inside it changes nothing.
    void unlockRead();
    void lockWrite() { mSemaphoreWrite.wait(); }
    bool tryLockWrite() { return mSemaphoreWrite.waitFor(std::chrono::nanoseconds(0)); }
    void unlockWrite() { mSemaphoreWrite.signal(); }

    // The number of readers inside, for tests and diagnostics.
    int32_t readers();

private:
    platform::dispatch::Semaphore mSemaphoreRead{1}; // guards mCounter
    platform::dispatch::Semaphore mSemaphoreWrite{1};
    int32_t mCounter = 0;
};

} // namespace PLX
