#include "source/Utils/Socket.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace PLX {

namespace {

// A send without a time limit looks at the socket once a second, so a stuck peer never holds a thread in one
// unbounded system wait.
constexpr int kUnlimitedSendWaitMs = 1000;
// Space for the control messages recvMsg reads (the packet-information entry among them).
constexpr std::size_t kControlSize = 192;
// SO_BINDTODEVICE takes names of up to 16 characters.
constexpr std::size_t kMaxDeviceNameLength = 16;

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Polls one descriptor; a negative time waits without limit. 0 when ready (an error or hang-up counts as ready:
// the following call reports it), eErrorCodeTimeout, or eErrorCodeEof when the wait itself fails.
int pollDescriptor(int descriptor, short events, int milliseconds) {
    const uint32_t start = uptimeMs();
    int remaining = milliseconds;
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, remaining);
        if (ready > 0) {
            return (entry.revents & POLLNVAL) != 0 ? eErrorCodeEof : eErrorCodeSuccess;
        }
        if (ready == 0) {
            return eErrorCodeTimeout;
        }
        if (errno != EINTR) {
            return eErrorCodeEof;
        }
        if (milliseconds > 0) {
            const uint32_t elapsed = uptimeMs() - start;
            if (elapsed >= static_cast<uint32_t>(milliseconds)) {
                return eErrorCodeTimeout;
            }
            remaining = milliseconds - static_cast<int>(elapsed);
        }
    }
}

int parseIPv4(const char* text, in_addr* out) {
    out->s_addr = htonl(INADDR_ANY);
    if (text == nullptr || text[0] == '\0') {
        return eErrorCodeSuccess;
    }
    return inet_pton(AF_INET, text, out) == 1 ? eErrorCodeSuccess : eErrorCodeFault;
}

bool fitsLocalPath(const char* path) {
    return std::strlen(path) < sizeof(sockaddr_un::sun_path);
}

sockaddr_un localAddress(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path));
    return address;
}

} // namespace

Socket::~Socket() {
    close();
}

void Socket::setInterface(const char* name) {
    std::memset(mInterfaceName, 0, sizeof(mInterfaceName));
    mInterfaceIndex = 0;
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    std::snprintf(mInterfaceName, sizeof(mInterfaceName), "%s", name);
    mInterfaceIndex = if_nametoindex(mInterfaceName);
}

int Socket::readAddress(bool peer, char* text, int size, uint16_t* port) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (mFamily != AF_INET && mFamily != AF_INET6) {
        return eErrorCodeNotSupported;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int result = peer ? ::getpeername(mDescriptor, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(mDescriptor, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) {
        return eErrorCodeFault;
    }
    return addressToString(reinterpret_cast<sockaddr*>(&address), text, size, port) == eErrorCodeSuccess
               ? eErrorCodeSuccess
               : eErrorCodeFault;
}

int Socket::getLocalAddress(char* text, int size, uint16_t* port) {
    return readAddress(false, text, size, port);
}

int Socket::getPeerAddress(char* text, int size, uint16_t* port) {
    return readAddress(true, text, size, port);
}

int Socket::setFlag(int level, int option, bool on) {
    const int value = on ? 1 : 0;
    return setLevelOption(level, option, &value, sizeof(value));
}

int Socket::setReuseAddress(bool on) {
    return setFlag(SOL_SOCKET, SO_REUSEADDR, on);
}

int Socket::setNonBlocking(bool on) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    const int flags = ::fcntl(mDescriptor, F_GETFL, 0);
    if (flags < 0) {
        return eErrorCodeFault;
    }
    const int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return ::fcntl(mDescriptor, F_SETFL, wanted) == 0 ? eErrorCodeSuccess : eErrorCodeFault;
}

int Socket::setTcpNoDelay(bool on) {
    return setFlag(IPPROTO_TCP, TCP_NODELAY, on);
}

int Socket::setNoSigPipe(bool on) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    mNoSigPipe = on;
    return eErrorCodeSuccess;
}

int Socket::sendFlags() const {
    return mNoSigPipe ? MSG_NOSIGNAL : 0;
}

