#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace platform {

struct NotificationCenter::Registration {
    const void* observer;
    std::string name;
    const void* object;
    Handler handler;

    // Guards the two fields below; a removal waits on it for calls running on other threads.
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    std::vector<std::thread::id> callers;

    // Calls the handler unless the registration was removed; tells a waiting removal when the call ends.
    void deliver(const Notification& notification) {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (removed) {
                return;
            }
            callers.push_back(self);
        }
        handler(notification);
        {
            std::lock_guard<std::mutex> lock(mutex);
            callers.erase(std::find(callers.begin(), callers.end(), self));
        }
        idle.notify_all();
    }

    // After this returns no call begins, and none runs except on the calling thread (a handler removing itself).
    void retire() {
        const auto self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex);
        removed = true;
        idle.wait(lock, [&] {
            return std::all_of(callers.begin(), callers.end(), [&](const auto& id) { return id == self; });
        });
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: notices may be posted while the process ends.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::addObserver(const void* observer, std::string name, Handler handler, const void* object) {
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = std::move(name);
    registration->object = object;
    registration->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(mMutex);
    mRegistrations.push_back(std::move(registration));
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name, const void* object) {
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto keep = std::stable_partition(mRegistrations.begin(), mRegistrations.end(), [&](const auto& r) {
            return !(r->observer == observer && r->name == name && (object == nullptr || r->object == object));
        });
        removed.assign(keep, mRegistrations.end());
        mRegistrations.erase(keep, mRegistrations.end());
    }
    retire(std::move(removed));
}

void NotificationCenter::removeObserver(const void* observer) {
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto keep = std::stable_partition(mRegistrations.begin(), mRegistrations.end(),
                                          [&](const auto& r) { return r->observer != observer; });
        removed.assign(keep, mRegistrations.end());
        mRegistrations.erase(keep, mRegistrations.end());
    }
    retire(std::move(removed));
}

void NotificationCenter::retire(std::vector<std::shared_ptr<Registration>> removed) {
    // Outside the centre's lock: other posts go on while this waits for running handlers.
    for (const auto& registration : removed) {
        registration->retire();
    }
}

void NotificationCenter::post(std::string name, Dictionary userInfo, const void* object) {
    const Notification notification{std::move(name), object, std::move(userInfo)};
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& registration : mRegistrations) {
            if (registration->name == notification.name &&
                (registration->object == nullptr || registration->object == object)) {
                targets.push_back(registration);
            }
        }
    }
    for (const auto& registration : targets) {
        registration->deliver(notification);
    }
}

} // namespace platform
