#pragma once

#include "platform/dispatch/Queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

// Internal to platform/dispatch: one timer thread that queues delayed blocks when they fall due.
namespace platform::dispatch {

class DelayedWork {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static DelayedWork& instance();
    void schedule(TimePoint deadline, const Queue& queue, Block block);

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
};

} // namespace platform::dispatch