int Socket::setBroadcast(bool on) {
    return setFlag(SOL_SOCKET, SO_BROADCAST, on);
}

int Socket::setPacketInfo(bool on) {
    return setFlag(IPPROTO_IP, IP_PKTINFO, on);
}

int Socket::changeMembership(int option, const char* group, const char* interfaceAddress) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (group == nullptr) {
        return eErrorCodeInvalid;
    }
    ip_mreq request{};
    if (inet_pton(AF_INET, group, &request.imr_multiaddr) != 1 ||
        parseIPv4(interfaceAddress, &request.imr_interface) != eErrorCodeSuccess) {
        return eErrorCodeFault;
    }
    if (::setsockopt(mDescriptor, IPPROTO_IP, option, &request, sizeof(request)) != 0) {
        faultLine("[E] Socket Error: %d\n", errno);
        return eErrorCodeFault;
    }
    return eErrorCodeSuccess;
}

int Socket::joinMulticastGroup(const char* group, const char* interfaceAddress) {
    return changeMembership(IP_ADD_MEMBERSHIP, group, interfaceAddress);
}

int Socket::leaveMulticastGroup(const char* group, const char* interfaceAddress) {
    return changeMembership(IP_DROP_MEMBERSHIP, group, interfaceAddress);
}

int Socket::setMulticastLoop(uint8_t on) {
    return setLevelOption(IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof(on));
}

int Socket::setMulticastTTL(uint8_t ttl) {
    return setLevelOption(IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
}

int Socket::setMulticastInterface(const char* interfaceAddress) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    in_addr address{};
    if (parseIPv4(interfaceAddress, &address) != eErrorCodeSuccess) {
        return eErrorCodeFault;
    }
    return setMulticastInterfaceAddress(address.s_addr);
}

int Socket::setMulticastInterfaceAddress(uint32_t interfaceAddress) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    in_addr address{};
    address.s_addr = interfaceAddress;
    if (::setsockopt(mDescriptor, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) != 0) {
        faultLine("[E] Socket Error: %d\n", errno);
        return eErrorCodeFault;
    }
    return eErrorCodeSuccess;
}

int Socket::bindToInterface(const char* name) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (name == nullptr) {
        return eErrorCodeInvalid;
    }
    const std::size_t length = std::strlen(name);
    if (length > kMaxDeviceNameLength || (length > 0 && if_nametoindex(name) == 0)) {
        return eErrorCodeInvalid;
    }
    if (::setsockopt(mDescriptor, SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(length)) != 0) {
        faultLine("[E] Socket Error: %d\n", errno);
        return eErrorCodeFault;
    }
    return eErrorCodeSuccess;
}

int Socket::getMilliseconds(int option, int* milliseconds) {
    timeval value{};
    socklen_t length = sizeof(value);
    const int result = getLevelOption(SOL_SOCKET, option, &value, &length);
    if (result == eErrorCodeSuccess && milliseconds != nullptr) {
        *milliseconds = static_cast<int>(value.tv_sec * 1000 + value.tv_usec / 1000);
    }
    return result;
}

int Socket::setMilliseconds(int option, int milliseconds) {
    timeval value{};
    value.tv_sec = milliseconds / 1000;
    value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return setLevelOption(SOL_SOCKET, option, &value, sizeof(value));
}

int Socket::getReceiveTimeout(int* milliseconds) {
    return getMilliseconds(SO_RCVTIMEO, milliseconds);
}

int Socket::setReceiveTimeout(int milliseconds) {
    return setMilliseconds(SO_RCVTIMEO, milliseconds);
}

int Socket::getSendTimeout(int* milliseconds) {
    return getMilliseconds(SO_SNDTIMEO, milliseconds);
}

int Socket::setSendTimeout(int milliseconds) {
    return setMilliseconds(SO_SNDTIMEO, milliseconds);
}

int Socket::getReceiveBufferSize(int* size) {
    socklen_t length = sizeof(int);
    return getOption(SO_RCVBUF, size, &length);
}

int Socket::setReceiveBufferSize(int size) {
    return setOption(SO_RCVBUF, &size, sizeof(size));
}

int Socket::getSendBufferSize(int* size) {
    socklen_t length = sizeof(int);
    return getOption(SO_SNDBUF, size, &length);
}

