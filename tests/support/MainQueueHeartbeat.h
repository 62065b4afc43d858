#pragma once

// A heartbeat on the main queue: a thread of its own queues a small block on the main queue, waits until it has
// run, pauses, and queues the next, all the while the main thread does whatever the test has it do.
//
// For each block two times are taken. longestWait() is the longest any block waited from being queued until it ran
// (a block still waiting when the heartbeat stops counts with its wait so far). longestAnswer() is the same less the
// time the kernel kept the main thread runnable but without a processor (its run-queue delay from
// /proc/<pid>/task/<tid>/schedstat): what the program itself made the block wait, busy with other work or blocked
// on a lock or a peer, whatever else the machine runs. Where the kernel keeps no such account both are the same.
// Stop it on the main thread, so that a block still waiting is measured against the main thread's own account.

#include "platform/dispatch/Queue.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace testsupport {

class MainQueueHeartbeat {
public:
    using Clock = std::chrono::steady_clock;

    explicit MainQueueHeartbeat(std::chrono::milliseconds pause = std::chrono::milliseconds(20))
        : mShared(std::make_shared<Shared>()), mPause(pause) {
        mThread = std::thread([this] { run(); });
    }
    ~MainQueueHeartbeat() { stop(); }
    MainQueueHeartbeat(const MainQueueHeartbeat&) = delete;
    MainQueueHeartbeat& operator=(const MainQueueHeartbeat&) = delete;

    // Ends the beating; a block still waiting is counted with its wait so far (and may run later for nobody).
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mShared->mutex);
            if (mShared->stopped) {
                return;
            }
            mShared->stopped = true;
            if (mShared->waiting) {
                mShared->waiting = false;
                mShared->count(Clock::now(), mShared->mainThread != 0 ? runQueueDelay(mShared->mainThread)
                                                                      : std::optional<std::chrono::nanoseconds>{});
            }
        }
        mShared->wake.notify_all();
        mThread.join();
    }

    std::chrono::milliseconds longestWait() const {
        std::lock_guard<std::mutex> lock(mShared->mutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(mShared->longestWait);
    }
    std::chrono::milliseconds longestAnswer() const {
        std::lock_guard<std::mutex> lock(mShared->mutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(mShared->longestAnswer);
    }
    int beats() const {
        std::lock_guard<std::mutex> lock(mShared->mutex);
        return mShared->beats;
    }

    // The run-queue delay the kernel has counted for a thread of this process, or nothing.
    static std::optional<std::chrono::nanoseconds> runQueueDelay(pid_t thread) {
        std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
        long long onProcessor = 0;
        long long waiting = 0;
        if (!(stat >> onProcessor >> waiting)) {
            return std::nullopt;
        }
        return std::chrono::nanoseconds(waiting);
    }

private:
    // Shared with the blocks, which may outlive the heartbeat when the main queue is not run again.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
        bool waiting = false;
        Clock::time_point queuedAt;
        // The main thread, learnt from the first block, and its run-queue delay when the block waiting was queued.
        pid_t mainThread = 0;
        std::optional<std::chrono::nanoseconds> delayAtQueue;
        Clock::duration longestWait{};
        Clock::duration longestAnswer{};
        int beats = 0;

        // Counts the block queued last as answered at `at`, with the main thread's run-queue delay then (under the
        // mutex).
        void count(Clock::time_point at, const std::optional<std::chrono::nanoseconds>& delay) {
            const Clock::duration waited = at - queuedAt;
            Clock::duration answered = waited;
            if (delay && delayAtQueue) {
                answered -= std::min<Clock::duration>(waited, *delay - *delayAtQueue);
            }
            longestWait = std::max(longestWait, waited);
            longestAnswer = std::max(longestAnswer, answered);
        }
    };

    void run() {
        std::unique_lock<std::mutex> lock(mShared->mutex);
        while (!mShared->stopped) {
            mShared->waiting = true;
            mShared->delayAtQueue = mShared->mainThread != 0 ? runQueueDelay(mShared->mainThread)
                                                             : std::optional<std::chrono::nanoseconds>{};
            mShared->queuedAt = Clock::now();
            lock.unlock();
            platform::dispatch::Queue::main().async([shared = mShared] {
                const Clock::time_point ran = Clock::now();
                const pid_t self = gettid();
                const std::optional<std::chrono::nanoseconds> delay = runQueueDelay(self);
                std::lock_guard<std::mutex> inner(shared->mutex);
                if (!shared->waiting) {
                    return;
                }
                shared->waiting = false;
                shared->mainThread = self;
                shared->count(ran, delay);
                ++shared->beats;
                shared->wake.notify_all();
            });
            lock.lock();
            mShared->wake.wait(lock, [this] { return !mShared->waiting || mShared->stopped; });
            if (mShared->stopped) {
                break;
            }
            mShared->wake.wait_for(lock, mPause, [this] { return mShared->stopped; });
        }
    }

    std::shared_ptr<Shared> mShared;
    const std::chrono::milliseconds mPause;
    std::thread mThread;
};

} // namespace testsupport
