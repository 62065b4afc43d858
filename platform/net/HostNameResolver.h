#pragma once

#include <optional>
#include <string>

namespace platform::net {

// Turns a host name into an IPv4 address, as the receivers are reached only over IPv4. The lookup blocks for as
// long as the system's resolver takes, so it is made off the main queue.
class HostNameResolver {
public:
    // The first IPv4 address of the name in dotted form; empty when the name does not resolve. Names under the
    // special-use domain "invalid" never resolve and are not looked up.
    static std::optional<std::string> resolveIPv4(const std::string& name);
};

} // namespace platform::net