int Socket::setSendBufferSize(int size) {
    return setOption(SO_SNDBUF, &size, sizeof(size));
}

int Socket::waitConnected(int milliseconds) {
    const int waited = waitWritable(milliseconds);
    if (waited != eErrorCodeSuccess) {
        return waited;
    }
    int pending = 0;
    socklen_t length = sizeof(pending);
    if (::getsockopt(mDescriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        return eErrorCodeFault;
    }
    if (pending == 0) {
        return eErrorCodeSuccess;
    }
    return pending == EINPROGRESS ? eErrorCodeInProgress : eErrorCodeFault;
}

int Socket::open(int family, int type, int protocol, int descriptor) {
    if (mDescriptor >= 0) {
        return eErrorCodeBusy;
    }
    if (descriptor == -1) {
        descriptor = ::socket(family, type | SOCK_CLOEXEC, protocol);
        if (descriptor < 0) {
            return eErrorCodeFault;
        }
    }
    mFamily = family;
    mType = type;
    mProtocol = protocol;
    mDescriptor = descriptor;
    mReadDescriptor = descriptor;
    mWriteDescriptor = descriptor;
    mOpen = true;
    return eErrorCodeSuccess;
}

void Socket::close() {
    if (mOpen && mDescriptor >= 0) {
        ::shutdown(mDescriptor, SHUT_RDWR);
        ::close(mDescriptor);
    }
    mOpen = false;
    mDescriptor = -1;
    mReadDescriptor = -1;
    mWriteDescriptor = -1;
    mFamily = AF_INET;
    mType = SOCK_STREAM;
    mProtocol = 0;
    mBoundAddress.clear();
    mBoundPort = 0;
    mNoSigPipe = false;
}

void Socket::detach() {
    mOpen = false;
    mDescriptor = -1;
    mReadDescriptor = -1;
    mWriteDescriptor = -1;
}

void Socket::shutdown() {
    if (mOpen && mDescriptor >= 0) {
        ::shutdown(mDescriptor, SHUT_RDWR);
    }
}

int Socket::resolve(const char* host, uint16_t port, sockaddr_storage* address, socklen_t* length) {
    if (host == nullptr || host[0] == '\0' || port == 0 || address == nullptr || length == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mFamily != AF_INET && mFamily != AF_INET6) {
        return eErrorCodeNotSupported;
    }
    addrinfo hints{};
    hints.ai_family = mFamily;
    hints.ai_socktype = mType;
    hints.ai_flags = AI_NUMERICSERV;
    char service[8];
    std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo* results = nullptr;
    if (::getaddrinfo(host, service, &hints, &results) != 0) {
        return eErrorCodeAccess;
    }
    if (results == nullptr) {
        return eErrorCodeNotExist;
    }
    const bool fits = results->ai_addrlen <= sizeof(*address);
    if (fits) {
        std::memset(address, 0, sizeof(*address));
        std::memcpy(address, results->ai_addr, results->ai_addrlen);
        *length = results->ai_addrlen;
    }
    ::freeaddrinfo(results);
    return fits ? eErrorCodeSuccess : eErrorCodeFault;
}

int Socket::connectResult(int result) {
    if (result == 0) {
        return eErrorCodeSuccess;
    }
    if (errno == EINPROGRESS) {
        return eErrorCodeInProgress;
    }
    faultLine("[E] Socket(%d) - Connect Error: %d\n", mDescriptor, errno);
    return eErrorCodeFault;
}

int Socket::connect(const char* host, uint16_t port) {
    if (mDescriptor < 0 || !mOpen) {
        return eErrorCodeNotInitialized;
    }
    if (mFamily == AF_UNIX) {
        return eErrorCodeNotImplemented;
    }
    if (mFamily != AF_INET && mFamily != AF_INET6) {
        return eErrorCodeNotSupported;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    const int resolved = resolve(host, port, &address, &length);
    if (resolved != eErrorCodeSuccess) {
        return resolved;
    }
    return connectRaw(reinterpret_cast<sockaddr*>(&address), length);
}

int Socket::connectAddress(const char* address, uint16_t port) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (address == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mFamily == AF_UNIX) {
        if (!fitsLocalPath(address)) {
            return eErrorCodeInvalid;
        }
        const sockaddr_un local = localAddress(address);
        return connectRaw(reinterpret_cast<const sockaddr*>(&local), sizeof(local));
    }
    if (mFamily != AF_INET && mFamily != AF_INET6) {
        return eErrorCodeNotSupported;
    }
    sockaddr_storage parsed{};
    socklen_t length = 0;
    if (makeAddress(&parsed, &length, address, port, mFamily) != eErrorCodeSuccess) {
        return eErrorCodeFault;
    }
    return connectRaw(reinterpret_cast<sockaddr*>(&parsed), length);
}

int Socket::connectRaw(const sockaddr* address, socklen_t length) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    return connectResult(::connect(mDescriptor, address, length));
}

