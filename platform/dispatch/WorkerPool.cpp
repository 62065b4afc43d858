#include "platform/dispatch/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace platform::dispatch {

namespace {

// Blocks that wait this long while no worker takes any count as starved; then one more thread joins.
constexpr auto kStallInterval = std::chrono::milliseconds(10);
// A thread above the core count that finds no work for this long ends.
constexpr auto kIdleLifetime = std::chrono::seconds(10);
// Bounds the damage of blocks that wait for each other for ever.
constexpr int kMaxThreads = 512;
constexpr int kMinCoreThreads = 4;

thread_local bool tPoolWorker = false;

} // namespace

WorkerPool& WorkerPool::instance() {
    // Never destroyed: workers the process's end did not wait for may still run.
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool()
    : mCoreThreads(std::max(kMinCoreThreads, static_cast<int>(std::thread::hardware_concurrency()))) {}

bool WorkerPool::onWorkerThread() {
    return tPoolWorker;
}

void WorkerPool::submit(Priority priority, Block block) {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        submitLocked(priority, std::move(block));
        ended.swap(mEnded);
    }
    // Threads that ended since: each is past its last use of the pool and only finishing its way out.
    for (std::thread& thread : ended) {
        thread.join();
    }
}

void WorkerPool::submitLocked(Priority priority, Block block) {
    mPending[static_cast<size_t>(priority)].push_back(std::move(block));
    ++mPendingCount;
    if (!blocksWaitLocked()) {
        mWork.notify_one();
        return;
    }
    if (mThreads - mBlocked < mCoreThreads) {
        spawnLocked();
        return;
    }
    if (!mWatchdogStarted && !mEnding) {
        try {
            std::thread watchdog(&WorkerPool::watchdogMain, this);
            mLive.emplace(watchdog.get_id(), std::move(watchdog));
            mWatchdogStarted = true;
        } catch (const std::system_error&) {
            // The next submit tries again; the workers keep taking blocks meanwhile.
        }
    }
    mStarved.notify_one();
}

void WorkerPool::willBlock() {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mBlocked;
    if (blocksWaitLocked() && mThreads - mBlocked < mCoreThreads) {
        spawnLocked();
    }
}

void WorkerPool::didUnblock() {
    std::lock_guard<std::mutex> lock(mMutex);
    --mBlocked;
}

void WorkerPool::spawnLocked() {
    if (mThreads >= kMaxThreads) {
        return;
    }
    try {
        // Made under the lock: the thread's first step takes it, so its handle is in place before it can end.
        std::thread worker(&WorkerPool::workerMain, this);
        mLive.emplace(worker.get_id(), std::move(worker));
        ++mThreads;
    } catch (const std::system_error&) {
        // Out of threads: the blocks wait for the workers there are.
    }
}

Block WorkerPool::takeLocked(bool progress) {
    for (auto& queue : mPending) {
        if (!queue.empty()) {
            Block block = std::move(queue.front());
            queue.pop_front();
            --mPendingCount;
            if (progress) {
                ++mTaken;
            }
            return block;
        }
    }
    return {};
}

void WorkerPool::workerMain() {
    tPoolWorker = true;
    // A new thread's first block shows no progress of the workers that were stuck, so the watchdog may add the
    // next thread one interval later rather than two.
    bool firstBlock = true;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        ++mIdle;
        const bool hasWork = mWork.wait_for(lock, kIdleLifetime, [this] {
            return mPendingCount > 0 || mEnding || !mEnded.empty();
        }) && mPendingCount > 0;
        --mIdle;
        if (!hasWork && !mEnding && !mEnded.empty()) {
            // A worker above the core count ended: joined here, so that none is left unjoined.
            std::vector<std::thread> ended;
            ended.swap(mEnded);
            lock.unlock();
            for (std::thread& thread : ended) {
                thread.join();
            }
            lock.lock();
            continue;
        }
        if (!hasWork) {
            if (mThreads > mCoreThreads || mEnding) {
                --mThreads;
                retireLocked();
                return;
            }
            continue;
        }
        Block block = takeLocked(!firstBlock);
        firstBlock = false;
        lock.unlock();
        block();
        // The block's captures are released before the lock is taken again: their destructors may queue work.
        block = nullptr;
        lock.lock();
    }
}

void WorkerPool::watchdogMain() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mStarved.wait(lock, [this] { return blocksWaitLocked() || mEnding; });
        if (mEnding) {
            retireLocked();
            return;
        }
        const uint64_t taken = mTaken;
        lock.unlock();
        std::this_thread::sleep_for(kStallInterval);
        lock.lock();
        if (blocksWaitLocked() && mTaken == taken) {
            spawnLocked();
        }
    }
}

void WorkerPool::retireLocked() {
    const auto found = mLive.find(std::this_thread::get_id());
    if (found != mLive.end()) {
        mEnded.push_back(std::move(found->second));
        mLive.erase(found);
    }
    mGone.notify_all();
    mWork.notify_all();
}

bool WorkerPool::end(std::chrono::milliseconds within) {
    std::vector<std::thread> ended;
    bool all = false;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mEnding = true;
        mWork.notify_all();
        mStarved.notify_all();
        all = mGone.wait_for(lock, within, [this] { return mLive.empty(); });
        ended.swap(mEnded);
    }
    for (std::thread& thread : ended) {
        thread.join();
    }
    return all;
}

BlockingScope::BlockingScope() : mCounted(WorkerPool::onWorkerThread()) {
    if (mCounted) {
        WorkerPool::instance().willBlock();
    }
}

BlockingScope::~BlockingScope() {
    if (mCounted) {
        WorkerPool::instance().didUnblock();
    }
}

} // namespace platform::dispatch
