#include "app/ui/kit/MainThreadNotices.h"

#include "platform/dispatch/Queue.h"

#include <QPointer>

#include <memory>

namespace kit {

void observeOnMainThread(QObject* observer, std::string name,
                         std::function<void(const platform::Notification&)> handler,
                         platform::NotificationCenter& center) {
    // The pointer is only read on the GUI thread, where the observer lives.
    auto guard = std::make_shared<QPointer<QObject>>(observer);
    auto shared = std::make_shared<std::function<void(const platform::Notification&)>>(std::move(handler));
    center.addObserver(observer, std::move(name), [guard, shared](const platform::Notification& notice) {
        platform::dispatch::Queue::main().async([guard, shared, copy = notice] {
            if (!guard->isNull()) {
                (*shared)(copy);
            }
        });
    });
    // A second removal for an observer of several names finds nothing left and is harmless.
    QObject::connect(observer, &QObject::destroyed, [&center, observer] { center.removeObserver(observer); });
}

void stopObservingOnMainThread(QObject* observer, std::string_view name, platform::NotificationCenter& center) {
    center.removeObserver(observer, name);
}

} // namespace kit
