#pragma once

#include "source/Utils/SemaphoreCond.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace PLX {

// An application-wide queue of integer events handed to the user interface one at a time: the oldest event is
// announced on the main queue as the notification "EventQuene" with {"EVENT": event}, exactly once, and the next one
// only after the handler has called finishEvent. The first event of a burst is announced about 100 ms after it was
// added; events waiting when the worker starts are announced at once.
// It lives in a std::shared_ptr: its worker and delayed signals hold it weakly and end when it is gone.
class EventQuene : public std::enable_shared_from_this<EventQuene> {
public:
    static constexpr const char* kNotificationName = "EventQuene";
    static constexpr const char* kEventKey = "EVENT";
    static constexpr int64_t kFirstEventDelayNs = 100000000;

    // The one shared queue, made on first use (not started).
    static std::shared_ptr<EventQuene> SharedInstance();

    EventQuene() = default;
    EventQuene(const EventQuene&) = delete;
    EventQuene& operator=(const EventQuene&) = delete;

    // Runs the worker, a long-running block on a global queue that holds the event queue only weakly.
    void start();
    // The worker wakes and ends; events left in the list stay for a later start.
    void stop();
    void addEvent(int32_t event);
    // The handler's report that the oldest event is done.
    void finishEvent();

private:
    static void work(const std::weak_ptr<EventQuene>& weakSelf, std::shared_ptr<SemaphoreCond> semaphore,
                     uint64_t generation);
    void signal();

    std::deque<int32_t> mEventList; // newest at the front, oldest at the back
    // Whether the oldest event has been announced. A wake-up that finds it announced (the first event's delayed
    // signal after a worker that started with events waiting, say) announces nothing: a second announcement would
    // have the handler finish the event twice and so drop the next one unannounced.
    bool mAnnounced = false;
    std::mutex mEventLock; // guards mEventList, mAnnounced and mSemaphore
    // What the current worker waits on. Each start makes a new one and a new generation: a worker that wakes to find
    // its generation outdated ends, so a quick stop and start never leave two workers sharing the signals.
    std::shared_ptr<SemaphoreCond> mSemaphore = std::make_shared<SemaphoreCond>();
    std::atomic<uint64_t> mGeneration{0};
    std::atomic<bool> mKeepAlive{false};
};

} // namespace PLX
