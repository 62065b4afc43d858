#include "app/ui/main/NetworkMonitor.h"

#include "app/core/QV.h"
#include "app/ui/main/UINotificationNames.h"
#include "app/ui/main/UINotifications.h"
#include "platform/net/Reachability.h"

using platform::net::Reachability;

namespace {

constexpr int kLogLevel = 6;

void log(const std::string& message) {
    if (QV* facade = QV::SharedInstance()) {
        facade->log(kLogLevel, message);
    }
}

} // namespace

NetworkMonitor::NetworkMonitor() = default;

NetworkMonitor::NetworkMonitor(Sink sink) : mSink(std::move(sink)) {}

NetworkMonitor::~NetworkMonitor() {
    stopNetworkMointor();
}

void NetworkMonitor::startNetworkMointor() {
    if (mReachability) {
        return;
    }
    mReachability = Reachability::reachabilityForInternetConnection();
    reAddObserver(
        this, [this](const platform::Notification& notification) { networkStatusChanged(notification); },
        Reachability::kChangedNotification, mReachability.get());
    if (mReachability) {
        mReachability->startNotifier();
    }
    log("NETWORK MONITOR STARTED.");
}

void NetworkMonitor::stopNetworkMointor() {
    if (!mReachability) {
        return;
    }
    mReachability->stopNotifier();
    platform::NotificationCenter::defaultCenter().removeObserver(this, Reachability::kChangedNotification);
    mReachability.reset();
    log("NETWORK MONITOR STOPPED.");
}

void NetworkMonitor::networkStatusChanged(const platform::Notification& notification) {
    if (!mReachability || notification.object != mReachability.get()) {
        return;
    }
    const Reachability::ConnectionState state = mReachability->currentReachabilityStatus();
    log(std::string("NETWORK: ") + (state == Reachability::ConnectionState::NoConnection ? "No Connection" : "WiFi"));
    setNetworkAvailable(state != Reachability::ConnectionState::NoConnection);
    log(std::string("NETWORK STATUS CHANGED: ") + (mNetworkAvailable ? "true" : "false"));
}

void NetworkMonitor::setNetworkAvailable(bool available) {
    if (available == mNetworkAvailable) {
        return;
    }
    mNetworkAvailable = available;
    if (mSink) {
        mSink(available);
        return;
    }
    platform::NotificationCenter::defaultCenter().post(available ? UINotificationNames::kNetworkAvailable
                                                                 : UINotificationNames::kNoNetworkAvailable);
    if (QV* facade = QV::SharedInstance()) {
        facade->setNetworkAvailable(available);
    }
}
