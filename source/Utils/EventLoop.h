#pragma once

#include "source/Utils/Clock.h"
#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/PooledThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace PLX {

// The event machinery of the worker objects (the sender's client sessions and stream manager, the receiver's
// client services and stream-service manager): a queue of heap-allocated events under a mutex, one worker thread
// that handles them in order and, while running, calls the tick whenever a second has passed (waiting at most
// kWaitMs for work), and a stop after which nothing more is taken while the events already queued are still
// handled, so that a poster waiting for its event always gets its answer.
//
// Release is the deleter of an event: it runs once the handler is done with the event (before the tick), and for an
// event still queued when the loop is torn down without a worker, so an owner whose events carry a waiting poster
// can answer that poster there.
template <typename Event, typename Release = std::default_delete<Event>> class EventLoop {
public:
    using Pointer = std::unique_ptr<Event, Release>;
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
            mThread.start([this] { run(); });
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
        if (mThread.joinable() && !mThread.isCurrent()) {
            mThread.join();
            std::deque<Pointer> left;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                left.swap(mEvents);
            }
        }
    }

    bool isRunning() const { return mRunning.load(); }

    // True on the worker thread, where a poster that waited for its own event would wait for ever.
    bool isWorkerThread() const { return mWorkerId.load() == std::this_thread::get_id(); }

    // Queues the event (taken from the caller) and wakes the worker. 0, or eErrorCodeNotInitialized when the loop
    // is not running, with the event left to the caller.
    int post(Pointer& event) {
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
        mWorkerId = std::this_thread::get_id();
        uint32_t lastTick = uptimeMs();
        const auto tickWhenDue = [this, &lastTick] {
            const uint32_t now = uptimeMs();
            if (now - lastTick >= kTickMs) {
                lastTick = now;
                mTick(now);
            }
        };
        for (;;) {
            Pointer event;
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
                event.reset();
            }
            // A stopped loop only finishes what was queued: its owner is shutting down.
            if (!mRunning.load()) {
                continue;
            }
            tickWhenDue();
            if (!event) {
                mCondition.waitFor(kWaitMs);
            }
        }
        mWorkerId = std::thread::id();
    }

    std::mutex mMutex;
    std::deque<Pointer> mEvents;
    ConditionVariable mCondition;
    PooledThread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<std::thread::id> mWorkerId{};
    Handler mHandler;
    Tick mTick;
};

} // namespace PLX