int Socket::bindPort(uint16_t port) {
    return bind(nullptr, port);
}

int Socket::bindLocal(const char* path, uint16_t port) {
    if (path == nullptr) {
        return eErrorCodeInvalid;
    }
    if (!fitsLocalPath(path)) {
        return eErrorCodeInvalid;
    }
    // Only a socket left behind by an earlier run is ours to remove; a path that names anything else is a mistake
    // that must not cost the file.
    struct stat existing {};
    if (::lstat(path, &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        ::unlink(path);
    }
    const sockaddr_un local = localAddress(path);
    if (::bind(mDescriptor, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        return eErrorCodeFault;
    }
    mBoundAddress = path;
    mBoundPort = port;
    return eErrorCodeSuccess;
}

int Socket::bind(const char* address, uint16_t port) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (mFamily == AF_UNIX) {
        return bindLocal(address, port);
    }
    if (mFamily != AF_INET && mFamily != AF_INET6) {
        return eErrorCodeNotSupported;
    }
    sockaddr_storage local{};
    socklen_t length = 0;
    if (makeAddress(&local, &length, address, port, mFamily) != eErrorCodeSuccess) {
        return eErrorCodeFault;
    }
    if (::bind(mDescriptor, reinterpret_cast<sockaddr*>(&local), length) != 0) {
        return eErrorCodeFault;
    }
    if (mType == SOCK_STREAM || mType == SOCK_DGRAM) {
        char text[kAddressTextSize] = {};
        uint16_t actualPort = 0;
        if (getLocalAddress(text, sizeof(text), &actualPort) == eErrorCodeSuccess) {
            mBoundAddress = text;
            mBoundPort = actualPort;
        }
    }
    return eErrorCodeSuccess;
}

int Socket::listen(int backlog) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    return ::listen(mDescriptor, backlog) == 0 ? eErrorCodeSuccess : eErrorCodeFault;
}

std::unique_ptr<Socket> Socket::accept(int* error) {
    int ignored = 0;
    int& result = error != nullptr ? *error : ignored;
    if (mDescriptor < 0) {
        result = eErrorCodeNotInitialized;
        return nullptr;
    }
    if (mFamily == AF_UNIX) {
        result = eErrorCodeNotImplemented;
        return nullptr;
    }
    if (mFamily != AF_INET && mFamily != AF_INET6) {
        result = eErrorCodeNotSupported;
        return nullptr;
    }
    const int descriptor = ::accept4(mDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor < 0) {
        // Running out of descriptors or memory is told apart: the caller should wait rather than try again at once.
        const bool exhausted = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        result = exhausted ? eErrorCodeNoResources : eErrorCodeFault;
        return nullptr;
    }
    auto accepted = std::make_unique<Socket>();
    if (accepted->open(mFamily, mType, mProtocol, descriptor) != eErrorCodeSuccess) {
        ::shutdown(descriptor, SHUT_RDWR);
        ::close(descriptor);
        result = eErrorCodeFault;
        return nullptr;
    }
    result = eErrorCodeSuccess;
    return accepted;
}

