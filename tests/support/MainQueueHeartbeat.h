#pragma once

// A heartbeat on the main queue: a thread of its own queues a small block on the main queue, waits until it has
// run, pauses, and queues the next, all the while the main thread does whatever the test has it do.
//
// For each block two times are taken. longestWait() is the longest any block waited from being queued until it ran
// (a block still waiting when the heartbeat stops counts with its wait so far). longestAnswer() is the same less the
// time the kernel kept the main thread runnable but without a processor (its run-queue delay from
// /proc/self/task/<tid>/schedstat), and the same of the servers it is given: the X server a window's painting
// waits for (Qt waits for it to finish the last picture before it paints the next) is not the program. What is
// left is what the program itself made the block wait, busy with other work or blocked on a lock or a peer,
// whatever else the machine runs. Where the kernel keeps no such account both are the same.
// The block takes no lock the heartbeat's thread holds, so that a heartbeat thread kept from a processor cannot
// hold the main thread up. Make and stop it on the main thread.

#include "platform/dispatch/Queue.h"
#include "tests/support/RunQueueDelay.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class MainQueueHeartbeat {
public:
    using Clock = std::chrono::steady_clock;

    explicit MainQueueHeartbeat(std::vector<pid_t> servers = {},
                                std::chrono::milliseconds pause = std::chrono::milliseconds(20))
        : mShared(std::make_shared<Shared>()), mMainThread(gettid()), mServers(std::move(servers)), mPause(pause) {
        mThread = std::thread([this] { run(); });
    }
    ~MainQueueHeartbeat() { stop(); }
    MainQueueHeartbeat(const MainQueueHeartbeat&) = delete;
    MainQueueHeartbeat& operator=(const MainQueueHeartbeat&) = delete;

    // Ends the beating; a block still waiting is counted with its wait so far (and may run later for nobody).
    void stop() {
        // Should the block queued last still wait, it waited until now.
        mStopAt = ticks(Clock::now());
        mStopDelay = delay(mMainThread, mServers);
        int expected = kWaiting;
        if (!mShared->state.compare_exchange_strong(expected, kStoppedWaiting)) {
            mShared->state.store(kStopped);
        }
        mShared->state.notify_all();
        {
            std::lock_guard<std::mutex> lock(mPauseMutex);
            mStopping = true;
        }
        mPauseWake.notify_all();
        if (mThread.joinable()) {
            mThread.join();
        }
    }

    std::chrono::milliseconds longestWait() const {
        std::lock_guard<std::mutex> lock(mResultMutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(mLongestWait);
    }
    std::chrono::milliseconds longestAnswer() const {
        std::lock_guard<std::mutex> lock(mResultMutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(mLongestAnswer);
    }
    int beats() const {
        std::lock_guard<std::mutex> lock(mResultMutex);
        return mBeats;
    }

    // The run-queue delay in nanoseconds the kernel has counted for a thread of this process; -1 without one.
    static int64_t runQueueDelay(pid_t thread) { return testsupport::runQueueDelay(0, thread); }

    // The run-queue delay of a thread of this process plus that of the servers' main threads; -1 without an
    // account of the thread's.
    static int64_t delay(pid_t thread, const std::vector<pid_t>& servers) {
        int64_t total = runQueueDelay(thread);
        if (total < 0) {
            return -1;
        }
        for (const pid_t server : servers) {
            std::ifstream stat("/proc/" + std::to_string(server) + "/schedstat");
            long long onProcessor = 0;
            long long waiting = 0;
            if (stat >> onProcessor >> waiting) {
                total += waiting;
            }
        }
        return total;
    }

private:
    static constexpr int kWaiting = 0;
    static constexpr int kAnswered = 1;
    static constexpr int kStopped = 2;
    // Stopped while a block waited.
    static constexpr int kStoppedWaiting = 3;

    // What a block shares with the heartbeat's thread, without a lock; it may outlive the heartbeat when the main
    // queue is not run again.
    struct Shared {
        std::atomic<int> state{kAnswered};
        // Written before the state moves to answered (or stopped), read after.
        std::atomic<int64_t> ranAt{0};
        std::atomic<int64_t> delayAtRun{-1};
    };

    static int64_t ticks(Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    }

    void run() {
        for (;;) {
            const int64_t delayAtQueue = delay(mMainThread, mServers);
            const int64_t queuedAt = ticks(Clock::now());
            int expected = kAnswered;
            if (!mShared->state.compare_exchange_strong(expected, kWaiting)) {
                return; // stopped
            }
            platform::dispatch::Queue::main().async([shared = mShared, main = mMainThread, servers = mServers] {
                const int64_t ran = ticks(Clock::now());
                const int64_t delayNow = delay(main, servers);
                int waiting = kWaiting;
                shared->ranAt = ran;
                shared->delayAtRun = delayNow;
                if (shared->state.compare_exchange_strong(waiting, kAnswered)) {
                    shared->state.notify_all();
                }
            });
            mShared->state.wait(kWaiting);
            const int state = mShared->state.load();
            if (state == kAnswered) {
                count(queuedAt, delayAtQueue, mShared->ranAt.load(), mShared->delayAtRun.load(), true);
            } else {
                if (state == kStoppedWaiting) {
                    count(queuedAt, delayAtQueue, mStopAt, mStopDelay, false);
                }
                return;
            }
            std::unique_lock<std::mutex> lock(mPauseMutex);
            if (mPauseWake.wait_for(lock, mPause, [this] { return mStopping; })) {
                return;
            }
        }
    }

    void count(int64_t queuedAt, int64_t delayAtQueue, int64_t ranAt, int64_t delayAtRun, bool beat) {
        const std::chrono::nanoseconds waited(std::max<int64_t>(0, ranAt - queuedAt));
        std::chrono::nanoseconds answered = waited;
        if (delayAtQueue >= 0 && delayAtRun >= delayAtQueue) {
            answered -= std::min(waited, std::chrono::nanoseconds(delayAtRun - delayAtQueue));
        }
        std::lock_guard<std::mutex> lock(mResultMutex);
        mLongestWait = std::max<Clock::duration>(mLongestWait, waited);
        mLongestAnswer = std::max<Clock::duration>(mLongestAnswer, answered);
        mBeats += beat ? 1 : 0;
    }

    std::shared_ptr<Shared> mShared;
    const pid_t mMainThread;
    const std::vector<pid_t> mServers;
    const std::chrono::milliseconds mPause;
    // Written by stop before it wakes the thread.
    int64_t mStopAt = 0;
    int64_t mStopDelay = -1;
    std::mutex mPauseMutex;
    std::condition_variable mPauseWake;
    bool mStopping = false;
    mutable std::mutex mResultMutex;
    Clock::duration mLongestWait{};
    Clock::duration mLongestAnswer{};
    int mBeats = 0;
    std::thread mThread;
};

} // namespace testsupport
