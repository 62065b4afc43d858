#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <functional>
#include <memory>

namespace platform::net {
class Reachability;
}

// The main window's watch on the network: each report of the reachability notifier becomes one flag, network
// available or not, kept here as the main window controller's networkAvailable. A change of the flag posts
// "NetworkAvailableNotification" or "NoNetworkAvailableNotification" and tells the facade, which starts or stops
// receiver discovery; a repeated value changes nothing but the log.
//
// The controller starts the monitor in its one-time set-up and stops it in its teardown. Everything here runs on
// the main thread.
class NetworkMonitor {
public:
    // Where a change of the flag goes; without one the monitor posts the notice and tells the facade itself.
    using Sink = std::function<void(bool available)>;

    NetworkMonitor();
    explicit NetworkMonitor(Sink sink);
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Creates and starts the notifier unless one is held. A notifier that cannot be made or started leaves the
    // network unavailable; a later start tries again.
    void startNetworkMointor();
    void stopNetworkMointor();

    bool networkAvailable() const { return mNetworkAvailable; }
    // Acts only on a change: stores the value, then hands it to the sink, or else posts the matching notice
    // synchronously (no object, no payload) and hands the value to the facade.
    void setNetworkAvailable(bool available);
    // The teardown's reset: the flag goes back to false without a notice.
    void clearNetworkAvailable() { mNetworkAvailable = false; }

    const platform::net::Reachability* reachability() const { return mReachability.get(); }

private:
    void networkStatusChanged(const platform::Notification& notification);

    Sink mSink;
    std::unique_ptr<platform::net::Reachability> mReachability;
    bool mNetworkAvailable = false;
};
