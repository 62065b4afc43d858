#include "platform/net/IcmpSocket.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::net {

namespace {

constexpr size_t kMaxPacket = 65535;
constexpr uint8_t kEchoReply = 0;

int openKind(IcmpSocket::Kind kind) {
    const int type = kind == IcmpSocket::Kind::Datagram ? SOCK_DGRAM : SOCK_RAW;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0 || kind == IcmpSocket::Kind::Datagram) {
        return fd;
    }
    // A raw socket sees every ICMP message of the host, our own requests on loop-back among them.
    icmp_filter filter{};
    filter.data = ~(1u << kEchoReply);
    if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof(filter)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<IcmpSocket> IcmpSocket::open(std::optional<Kind> only, int& error) {
    error = 0;
    int fd = -1;
    Kind kind = Kind::Datagram;
    for (const Kind candidate : {Kind::Datagram, Kind::Raw}) {
        if (only && *only != candidate) {
            continue;
        }
        fd = openKind(candidate);
        if (fd >= 0) {
            kind = candidate;
            break;
        }
        error = errno;
    }
    if (fd < 0) {
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<IcmpSocket>(new IcmpSocket(fd, wake, kind));
}

IcmpSocket::~IcmpSocket() {
    ::close(mFd);
    ::close(mWake);
}

std::optional<uint16_t> IcmpSocket::identifier() const {
    if (mKind != Kind::Datagram) {
        return std::nullopt;
    }
    // The kernel binds the socket when it first sends; the identifier is the bound port.
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (::getsockname(mFd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return std::nullopt;
    }
    return ntohs(bound.sin_port);
}

int IcmpSocket::send(const std::string& address, const std::vector<uint8_t>& message) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return EINVAL;
    }
    const ssize_t sent = ::sendto(mFd, message.data(), message.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    if (sent < 0) {
        return errno;
    }
    return static_cast<size_t>(sent) == message.size() ? 0 : EMSGSIZE;
}

std::optional<IcmpSocket::Received> IcmpSocket::receive(int& error) {
    error = 0;
    std::vector<uint8_t> buffer(kMaxPacket);
    for (;;) {
        pollfd waiting[2] = {{mFd, POLLIN, 0}, {mWake, POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return std::nullopt;
        }
        if ((waiting[1].revents & POLLIN) != 0) {
            return std::nullopt;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t received = ::recvfrom(mFd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            error = errno;
            return std::nullopt;
        }
        size_t offset = 0;
        if (mKind == Kind::Raw) {
            // A raw socket hands over the IP header too; its length is in the header itself.
            if (received < static_cast<ssize_t>(sizeof(iphdr))) {
                continue;
            }
            offset = static_cast<size_t>(buffer[0] & 0x0f) * 4;
            if (offset < sizeof(iphdr) || offset > static_cast<size_t>(received)) {
                continue;
            }
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        return Received{std::vector<uint8_t>(buffer.begin() + static_cast<long>(offset), buffer.begin() + received),
                        text};
    }
}

void IcmpSocket::interrupt() {
    const uint64_t one = 1;
    (void)!::write(mWake, &one, sizeof(one));
}

} // namespace platform::net
