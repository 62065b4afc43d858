#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QObject>

#include <functional>
#include <string>

namespace kit {

// Observes a notice for a window object and handles it on the GUI thread: the handler registered with the centre
// copies the notice on the posting thread and queues the handler on the main queue, where the window may touch its
// widgets. A handler queued before the window object is destroyed is dropped. The registration ends when the
// window object is destroyed, or with stopObservingOnMainThread.
void observeOnMainThread(QObject* observer, std::string name,
                         std::function<void(const platform::Notification&)> handler,
                         platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

void stopObservingOnMainThread(QObject* observer, std::string_view name,
                               platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

} // namespace kit
