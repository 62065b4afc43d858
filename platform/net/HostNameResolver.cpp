#include "platform/net/HostNameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace platform::net {

namespace {

constexpr std::string_view kInvalidDomain = "invalid";

// Whether the name is "invalid" or ends in ".invalid" (in any letter case, with or without the root's dot).
bool underInvalidDomain(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (name.size() < kInvalidDomain.size()) {
        return false;
    }
    const std::string_view last = name.substr(name.size() - kInvalidDomain.size());
    const bool matches = std::equal(last.begin(), last.end(), kInvalidDomain.begin(),
                                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return matches && (name.size() == kInvalidDomain.size() || name[name.size() - kInvalidDomain.size() - 1] == '.');
}

} // namespace

std::optional<std::string> HostNameResolver::resolveIPv4(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos || underInvalidDomain(name)) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) {
            return std::string(text);
        }
    }
    return std::nullopt;
}

} // namespace platform::net