int Socket::waitWritable(int milliseconds) {
    if (mDescriptor < 0 || mWriteDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    return pollDescriptor(mWriteDescriptor, POLLOUT, milliseconds < 0 ? 0 : milliseconds);
}

int Socket::waitReadable(int milliseconds) {
    if (mDescriptor < 0 || mReadDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    return pollDescriptor(mReadDescriptor, POLLIN, milliseconds < 0 ? 0 : milliseconds);
}

int Socket::recv(void* buffer, int length, int milliseconds) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    std::lock_guard<std::mutex> lock(mRecvMutex);
    if (length <= 0) {
        return 0;
    }
    if (buffer == nullptr) {
        return eErrorCodeInvalid;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t start = uptimeMs();
    // With a time limit no read may block, whatever mode the descriptor is in.
    const int flags = milliseconds >= 0 ? MSG_DONTWAIT : 0;
    int received = 0;
    for (;;) {
        const ssize_t count = ::recv(mDescriptor, bytes + received, static_cast<std::size_t>(length - received), flags);
        if (count > 0) {
            received += static_cast<int>(count);
            if (received == length) {
                return length;
            }
        } else if (count == 0) {
            return eErrorCodeEof;
        } else if (errno == EINTR) {
            continue;
        } else if (!wouldBlock(errno)) {
            faultLine("[E] Socket(%d) Recv Error: %d\n", mDescriptor, errno);
            return eErrorCodeFault;
        }
        if (milliseconds == 0) {
            return received;
        }
        int waited;
        if (milliseconds < 0) {
            if (received > 0) {
                return received;
            }
            waited = pollDescriptor(mReadDescriptor, POLLIN, -1);
        } else {
            const uint32_t elapsed = uptimeMs() - start;
            if (elapsed >= static_cast<uint32_t>(milliseconds)) {
                return eErrorCodeTimeout;
            }
            waited = pollDescriptor(mReadDescriptor, POLLIN, milliseconds - static_cast<int>(elapsed));
        }
        if (waited != eErrorCodeSuccess) {
            return waited;
        }
    }
}

int Socket::send(const void* data, int length, int milliseconds) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (length <= 0) {
        return 0;
    }
    if (data == nullptr) {
        return eErrorCodeInvalid;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t start = uptimeMs();
    const int flags = sendFlags() | (milliseconds >= 0 ? MSG_DONTWAIT : 0);
    int sent = 0;
    // Writes first and waits only when the socket has no room: most sends find room and need no poll.
    while (sent < length) {
        const ssize_t count = ::send(mDescriptor, bytes + sent, static_cast<std::size_t>(length - sent), flags);
        if (count > 0) {
            sent += static_cast<int>(count);
            if (milliseconds == 0) {
                return sent;
            }
            continue;
        }
        if (count == 0) {
            return eErrorCodeEof;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EPIPE) {
            return eErrorCodeEof;
        }
        if (!wouldBlock(errno)) {
            return eErrorCodeFault;
        }
        if (milliseconds == 0) {
            // One attempt that found no room, as a wait of no time reports it.
            return eErrorCodeTimeout;
        }
        int waited;
        if (milliseconds > 0) {
            const uint32_t elapsed = uptimeMs() - start;
            const int remaining =
                elapsed >= static_cast<uint32_t>(milliseconds) ? 0 : milliseconds - static_cast<int>(elapsed);
            waited = pollDescriptor(mWriteDescriptor, POLLOUT, remaining);
        } else {
            do {
                waited = pollDescriptor(mWriteDescriptor, POLLOUT, kUnlimitedSendWaitMs);
            } while (waited == eErrorCodeTimeout);
        }
        if (waited != eErrorCodeSuccess) {
            return waited;
        }
    }
    return sent;
}

int Socket::recvFrom(void* buffer, int length, char* addressText, int addressSize, uint16_t* port) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    socklen_t addressLength = 0;
    if (mFamily == AF_INET6) {
        addressLength = sizeof(sockaddr_in6);
    } else if (mFamily == AF_INET) {
        addressLength = sizeof(sockaddr_in);
    } else if (mFamily == AF_UNIX) {
        addressLength = sizeof(sockaddr_un);
    } else {
        return eErrorCodeNotSupported;
    }
    sockaddr_storage from{};
    const int count = recvFromRaw(buffer, length, reinterpret_cast<sockaddr*>(&from), &addressLength);
    if (count > 0) {
        addressToString(reinterpret_cast<sockaddr*>(&from), addressText, addressSize, port);
    }
    return count;
}

int Socket::recvFromRaw(void* buffer, int length, sockaddr* address, socklen_t* addressLength) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (buffer == nullptr || length < 0) {
        return eErrorCodeInvalid;
    }
    const ssize_t count = ::recvfrom(mDescriptor, buffer, static_cast<std::size_t>(length), 0, address, addressLength);
    return count < 0 ? eErrorCodeFault : static_cast<int>(count);
}

