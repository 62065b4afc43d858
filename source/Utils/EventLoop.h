#pragma once

#include "source/Utils/Clock.h"
#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/PooledThread.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
//
// The events a peer's messages stand for may come faster than the worker handles them: those are posted through
// postBounded, which queues no more of them than a bound allows. A key names a kind of state notice whose newest
// alone matters: a newer one takes the place of one of its kind that still waits, and one kind is handled at most
// once in its spacing, so that a peer that repeats itself costs one event now and then, whatever its pace.
//
// The worker is woken only when it waits (once for each wait), so a burst of posts leaves no string of wake-ups
// for it to run through afterwards.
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
            Slots left;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                left.swap(mEvents);
                mKinds.clear();
                mBoundedWaiting = 0;
            }
        }
    }

    bool isRunning() const { return mRunning.load(); }

    // True on the worker thread, where a poster that waited for its own event would wait for ever.
    bool isWorkerThread() const { return mWorkerId.load() == std::this_thread::get_id(); }

    // Queues the event (taken from the caller) and wakes the worker. 0, or eErrorCodeNotInitialized when the loop
    // is not running, with the event left to the caller.
    int post(Pointer& event) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mRunning.load()) {
                return eErrorCodeNotInitialized;
            }
            mEvents.push_back(Slot{std::move(event), kNoKey, false});
            wake = takeWaiting();
        }
        if (wake) {
            mCondition.signal();
        }
        return eErrorCodeSuccess;
    }

    static constexpr uint64_t kNoKey = 0;

    // Queues an event a peer's message stands for (taken from the caller). With a key other than kNoKey, an event
    // posted with the same key that still waits is replaced by this one, in its place in the queue, so the newest
    // state of a kind is handled once; and an event of that key is handled no sooner than spacingMs after the one
    // before it (the others go first meanwhile). Otherwise the event is queued, unless `bound` events posted this
    // way wait already. 0; eErrorCodeOverflow at the bound and eErrorCodeNotInitialized when the loop is not
    // running, both with the event left to the caller.
    int postBounded(Pointer& event, size_t bound, uint64_t key = kNoKey, uint32_t spacingMs = 0) {
        Pointer replaced;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mRunning.load()) {
                return eErrorCodeNotInitialized;
            }
            Kind* kind = key != kNoKey ? findKind(key) : nullptr;
            if (kind != nullptr && kind->waiting) {
                replaced = std::move(kind->slot->event);
                kind->slot->event = std::move(event);
            } else {
                if (mBoundedWaiting >= bound) {
                    return eErrorCodeOverflow;
                }
                mEvents.push_back(Slot{std::move(event), key, true});
                ++mBoundedWaiting;
                if (key != kNoKey) {
                    if (kind == nullptr) {
                        mKinds.push_back(Kind{key});
                        kind = &mKinds.back();
                    }
                    kind->slot = std::prev(mEvents.end());
                    kind->waiting = true;
                    kind->spacingMs = spacingMs;
                }
                wake = takeWaiting();
            }
        }
        // The one replaced is released outside the lock, as the worker releases what it handled.
        replaced.reset();
        if (wake) {
            mCondition.signal();
        }
        return eErrorCodeSuccess;
    }

    // How many events posted through postBounded wait now.
    size_t boundedWaiting() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBoundedWaiting;
    }

private:
    struct Slot {
        Pointer event;
        uint64_t key = kNoKey;
        bool bounded = false;
    };
    using Slots = std::list<Slot>;
    // A kind of state notice: the one of it that waits, and when the last one was taken.
    struct Kind {
        uint64_t key = kNoKey;
        typename Slots::iterator slot{};
        bool waiting = false;
        bool taken = false;
        uint32_t takenAt = 0;
        uint32_t spacingMs = 0;
    };

    Kind* findKind(uint64_t key) {
        for (Kind& kind : mKinds) {
            if (kind.key == key) {
                return &kind;
            }
        }
        return nullptr;
    }

    // With mMutex held: whether the worker waits and must be woken (once for each of its waits).
    bool takeWaiting() {
        const bool waiting = mWorkerWaiting;
        mWorkerWaiting = false;
        return waiting;
    }

    // With mMutex held: the first event that may be handled now (every one once the loop is stopped), taken from
    // the queue; else null, with how long until a held one may be in untilDue.
    Pointer takeNext(uint32_t now, uint32_t* untilDue) {
        for (auto slot = mEvents.begin(); slot != mEvents.end(); ++slot) {
            Kind* kind = slot->key != kNoKey ? findKind(slot->key) : nullptr;
            if (kind != nullptr && kind->taken && mRunning.load() && now - kind->takenAt < kind->spacingMs) {
                *untilDue = std::min(*untilDue, kind->spacingMs - (now - kind->takenAt));
                continue;
            }
            Pointer event = std::move(slot->event);
            if (slot->bounded) {
                --mBoundedWaiting;
            }
            if (kind != nullptr) {
                kind->waiting = false;
                kind->taken = true;
                kind->takenAt = now;
            }
            mEvents.erase(slot);
            // The kinds that neither wait nor hold back the next of theirs are forgotten.
            std::erase_if(
                mKinds, [now](const Kind& known) { return !known.waiting && now - known.takenAt >= known.spacingMs; });
            return event;
        }
        return nullptr;
    }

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
            uint32_t wait = kWaitMs;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                event = takeNext(uptimeMs(), &wait);
                if (!event) {
                    if (!mRunning.load() && mEvents.empty()) {
                        break;
                    }
                    mWorkerWaiting = true;
                }
            }
            const bool handled = event != nullptr;
            if (handled) {
                mHandler(*event);
                event.reset();
            }
            // A stopped loop only finishes what was queued: its owner is shutting down.
            if (!mRunning.load()) {
                continue;
            }
            tickWhenDue();
            if (!handled) {
                mCondition.waitFor(std::max<uint32_t>(wait, 1));
                std::lock_guard<std::mutex> lock(mMutex);
                mWorkerWaiting = false;
            }
        }
        mWorkerId = std::thread::id();
    }

    std::mutex mMutex;
    Slots mEvents;
    // Guarded by mMutex, like the queue: the kinds of state notice waiting or held back (a few at most), how many
    // events posted through postBounded wait, and whether the worker waits for a post.
    std::vector<Kind> mKinds;
    size_t mBoundedWaiting = 0;
    bool mWorkerWaiting = false;
    ConditionVariable mCondition;
    PooledThread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<std::thread::id> mWorkerId{};
    Handler mHandler;
    Tick mTick;
};

} // namespace PLX
