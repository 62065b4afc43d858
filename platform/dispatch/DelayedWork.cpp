#include "platform/dispatch/DelayedWork.h"

#include <system_error>
#include <thread>
#include <vector>

namespace platform::dispatch {

DelayedWork& DelayedWork::instance() {
    // Never destroyed: blocks scheduled after the process's end are kept, never queued.
    static DelayedWork* work = new DelayedWork();
    return *work;
}

void DelayedWork::schedule(TimePoint deadline, const Queue& queue, Block block) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mItems.emplace(std::make_pair(deadline, mSequence++), Item{queue, std::move(block)});
        if (!mStarted && !mEnding) {
            try {
                mTimer = std::thread(&DelayedWork::timerMain, this);
                mStarted = true;
            } catch (const std::system_error&) {
                // The next schedule tries again; the item waits for it.
            }
        }
    }
    mChanged.notify_one();
}

void DelayedWork::end() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnding = true;
    }
    mChanged.notify_one();
    // Nothing starts the timer once the end is set, so its handle no longer changes.
    if (mTimer.joinable()) {
        mTimer.join();
    }
}

void DelayedWork::timerMain() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        if (mEnding) {
            return;
        }
        if (mItems.empty()) {
            mChanged.wait(lock);
            continue;
        }
        const TimePoint next = mItems.begin()->first.first;
        if (std::chrono::steady_clock::now() < next) {
            mChanged.wait_until(lock, next);
            continue;
        }
        // Everything due leaves in deadline order, queued outside the lock (queuing may call the main queue's waker).
        std::vector<Item> due;
        const auto now = std::chrono::steady_clock::now();
        while (!mItems.empty() && mItems.begin()->first.first <= now) {
            due.push_back(std::move(mItems.begin()->second));
            mItems.erase(mItems.begin());
        }
        lock.unlock();
        for (auto& item : due) {
            item.queue.async(std::move(item.block));
        }
        due.clear();
        lock.lock();
    }
}

} // namespace platform::dispatch