int Socket::sendTo(const void* data, int length, const char* host, uint16_t port) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    const int made = makeAddress(&address, &addressLength, host, port, mFamily);
    if (made != eErrorCodeSuccess) {
        return made;
    }
    return sendToRaw(data, length, reinterpret_cast<sockaddr*>(&address), addressLength);
}

int Socket::sendToRaw(const void* data, int length, const sockaddr* address, socklen_t addressLength) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (data == nullptr || length < 0) {
        return eErrorCodeInvalid;
    }
    const ssize_t count =
        ::sendto(mDescriptor, data, static_cast<std::size_t>(length), sendFlags(), address, addressLength);
    return count < 0 ? eErrorCodeFault : static_cast<int>(count);
}

int Socket::recvMsg(void* buffer, int length, uint32_t* interfaceIndex, char* interfaceName, sockaddr* from,
                    socklen_t fromLength) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (buffer == nullptr || length <= 0) {
        return eErrorCodeInvalid;
    }
    if (interfaceIndex != nullptr) {
        *interfaceIndex = 0;
    }
    if (interfaceName != nullptr) {
        interfaceName[0] = '\0';
    }
    iovec part{buffer, static_cast<std::size_t>(length)};
    alignas(cmsghdr) char control[kControlSize];
    msghdr message{};
    message.msg_name = from;
    message.msg_namelen = from != nullptr ? fromLength : 0;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t count = ::recvmsg(mDescriptor, &message, 0);
    if (count <= 0) {
        return eErrorCodeFault;
    }
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr; entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level != IPPROTO_IP || entry->cmsg_type != IP_PKTINFO) {
            continue;
        }
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(entry), sizeof(info));
        const auto index = static_cast<uint32_t>(info.ipi_ifindex);
        if (interfaceIndex != nullptr) {
            *interfaceIndex = index;
        }
        if (interfaceName != nullptr && if_indextoname(index, interfaceName) == nullptr) {
            interfaceName[0] = '\0';
        }
    }
    return static_cast<int>(count);
}

int Socket::sendMsg(const void* data, int length, const sockaddr* address, socklen_t addressLength) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    if (data == nullptr || length < 0) {
        return eErrorCodeInvalid;
    }
    iovec part{const_cast<void*>(data), static_cast<std::size_t>(length)};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(address);
    message.msg_namelen = addressLength;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t count = ::sendmsg(mDescriptor, &message, sendFlags());
    return count < 0 ? eErrorCodeFault : static_cast<int>(count);
}

int Socket::getLevelOption(int level, int option, void* value, socklen_t* length) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    return ::getsockopt(mDescriptor, level, option, value, length) == 0 ? eErrorCodeSuccess : eErrorCodeFault;
}

int Socket::setLevelOption(int level, int option, const void* value, socklen_t length) {
    if (mDescriptor < 0) {
        return eErrorCodeNotInitialized;
    }
    return ::setsockopt(mDescriptor, level, option, value, length) == 0 ? eErrorCodeSuccess : eErrorCodeFault;
}

int Socket::getOption(int option, void* value, socklen_t* length) {
    return getLevelOption(SOL_SOCKET, option, value, length);
}

int Socket::setOption(int option, const void* value, socklen_t length) {
    return setLevelOption(SOL_SOCKET, option, value, length);
}

int Socket::getTcpOption(int option, void* value, socklen_t* length) {
    return getLevelOption(IPPROTO_TCP, option, value, length);
}

int Socket::setTcpOption(int option, const void* value, socklen_t length) {
    return setLevelOption(IPPROTO_TCP, option, value, length);
}

} // namespace PLX
