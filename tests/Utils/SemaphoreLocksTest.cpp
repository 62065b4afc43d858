#include "source/Utils/SemaphoreCond.h"
#include "source/Utils/SemaphoreMutex.h"
#include "source/Utils/SemaphoreReadWriteLock.h"

#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int64_t kOneSecondNs = 1000000000;

TEST(SemaphoreMutex, ExcludesAndMayBeUnlockedByAnotherThread) {
    PLX::SemaphoreMutex mutex;
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_FALSE(mutex.tryLock()); // held: refused at once
    // The holder's work is handed to another thread, which releases the lock.
    std::thread([&] { mutex.unlock(); }).join();
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                std::lock_guard<PLX::SemaphoreMutex> lock(mutex);
                ++counter;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 4000);
}

TEST(SemaphoreCond, SignalsAreCountedAndCarryAResult) {
    PLX::SemaphoreCond cond;
    cond.signal();
    const auto start = Clock::now();
    EXPECT_EQ(cond.waitFor(kOneSecondNs), PLX::eErrorCodeSuccess); // pending: at once
    EXPECT_LT(Clock::now() - start, 900ms);

    const auto before = Clock::now();
    EXPECT_EQ(cond.waitFor(100000000), PLX::eErrorCodeTimeout);
    EXPECT_GE(Clock::now() - before, 100ms);

    // Signalled from a dispatch queue with a result left for the waiter.
    platform::dispatch::Queue::global().async([&] {
        cond.setResult(-987);
        cond.signal();
    });
    cond.wait();
    EXPECT_EQ(cond.result(), -987);

    cond.signal();
    cond.signal();
    EXPECT_EQ(cond.waitFor(0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(cond.waitFor(0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(cond.waitFor(0), PLX::eErrorCodeTimeout);
}

TEST(SemaphoreReadWriteLock, ReadersShareWritersExclude) {
    PLX::SemaphoreReadWriteLock lock;
    lock.lockRead();
    lock.lockRead();
    EXPECT_EQ(lock.readers(), 2);
    EXPECT_FALSE(lock.tryLockWrite());
    EXPECT_TRUE(lock.tryLockRead()); // another reader inside: yes
    EXPECT_EQ(lock.readers(), 3);
    lock.unlockRead();
    lock.unlockRead();
    EXPECT_FALSE(lock.tryLockWrite());
    // The last reader leaves on another thread and frees the write lock from there.
    std::thread([&] { lock.unlockRead(); }).join();
    EXPECT_TRUE(lock.tryLockWrite());

    EXPECT_FALSE(lock.tryLockRead()); // a writer holds it
    EXPECT_EQ(lock.readers(), 0);
    lock.unlockWrite();

    lock.unlockRead(); // without readers: nothing changes
    EXPECT_EQ(lock.readers(), 0);
    EXPECT_TRUE(lock.tryLockWrite());
    lock.unlockWrite();
}

TEST(SemaphoreReadWriteLock, AWriterWaitsForTheReaders) {
    PLX::SemaphoreReadWriteLock lock;
    lock.lockRead();
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        lock.lockWrite();
        writing = true;
        lock.unlockWrite();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(writing);
    lock.unlockRead();
    writer.join();
    EXPECT_TRUE(writing);
}

} // namespace
