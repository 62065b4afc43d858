#include "source/Utils/SemaphoreReadWriteLock.h"

namespace PLX {

namespace {
constexpr std::chrono::nanoseconds kNoWait{0};
}

void SemaphoreReadWriteLock::lockRead() {
    mSemaphoreRead.wait();
    if (mCounter++ == 0) {
        // Held while waiting, so that later readers queue behind the first.
        mSemaphoreWrite.wait();
    }
    mSemaphoreRead.signal();
}

bool SemaphoreReadWriteLock::tryLockRead() {
    if (!mSemaphoreRead.waitFor(kNoWait)) {
        return false;
    }
    if (mCounter++ > 0 || mSemaphoreWrite.waitFor(kNoWait)) {
        mSemaphoreRead.signal();
        return true;
    }
    mCounter = 0;
    mSemaphoreRead.signal();
    return false;
}

void SemaphoreReadWriteLock::unlockRead() {
    mSemaphoreRead.wait();
    if (mCounter > 0 && --mCounter == 0) {
        mSemaphoreWrite.signal();
    }
    mSemaphoreRead.signal();
}

int32_t SemaphoreReadWriteLock::readers() {
    mSemaphoreRead.wait();
    const int32_t readers = mCounter;
    mSemaphoreRead.signal();
    return readers;
}

} // namespace PLX
