#pragma once

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One posted notice: a name, the sender it names (usually none) and its payload.
struct Notification {
    std::string name;
    const void* object = nullptr;
    Dictionary userInfo;
};

// Passes named notices from posters to the observers registered for the name, in the process.
//
// Delivery is synchronous, on the posting thread, to the registrations present when the post began, in the order
// they were made; a registration removed meanwhile (also by an earlier handler of the same post) is skipped. The
// observer list is copied under the lock and handlers run outside it, so a handler may post, add and remove
// observers. removeObserver returns once no handler of the removed registrations runs on another thread, so the
// observer may then be destroyed; a handler must therefore never wait for a thread that is removing its observer.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers the handler for the name. With an object, only notices posted with that object reach it; without,
    // notices from any sender do. The observer is an identity for removal only; adding twice makes two registrations.
    void addObserver(const void* observer, std::string name, Handler handler, const void* object = nullptr);
    // Removes the observer's registrations for the name: every one without an object, or those made for the object.
    void removeObserver(const void* observer, std::string_view name, const void* object = nullptr);
    // Removes every registration of the observer.
    void removeObserver(const void* observer);

    void post(std::string name, Dictionary userInfo = {}, const void* object = nullptr);

private:
    struct Registration;
    void retire(std::vector<std::shared_ptr<Registration>> removed);

    std::mutex mMutex;
    std::vector<std::shared_ptr<Registration>> mRegistrations;
};

} // namespace platform
