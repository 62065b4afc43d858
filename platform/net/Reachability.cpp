#include "platform/net/Reachability.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform::net {

namespace {

// The kernel answers a dump at once; the limit only keeps a wedged socket from holding the watcher forever.
constexpr int kDumpWaitMs = 2000;
constexpr size_t kReceiveBufferSize = 32 * 1024;
// IFF_LOWER_UP of <linux/if.h> (the link has its carrier), which cannot be included beside <net/if.h>.
constexpr unsigned kLinkLowerUp = 1u << 16;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : mFd(fd) {}
    ~Descriptor() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (mFd >= 0) {
                ::close(mFd);
            }
            mFd = other.mFd;
            other.mFd = -1;
        }
        return *this;
    }
    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }

private:
    int mFd;
};

int openRoutingSocket(uint32_t groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one dump request and hands every answer message to the visitor; false when the dump fails or is cut off.
template <typename Header, typename Visitor>
bool dump(int fd, uint16_t type, uint32_t sequence, const Header& header, Visitor&& visit) {
    struct {
        nlmsghdr message;
        Header body;
    } request{};
    request.message.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
    request.message.nlmsg_type = type;
    request.message.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.message.nlmsg_seq = sequence;
    request.body = header;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.message.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
        return false;
    }
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, kDumpWaitMs) <= 0) {
            return false;
        }
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const auto length = static_cast<size_t>(received);
        for (size_t offset = 0; offset + sizeof(nlmsghdr) <= length;) {
            auto* message = reinterpret_cast<nlmsghdr*>(buffer.data() + offset);
            if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > length - offset) {
                break;
            }
            offset += NLMSG_ALIGN(message->nlmsg_len);
            if (message->nlmsg_seq != sequence) {
                continue;
            }
            if (message->nlmsg_type == NLMSG_DONE) {
                return true;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
            visit(message);
        }
    }
}

// The attributes of a message, each checked to lie inside it.
template <typename Visitor> void forEachAttribute(nlmsghdr* message, size_t headerSize, Visitor&& visit) {
    if (message->nlmsg_len < NLMSG_LENGTH(headerSize)) {
        return;
    }
    int remaining = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(headerSize));
    auto* attribute =
        reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(NLMSG_DATA(message)) + NLMSG_ALIGN(headerSize));
    for (; RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
        visit(attribute);
    }
}

uint32_t attributeU32(const rtattr* attribute) {
    uint32_t value = 0;
    if (RTA_PAYLOAD(attribute) >= sizeof(value)) {
        std::memcpy(&value, RTA_DATA(attribute), sizeof(value));
    }
    return value;
}

} // namespace

struct Reachability::Shared {
    Descriptor requests;
    std::mutex requestMutex;
    uint32_t sequence = 0;

    std::mutex stateMutex;
    std::optional<uint32_t> flags;

    Descriptor monitor;
    Descriptor wake;
    std::thread watcher;
    // Reports queued for the main queue are dropped unless they belong to the current run.
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> running{false};

    std::optional<uint32_t> readFlags() {
        std::lock_guard lock(requestMutex);
        // Links that carry traffic: switched on, with a carrier, and not the loopback.
        std::set<int> linksUp;
        ifinfomsg linkHeader{};
        linkHeader.ifi_family = AF_UNSPEC;
        if (!dump(requests.get(), RTM_GETLINK, ++sequence, linkHeader, [&](nlmsghdr* message) {
                if (message->nlmsg_type == RTM_NEWLINK && message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
                    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
                    const unsigned needed = IFF_UP | kLinkLowerUp;
                    if ((link->ifi_flags & needed) == needed && (link->ifi_flags & IFF_LOOPBACK) == 0) {
                        linksUp.insert(link->ifi_index);
                    }
                }
            })) {
            return std::nullopt;
        }
        // Receivers are found and reached over IPv4 on the local network, often one without a gateway: an IPv4
        // address on such a link is enough, whatever the routing table says beyond it.
        bool reachable = false;
        ifaddrmsg addressHeader{};
        addressHeader.ifa_family = AF_INET;
        if (!dump(requests.get(), RTM_GETADDR, ++sequence, addressHeader, [&](nlmsghdr* message) {
                if (message->nlmsg_type != RTM_NEWADDR || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
                    return;
                }
                const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
                if (address->ifa_family != AF_INET || linksUp.count(static_cast<int>(address->ifa_index)) == 0 ||
                    address->ifa_scope == RT_SCOPE_HOST || address->ifa_scope == RT_SCOPE_NOWHERE) {
                    return;
                }
                uint32_t addressFlags = address->ifa_flags;
                std::optional<uint32_t> local;
                forEachAttribute(message, sizeof(ifaddrmsg), [&](const rtattr* attribute) {
                    if (attribute->rta_type == IFA_FLAGS) {
                        addressFlags = attributeU32(attribute);
                    } else if (attribute->rta_type == IFA_LOCAL || (attribute->rta_type == IFA_ADDRESS && !local)) {
                        local = ntohl(attributeU32(attribute));
                    }
                });
                // An address still being checked, or found to be taken, carries nothing yet.
                if ((addressFlags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) != 0 || !local || *local == 0 ||
                    (*local >> 24) == IN_LOOPBACKNET) {
                    return;
                }
                reachable = true;
            })) {
            return std::nullopt;
        }
        return reachable ? uint32_t{kFlagReachable} : uint32_t{0};
    }
};

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    auto shared = std::make_shared<Shared>();
    shared->requests = Descriptor(openRoutingSocket(0));
    if (!shared->requests.valid()) {
        return nullptr;
    }
    // The watch socket is opened here too, so that it belongs to the creator's network namespace.
    shared->monitor = Descriptor(openRoutingSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE));
    if (!shared->monitor.valid()) {
        return nullptr;
    }
    return std::unique_ptr<Reachability>(new Reachability(std::move(shared)));
}

