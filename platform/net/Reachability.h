#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::net {

// Watches whether the machine is on a network, from the kernel's routing messages: links, addresses and routes. The
// network counts as reachable while a link other than the loopback is up with its carrier and holds a usable IPv4
// address; no default route is asked for, since receivers sit on the local network, often one without a gateway.
// No desktop network daemon is needed.
//
// Each state the notifier reports is a set of flags; the first report after start carries the state at start,
// later ones come only when the flags change. Every report is posted as kChangedNotification on the default
// notification centre, on the main queue, with the notifier as the notice's object.
//
// The notifier watches the network namespace of the thread that creates it. Its own watching runs on a private
// thread; the calls below are made on one thread (the main thread in the application).
class Reachability {
public:
    // The reachability flags. Only Reachable is set from the kernel's tables here; the others keep their usual
    // meaning for the connection-state rule.
    enum Flag : uint32_t {
        kFlagTransientConnection = 1u << 0,
        kFlagReachable = 1u << 1,
        kFlagConnectionRequired = 1u << 2,
        kFlagConnectionOnTraffic = 1u << 3,
        kFlagInterventionRequired = 1u << 4,
        kFlagConnectionOnDemand = 1u << 5,
    };

    enum class ConnectionState { NoConnection, WiFi, Cellular };

    static constexpr const char* kChangedNotification = "platform.net.ReachabilityChanged";

    // A notifier for the local network; null when the kernel's routing socket cannot be opened.
    static std::unique_ptr<Reachability> reachabilityForInternetConnection();

    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Begins watching; false when the watch cannot be set up (the notifier then stays silent). Starting a
    // running notifier does nothing and answers true.
    bool startNotifier();
    // Stops watching: once it returns, no further report is posted.
    void stopNotifier();

    // The state from the last report, or read now when none has come yet.
    ConnectionState currentReachabilityStatus();

    // The rule from flags to a state: reachable, and either no connection is required or one is made on traffic
    // or on demand without the user's intervention. Everything else is no connection.
    static ConnectionState connectionStateForFlags(uint32_t flags);

    // The flags as the kernel's links and addresses give them now; none when they cannot be read.
    std::optional<uint32_t> readFlags();

private:
    struct Shared;
    explicit Reachability(std::shared_ptr<Shared> shared);
    void watch();

    std::shared_ptr<Shared> mShared;
};

} // namespace platform::net
