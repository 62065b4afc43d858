#include "source/Utils/EventQuene.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

namespace PLX {

std::shared_ptr<EventQuene> EventQuene::SharedInstance() {
    static const std::shared_ptr<EventQuene> instance = std::make_shared<EventQuene>();
    return instance;
}

void EventQuene::start() {
    std::shared_ptr<SemaphoreCond> semaphore = std::make_shared<SemaphoreCond>();
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mEventLock);
        mSemaphore = semaphore;
        generation = ++mGeneration;
        mKeepAlive = true;
    }
    platform::dispatch::Queue::global().async(
        [weakSelf = weak_from_this(), semaphore, generation] { work(weakSelf, semaphore, generation); });
}

void EventQuene::stop() {
    mKeepAlive = false;
    signal();
}

void EventQuene::signal() {
    std::lock_guard<std::mutex> lock(mEventLock);
    mSemaphore->signal();
}

void EventQuene::work(const std::weak_ptr<EventQuene>& weakSelf, std::shared_ptr<SemaphoreCond> semaphore,
                      uint64_t generation) {
    for (;;) {
        {
            const auto self = weakSelf.lock();
            if (!self || !self->mKeepAlive || self->mGeneration != generation) {
                return;
            }
            std::lock_guard<std::mutex> lock(self->mEventLock);
            if (!self->mEventList.empty() && !self->mAnnounced) {
                self->mAnnounced = true;
                const int32_t event = self->mEventList.back();
                platform::dispatch::Queue::main().async([event] {
                    platform::NotificationCenter::defaultCenter().post(
                        kNotificationName, platform::Dictionary{{kEventKey, platform::Value(event)}});
                });
            }
        }
        // Without a hold on the event queue: it may go away while the worker sleeps.
        semaphore->wait();
    }
}

void EventQuene::addEvent(int32_t event) {
    std::lock_guard<std::mutex> lock(mEventLock);
    mEventList.push_front(event);
    if (mEventList.size() == 1) {
        // The signal goes to whichever worker runs when it falls due.
        platform::dispatch::Queue::global().after(std::chrono::nanoseconds(kFirstEventDelayNs),
                                                  [weakSelf = weak_from_this()] {
                                                      if (const auto self = weakSelf.lock()) {
                                                          self->signal();
                                                      }
                                                  });
    }
}

void EventQuene::finishEvent() {
    std::lock_guard<std::mutex> lock(mEventLock);
    if (mEventList.empty()) {
        return;
    }
    mEventList.pop_back();
    mAnnounced = false;
    if (!mEventList.empty()) {
        mSemaphore->signal();
    }
}

} // namespace PLX