Reachability::Reachability(std::shared_ptr<Shared> shared) : mShared(std::move(shared)) {}

Reachability::~Reachability() {
    stopNotifier();
}

bool Reachability::startNotifier() {
    if (mShared->running) {
        return true;
    }
    mShared->wake = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!mShared->wake.valid()) {
        return false;
    }
    ++mShared->generation;
    mShared->running = true;
    mShared->watcher = std::thread([this] { watch(); });
    return true;
}

void Reachability::stopNotifier() {
    if (!mShared->running) {
        return;
    }
    mShared->running = false;
    ++mShared->generation;
    const uint64_t one = 1;
    (void)!::write(mShared->wake.get(), &one, sizeof(one));
    mShared->watcher.join();
    mShared->wake = Descriptor();
}

void Reachability::watch() {
    const std::shared_ptr<Shared> shared = mShared;
    const uint64_t generation = shared->generation;
    const void* object = this;
    std::optional<uint32_t> reported;
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    bool changed = true;
    while (shared->running) {
        if (changed) {
            // A kernel change announces itself several times (link, address, route); the flags are read once
            // the burst has been drained, and a report goes out only when they differ from the last one.
            const std::optional<uint32_t> flags = shared->readFlags();
            const uint32_t current = flags.value_or(0);
            if (!reported || *reported != current) {
                reported = current;
                {
                    std::lock_guard lock(shared->stateMutex);
                    shared->flags = current;
                }
                std::weak_ptr<Shared> weak = shared;
                dispatch::Queue::main().async([weak, generation, object] {
                    const std::shared_ptr<Shared> alive = weak.lock();
                    if (alive && alive->running && alive->generation == generation) {
                        NotificationCenter::defaultCenter().post(kChangedNotification, {}, object);
                    }
                });
            }
            changed = false;
        }
        pollfd waiting[2] = {{shared->monitor.get(), POLLIN, 0}, {shared->wake.get(), POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((waiting[1].revents & POLLIN) != 0) {
            break;
        }
        if ((waiting[0].revents & (POLLIN | POLLERR)) != 0) {
            // An overflow (ENOBUFS) loses messages, not the state: the flags are read again either way.
            for (;;) {
                const ssize_t received = ::recv(shared->monitor.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (received > 0 || (received < 0 && (errno == ENOBUFS || errno == EINTR))) {
                    continue;
                }
                break;
            }
            changed = true;
        }
    }
}

Reachability::ConnectionState Reachability::currentReachabilityStatus() {
    std::optional<uint32_t> flags;
    {
        std::lock_guard lock(mShared->stateMutex);
        flags = mShared->flags;
    }
    if (!flags) {
        flags = readFlags();
        if (!flags) {
            return ConnectionState::NoConnection;
        }
        std::lock_guard lock(mShared->stateMutex);
        mShared->flags = flags;
    }
    return connectionStateForFlags(*flags);
}

Reachability::ConnectionState Reachability::connectionStateForFlags(uint32_t flags) {
    if ((flags & kFlagReachable) == 0) {
        return ConnectionState::NoConnection;
    }
    if ((flags & kFlagConnectionRequired) == 0) {
        return ConnectionState::WiFi;
    }
    if ((flags & (kFlagConnectionOnTraffic | kFlagConnectionOnDemand)) != 0 &&
        (flags & kFlagInterventionRequired) == 0) {
        return ConnectionState::WiFi;
    }
    return ConnectionState::NoConnection;
}

std::optional<uint32_t> Reachability::readFlags() {
    return mShared->readFlags();
}

} // namespace platform::net
