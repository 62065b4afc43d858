#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace PLX {

// Many readers or one writer. The write lock is held on behalf of all readers while any reader holds the lock and
// is released by whichever thread ends the last read, so it is a lock that any thread may release. A writer may
// starve while reads keep overlapping.
// Lock order: the reader guard, then the write mutex (the first reader takes the write lock under its guard).
class ReadWriteLock {
public:
    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;
    virtual ~ReadWriteLock() = default;

    virtual void lockRead();
    virtual bool tryLockRead();
    // Without a read hold, nothing happens.
    virtual void unlockRead();
    virtual void lockWrite();
    virtual bool tryLockWrite();
    virtual void unlockWrite();

private:
    void takeWriteLock();
    bool tryTakeWriteLock();
    void releaseWriteLock();

    // Guards mReaders; the first reader keeps it while it waits for the write lock, so later readers queue behind.
    std::mutex mGuard;
    // The write lock itself: a flag under its own mutex rather than a mutex, since any thread may release it.
    std::mutex mWriteMutex;
    std::condition_variable mWriteReleased;
    bool mWriteHeld = false;
    int32_t mReaders = 0;
};

} // namespace PLX
