#pragma once

#include "platform/dispatch/Queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// Internal to platform/dispatch: one timer thread that queues delayed blocks when they fall due.
namespace platform::dispatch {

class DelayedWork {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static DelayedWork& instance();
    void schedule(TimePoint deadline, const Queue& queue, Block block);
    // The process's end: the timer thread ends and is joined; what is scheduled from then on is never queued.
    void end();

private:
    DelayedWork() = default;
    void timerMain();

    struct Item {
        Queue queue;
        Block block;
    };
    std::mutex mMutex;
    std::condition_variable mChanged;
    // Ordered by deadline, then by the order of scheduling.
    std::map<std::pair<TimePoint, uint64_t>, Item> mItems;
    uint64_t mSequence = 0;
    bool mStarted = false;
    bool mEnding = false;
    std::thread mTimer;
};

} // namespace platform::dispatch
