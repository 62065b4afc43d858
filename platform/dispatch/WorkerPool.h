#pragma once

#include "platform/dispatch/Queue.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// Internal to platform/dispatch: the threads behind the global and serial queues.
namespace platform::dispatch {

// Keeps one worker per core busy. Beyond that it adds a thread when a worker blocks on a dispatch primitive while
// blocks wait, and a watchdog adds one whenever blocks have waited a stall interval without any worker taking one
// (workers blocked in anything else, or running long). Threads above the core count end after a while idle.
class WorkerPool {
public:
    static WorkerPool& instance();

    void submit(Priority priority, Block block);

    // Bracket a wait on a dispatch primitive; only pool workers are counted.
    void willBlock();
    void didUnblock();
    static bool onWorkerThread();

    // The process's end: the workers run what still waits and end, as does the watchdog, and all are joined. False
    // when they have not ended within the time (a block still running or waiting); those threads are left.
    bool end(std::chrono::milliseconds within);

private:
    WorkerPool();
    void workerMain();
    void watchdogMain();
    Block takeLocked(bool progress);
    bool blocksWaitLocked() const { return mPendingCount > mIdle; }
    void submitLocked(Priority priority, Block block);
    void spawnLocked();
    // The calling thread ends: its handle waits in mEnded for a join.
    void retireLocked();

    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mStarved;
    std::array<std::deque<Block>, 4> mPending;
    int mPendingCount = 0;
    int mThreads = 0;
    int mIdle = 0;
    int mBlocked = 0;
    uint64_t mTaken = 0;
    bool mWatchdogStarted = false;
    bool mEnding = false;
    const int mCoreThreads;
    // Every thread of the pool (workers and the watchdog) by id, and the handles of those that ended, to be joined.
    std::unordered_map<std::thread::id, std::thread> mLive;
    std::vector<std::thread> mEnded;
    std::condition_variable mGone;
};

// Marks a pool worker as blocked for the life of the scope; does nothing on other threads.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    const bool mCounted;
};

} // namespace platform::dispatch
