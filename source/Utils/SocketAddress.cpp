#include "source/Utils/SocketAddress.h"

#include "source/Utils/ErrorCode.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/un.h>

namespace PLX {

int addressToString(const sockaddr* address, char* text, int size, uint16_t* port) {
    if (address == nullptr) {
        return eErrorCodeInvalid;
    }
    const void* raw = nullptr;
    uint16_t networkPort = 0;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        raw = &v4->sin_addr;
        networkPort = v4->sin_port;
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        raw = &v6->sin6_addr;
        networkPort = v6->sin6_port;
    } else {
        return eErrorCodeNotSupported;
    }
    if (port != nullptr) {
        *port = ntohs(networkPort);
    }
    if (text == nullptr || size <= 0) {
        return eErrorCodeSuccess;
    }
    std::memset(text, 0, static_cast<std::size_t>(size));
    if (inet_ntop(address->sa_family, raw, text, static_cast<socklen_t>(size)) == nullptr) {
        text[0] = '\0';
        return eErrorCodeFault;
    }
    return eErrorCodeSuccess;
}

int makeAddress(sockaddr_storage* address, socklen_t* length, const char* host, uint16_t port, int family) {
    if (address == nullptr || length == nullptr) {
        return eErrorCodeInvalid;
    }
    std::memset(address, 0, sizeof(*address));
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        v6->sin6_addr = in6addr_any;
        if (host != nullptr && inet_pton(AF_INET6, host, &v6->sin6_addr) != 1) {
            return eErrorCodeInvalid;
        }
        *length = sizeof(sockaddr_in6);
        return eErrorCodeSuccess;
    }
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        if (host != nullptr && inet_pton(AF_INET, host, &v4->sin_addr) != 1) {
            return eErrorCodeInvalid;
        }
        *length = sizeof(sockaddr_in);
        return eErrorCodeSuccess;
    }
    if (family == AF_UNIX) {
        if (host == nullptr) {
            return eErrorCodeInvalid;
        }
        auto* local = reinterpret_cast<sockaddr_un*>(address);
        local->sun_family = AF_UNIX;
        const int written = std::snprintf(local->sun_path, sizeof(local->sun_path), "%s_%d.socket", host, port);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof(local->sun_path)) {
            std::memset(local->sun_path, 0, sizeof(local->sun_path));
            return eErrorCodeInvalid;
        }
        *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(written));
        return eErrorCodeSuccess;
    }
    return eErrorCodeNotSupported;
}

void addressText(const uint8_t* bytes, bool isIPv6, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (bytes == nullptr) {
        return;
    }
    const auto length = static_cast<std::size_t>(size);
    if (isIPv6) {
        unsigned groups[8];
        for (int i = 0; i < 8; ++i) {
            groups[i] = static_cast<unsigned>(bytes[2 * i]) << 8 | bytes[2 * i + 1];
        }
        std::snprintf(buffer, length, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", groups[0], groups[1], groups[2],
                      groups[3], groups[4], groups[5], groups[6], groups[7]);
    } else {
        std::snprintf(buffer, length, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    buffer[length - 1] = '\0';
}

bool isIPv4Address(const char* text) {
    in_addr parsed{};
    return text != nullptr && inet_pton(AF_INET, text, &parsed) == 1;
}

bool isIPv6Address(const char* text) {
    in6_addr parsed{};
    return text != nullptr && inet_pton(AF_INET6, text, &parsed) == 1;
}

} // namespace PLX
