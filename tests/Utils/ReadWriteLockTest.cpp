#include "source/Utils/ReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Gives a started thread time to block. Only makes the intended interleaving likely; the assertions hold whatever
// the interleaving.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(ReadWriteLock, EdgeCases) {
    {
        SCOPED_TRACE("unlockRead without a hold changes nothing");
        PLX::ReadWriteLock lock;
        lock.unlockRead();
        EXPECT_TRUE(lock.tryLockWrite());
        lock.unlockRead(); // still no reader: must not release the writer's lock
        EXPECT_FALSE(lock.tryLockRead());
        lock.unlockWrite();
    }
    {
        SCOPED_TRACE("the last of two reads releases the write lock");
        PLX::ReadWriteLock lock;
        lock.lockRead();
        lock.lockRead();
        EXPECT_FALSE(lock.tryLockWrite());
        lock.unlockRead();
        EXPECT_FALSE(lock.tryLockWrite());
        lock.unlockRead();
        EXPECT_TRUE(lock.tryLockWrite());
        lock.unlockWrite();
    }
    {
        SCOPED_TRACE("tryLockRead shares with readers and fails under a writer, leaving the count at 0");
        PLX::ReadWriteLock lock;
        EXPECT_TRUE(lock.tryLockRead());
        EXPECT_TRUE(lock.tryLockRead());
        lock.unlockRead();
        lock.unlockRead();
        lock.lockWrite();
        EXPECT_FALSE(lock.tryLockRead());
        lock.unlockWrite();
        // Had the failed try left a reader counted, this read would not be the first and its unlock not the last.
        lock.lockRead();
        lock.unlockRead();
        EXPECT_TRUE(lock.tryLockWrite());
        lock.unlockWrite();
    }
}

// The write lock taken by the first reader is given back by whichever thread ends the last read.
TEST(ReadWriteLock, ReadReleasedOnAnotherThread) {
    PLX::ReadWriteLock lock;
    std::thread reader([&] { lock.lockRead(); });
    reader.join();

    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lockWrite();
        written = true;
        lock.unlockWrite();
    });
    settle();
    EXPECT_FALSE(written);
    std::thread releaser([&] { lock.unlockRead(); });
    releaser.join();
    writer.join();
    EXPECT_TRUE(written);
}

TEST(ReadWriteLock, WriterHoldsReadersOff) {
    PLX::ReadWriteLock lock;
    lock.lockWrite();
    std::atomic<int> readersIn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            lock.lockRead();
            ++readersIn;
            lock.unlockRead();
        });
    }
    settle();
    EXPECT_EQ(readersIn, 0);
    lock.unlockWrite();
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(readersIn, 3);
    EXPECT_TRUE(lock.tryLockWrite());
    lock.unlockWrite();
}

// Readers and writers in many threads: never a writer beside anyone else, and the plain data the lock guards is
// never touched concurrently (which the thread sanitizer would report).
TEST(ReadWriteLock, StressExclusion) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    PLX::ReadWriteLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> violated{false};
    long long guarded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            long long seen = 0;
            for (int r = 0; r < kRounds; ++r) {
                if ((r + t) % 4 == 0) {
                    lock.lockWrite();
                    if (++writers != 1 || readers != 0) {
                        violated = true;
                    }
                    ++guarded;
                    --writers;
                    lock.unlockWrite();
                } else {
                    const bool tried = r % 7 == 0;
                    if (tried && !lock.tryLockRead()) {
                        continue;
                    }
                    if (!tried) {
                        lock.lockRead();
                    }
                    ++readers;
                    if (writers != 0) {
                        violated = true;
                    }
                    seen += guarded;
                    --readers;
                    lock.unlockRead();
                }
            }
            EXPECT_GE(seen, 0);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(violated);
    EXPECT_EQ(guarded, kThreads * kRounds / 4);
}

} // namespace
