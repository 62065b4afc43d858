#pragma once

#include "source/Utils/Clock.h"
#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace PLX {

// The event machinery of the receiver's worker objects (the client services and the stream-service manager): a
// queue of heap-allocated events under a mutex, one worker thread that handles them in order and calls the tick
// whenever a second has passed (waiting at most kWaitMs for work), and a stop after which nothing more is taken
// while the events already queued are still handled, so that a poster waiting for its event always gets its
// answer.
template <typename Event> class EventLoop {
public:
    using Handler = std::function<void(Event& event)>;
    using Tick = std::function<void(uint32_t now)>;

    static constexpr uint32_t kWaitMs = 1000;
    static constexpr uint32_t kTickMs = 1000;

    EventLoop() = default;
    ~EventLoop() { stop(); }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // 0; eErrorCodeBusy when running (or not yet joined); eErrorCodeNoMem when the thread cannot start.
    int start(Handler handler, Tick tick) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mRunning.load() || mThread.joinable()) {
            return eErrorCodeBusy;
        }
        mHandler = std::move(handler);
        mTick = std::move(tick);
        mRunning = true;
        try {
            mThread = std::thread(&EventLoop::run, this);
        } catch (const std::system_error&) {
            mRunning = false;
            return eErrorCodeNoMem;
        }
        return eErrorCodeSuccess;
    }

    // Refuses new events, lets the worker handle those queued and joins it (unless called on the worker itself).
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRunning = false;
        }
        mCondition.signal();
        // On the worker itself the loop goes on to handle what is queued and then ends.
        if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
            mThread.join();
            std::lock_guard<std::mutex> lock(mMutex);
            mEvents.clear();
        }
    }

    bool isRunning() const { return mRunning.load(); }

    // Queues the event (taken from the caller) and wakes the worker. 0, or eErrorCodeNotInitialized when the loop
    // is not running, with the event left to the caller.
    int post(std::unique_ptr<Event>& event) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mRunning.load()) {
                return eErrorCodeNotInitialized;
            }
            mEvents.push_back(std::move(event));
        }
        mCondition.signal();
        return eErrorCodeSuccess;
    }

private:
    void run() {
        uint32_t lastTick = uptimeMs();
        for (;;) {
            std::unique_ptr<Event> event;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (!mEvents.empty()) {
                    event = std::move(mEvents.front());
                    mEvents.pop_front();
                } else if (!mRunning.load()) {
                    break;
                }
            }
            if (event) {
                mHandler(*event);
            } else {
                mCondition.waitFor(kWaitMs);
            }
            const uint32_t now = uptimeMs();
            if (now - lastTick >= kTickMs) {
                lastTick = now;
                mTick(now);
            }
        }
    }

    std::mutex mMutex;
    std::deque<std::unique_ptr<Event>> mEvents;
    ConditionVariable mCondition;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    Handler mHandler;
    Tick mTick;
};

} // namespace PLX
