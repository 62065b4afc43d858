#include "source/Utils/ReadWriteLock.h"

namespace PLX {

void ReadWriteLock::lockRead() {
    std::lock_guard<std::mutex> guard(mGuard);
    if (mReaders++ == 0) {
        takeWriteLock();
    }
}

bool ReadWriteLock::tryLockRead() {
    std::unique_lock<std::mutex> guard(mGuard, std::try_to_lock);
    if (!guard.owns_lock()) {
        return false;
    }
    if (mReaders++ == 0 && !tryTakeWriteLock()) {
        mReaders = 0;
        return false;
    }
    return true;
}

void ReadWriteLock::unlockRead() {
    std::lock_guard<std::mutex> guard(mGuard);
    if (mReaders > 0 && --mReaders == 0) {
        releaseWriteLock();
    }
}

void ReadWriteLock::lockWrite() {
    takeWriteLock();
}

bool ReadWriteLock::tryLockWrite() {
    return tryTakeWriteLock();
}

void ReadWriteLock::unlockWrite() {
    releaseWriteLock();
}

void ReadWriteLock::takeWriteLock() {
    std::unique_lock<std::mutex> lock(mWriteMutex);
    mWriteReleased.wait(lock, [this] { return !mWriteHeld; });
    mWriteHeld = true;
}

bool ReadWriteLock::tryTakeWriteLock() {
    std::lock_guard<std::mutex> lock(mWriteMutex);
    if (mWriteHeld) {
        return false;
    }
    mWriteHeld = true;
    return true;
}

void ReadWriteLock::releaseWriteLock() {
    {
        std::lock_guard<std::mutex> lock(mWriteMutex);
        mWriteHeld = false;
    }
    mWriteReleased.notify_one();
}

} // namespace PLX
