#include "source/session/SimpleBroadcast.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Logger.h"
#include "source/Utils/SocketAddress.h"
#include "source/session/TextField.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <system_error>
#include <vector>

namespace PLX {

namespace {

constexpr uint8_t kMulticastTtl = 1;

bool nonEmpty(const char* text) {
    return text != nullptr && text[0] != '\0';
}

} // namespace

SimpleBroadcast::~SimpleBroadcast() {
    close();
}

int SimpleBroadcast::open(const char* group, uint16_t port) {
    if (!nonEmpty(group) || std::strlen(group) >= sizeof(mGroup) || port == 0) {
        return eErrorCodeInvalid;
    }
    if (mReceiveBuffer) {
        return eErrorCodeBusy;
    }
    mReceiveBuffer = std::make_unique<char[]>(kReceiveBufferSize);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mChanged = false;
        mInterfaces.clear();
        mInterfaceSockets.clear();
    }
    copyText(mGroup, group);
    mPort = port;
    return eErrorCodeSuccess;
}

void SimpleBroadcast::close() {
    stop();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        releaseAllSockets();
        mInterfaces.clear();
        mChanged = false;
    }
    mReceiveBuffer.reset();
}

bool SimpleBroadcast::setNetworkInterfaces(const InterfaceMap* interfaces) {
    std::lock_guard<std::mutex> lock(mMutex);
    const bool wasChanged = mChanged;
    if (interfaces == nullptr || interfaces->empty()) {
        if (!mInterfaces.empty()) {
            mInterfaces.clear();
            mChanged = true;
        }
    } else if (mInterfaces.empty()) {
        for (const auto& [name, record] : *interfaces) {
            if (static_cast<int>(mInterfaces.size()) >= kMaxInterfaces) {
                break;
            }
            mInterfaces.emplace(name, record);
        }
        mChanged = true;
    } else {
        InterfaceMap old;
        old.swap(mInterfaces);
        std::vector<const NetworkInterface*> added;
        for (const auto& [name, given] : *interfaces) {
            const auto kept = old.find(name);
            if (kept == old.end()) {
                added.push_back(&given);
                continue;
            }
            NetworkInterface& record = kept->second;
            // The name never counts: a renamed interface is one removal and one addition.
            for (auto field : {&NetworkInterface::ip, &NetworkInterface::netmask, &NetworkInterface::broadcast}) {
                if (std::strcmp(record.*field, given.*field) != 0) {
                    copyText(record.*field, given.*field);
                    mChanged = true;
                }
            }
            if (std::strcmp(record.mac, given.mac) != 0) {
                copyText(record.mac, given.mac);
                mChanged = true;
            }
            mInterfaces.emplace(name, record);
            old.erase(kept);
        }
        if (!old.empty() || !added.empty()) {
            mChanged = true;
        }
        for (const NetworkInterface* record : added) {
            if (static_cast<int>(mInterfaces.size()) >= kMaxInterfaces) {
                break;
            }
            mInterfaces.emplace(record->name, *record);
        }
    }
    if (mChanged && !wasChanged) {
        mWake.signal();
    }
    return mChanged;
}

int SimpleBroadcast::start(Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    if (!mReceiveBuffer) {
        return eErrorCodeNotInitialized;
    }
    mListener = listener;
    mRunning = true;
    try {
        mThread = std::thread(&SimpleBroadcast::run, this);
    } catch (const std::system_error&) {
        stop();
        return eErrorCodeNoMem;
    }
    return eErrorCodeSuccess;
}

void SimpleBroadcast::stop() {
    mRunning = false;
    mWake.signal();
    if (mThread.joinable()) {
        mThread.join();
    }
    mListener = nullptr;
}

Socket* SimpleBroadcast::interfaceSocket(const char* interfaceName) {
    const auto it = mInterfaceSockets.find(interfaceName);
    return it == mInterfaceSockets.end() ? nullptr : it->second.get();
}

int SimpleBroadcast::send(const char* interfaceName, const void* data, int length, const char* host, uint16_t port) {
    if (data == nullptr || length < 1) {
        return 0;
    }
    sockaddr_storage to{};
    socklen_t toLength = 0;
    const int made = makeAddress(&to, &toLength, host, port, AF_INET);
    if (made != eErrorCodeSuccess) {
        return made;
    }
    return deliver(interfaceName, data, length, reinterpret_cast<const sockaddr*>(&to), toLength, host, port);
}

int SimpleBroadcast::sendTo(const char* interfaceName, const void* data, int length, const sockaddr* to,
                            socklen_t toLength) {
    if (data == nullptr || length < 1) {
        return 0;
    }
    return deliver(interfaceName, data, length, to, toLength, nullptr, 0);
}

int SimpleBroadcast::deliver(const char* interfaceName, const void* data, int length, const sockaddr* to,
                             socklen_t toLength, const char* host, uint16_t port) {
    std::lock_guard<std::mutex> lock(mMutex);
    const bool named = nonEmpty(interfaceName);
    Socket* socket = named ? interfaceSocket(interfaceName) : mSharedSocket.get();
    if (socket == nullptr) {
        return named ? eErrorCodeNotExist : eErrorCodeNotInitialized;
    }
    const int result = socket->sendToRaw(data, length, to, toLength);
    if (result == length) {
        return result;
    }
    if (named && host != nullptr) {
        faultLine("[E] SimpleBroadcast: SEND FAILED: %s %s %u %s:%u %d %d\n", interfaceName, socket->getInterfaceName(),
                  socket->getInterfaceIndex(), host, port, length, result);
    } else if (named) {
        faultLine("[E] SimpleBroadcast: SEND FAILED: %s %s %u %d %d\n", interfaceName, socket->getInterfaceName(),
                  socket->getInterfaceIndex(), length, result);
    } else if (host != nullptr) {
        faultLine("[E] SimpleBroadcast: SEND FAILED: %s:%u %d %d\n", host, port, length, result);
    } else {
        faultLine("[E] SimpleBroadcast: SEND FAILED: %d %d\n", length, result);
    }
    return result;
}

int SimpleBroadcast::broadcast(const char* interfaceName, const void* data, int length) {
    if (!nonEmpty(interfaceName) || data == nullptr || length < 1) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const auto record = mInterfaces.find(interfaceName);
    Socket* socket = interfaceSocket(interfaceName);
    if (record == mInterfaces.end() || socket == nullptr) {
        return eErrorCodeNotExist;
    }
    const char* address = record->second.broadcast;
    const int result = socket->sendTo(data, length, address, mPort);
    if (result != length) {
        faultLine("[E] SimpleBroadcast: BROADCAST FAILED: %s %s %u %s:%u %d %d\n", interfaceName,
                  socket->getInterfaceName(), socket->getInterfaceIndex(), address, mPort, length, result);
    }
    return result;
}

int SimpleBroadcast::multicast(const char* interfaceName, const void* data, int length) {
    if (!nonEmpty(interfaceName) || data == nullptr || length < 1) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    Socket* socket = interfaceSocket(interfaceName);
    if (socket == nullptr) {
        return eErrorCodeNotExist;
    }
    const int result = socket->sendTo(data, length, mGroup, mPort);
    if (result != length) {
        faultLine("[E] SimpleBroadcast: MULTICASE FAILED: %s %s %u %s:%u %d %d\n", interfaceName,
                  socket->getInterfaceName(), socket->getInterfaceIndex(), mGroup, mPort, length, result);
    }
    return result;
}

int SimpleBroadcast::createSocket(const char* interfaceAddress, uint16_t port, const char* group,
                                  std::unique_ptr<Socket>* out) {
    if (port == 0 || group == nullptr || out == nullptr || std::strlen(group) < kMinAddressLength) {
        return eErrorCodeInvalid;
    }
    if (interfaceAddress != nullptr && std::strlen(interfaceAddress) < kMinAddressLength) {
        interfaceAddress = nullptr;
    }
    auto socket = std::make_unique<Socket>();
    int result = socket->open(AF_INET, SOCK_DGRAM, 0);
    if (result == eErrorCodeSuccess) {
        result = socket->setReuseAddress(true);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->setNoSigPipe(true);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->setNonBlocking(true);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->bind(interfaceAddress, port);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->setReuseAddress(true);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->setPacketInfo(true);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->setBroadcast(true);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->setMulticastLoop(0);
    }
    if (result == eErrorCodeSuccess) {
        result = socket->setMulticastTTL(kMulticastTtl);
    }
    if (result == eErrorCodeSuccess && interfaceAddress != nullptr) {
        result = socket->setMulticastInterface(interfaceAddress);
    }
    if (result == eErrorCodeSuccess && interfaceAddress != nullptr) {
        result = socket->joinMulticastGroup(group, interfaceAddress);
    }
    if (result != eErrorCodeSuccess) {
        return result;
    }
    *out = std::move(socket);
    return eErrorCodeSuccess;
}

void SimpleBroadcast::releaseSocket(std::unique_ptr<Socket> socket) {
    if (socket) {
        socket->shutdown();
        socket->close();
    }
}

void SimpleBroadcast::releaseAllSockets() {
    releaseSocket(std::move(mSharedSocket));
    for (auto& [name, socket] : mInterfaceSockets) {
        releaseSocket(std::move(socket));
    }
    mInterfaceSockets.clear();
    mJoined.clear();
}

bool SimpleBroadcast::joinedThroughAnother(const Socket* socket, const NetworkInterface& record) const {
    for (const std::string& name : mJoined) {
        const auto other = mInterfaceSockets.find(name);
        const auto otherRecord = mInterfaces.find(name);
        if (other == mInterfaceSockets.end() || otherRecord == mInterfaces.end()) {
            continue;
        }
        // Two names of one device (an address with a label of its own) share one membership: the system refuses a
        // second one there.
        if ((socket->getInterfaceIndex() != 0 && other->second->getInterfaceIndex() == socket->getInterfaceIndex()) ||
            std::strcmp(otherRecord->second.ip, record.ip) == 0) {
            return true;
        }
    }
    return false;
}

int SimpleBroadcast::buildMissingSockets(std::map<std::string, Socket*>* listed, bool* built) {
    Logger& log = logger();
    int result = eErrorCodeSuccess;
    *built = false;
    for (const auto& [name, record] : mInterfaces) {
        if (mInterfaceSockets.count(name) != 0) {
            continue;
        }
        std::unique_ptr<Socket> socket;
        const int made = createSocket(record.ip, mPort, mGroup, &socket);
        if (made != eErrorCodeSuccess) {
            log.logError("SimpleBroadcast: OPEN MULTICAST SOCKET FAILED: %s %s:%u %s", name.c_str(), record.ip, mPort,
                         mGroup);
            result = made;
            continue;
        }
        socket->setInterface(name.c_str());
        (*listed)[name] = socket.get();
        mInterfaceSockets[name] = std::move(socket);
        *built = true;
    }
    // Without any interface socket there is nothing to read; the shared socket waits for one.
    if (!mSharedSocket && (mInterfaces.empty() || !mInterfaceSockets.empty())) {
        const int made = createSocket(nullptr, mPort, mGroup, &mSharedSocket);
        if (made != eErrorCodeSuccess) {
            log.logError("SimpleBroadcast: OPEN MULTICAST SOCKET FAILED: :%u %s %d", mPort, mGroup, made);
            return made;
        }
        *built = true;
    }
    if (!mSharedSocket) {
        return result;
    }
    for (const auto& [name, socket] : mInterfaceSockets) {
        if (mJoined.count(name) != 0) {
            continue;
        }
        const NetworkInterface& record = mInterfaces.at(name);
        if (!joinedThroughAnother(socket.get(), record)) {
            const int joined = mSharedSocket->joinMulticastGroup(mGroup, record.ip);
            if (joined != eErrorCodeSuccess) {
                log.logError("SimpleBroadcast: JOIN MULTICAST GROUP FAILED: %s %s %s %d", name.c_str(), record.ip,
                             mGroup, joined);
                result = joined;
                continue;
            }
            *built = true;
        }
        mJoined.insert(name);
    }
    return result;
}

void SimpleBroadcast::receiveShared(Listener* listener, Socket* socket) {
    sockaddr_storage from{};
    uint32_t index = 0;
    char name[IF_NAMESIZE] = {};
    const int count = socket->recvMsg(mReceiveBuffer.get(), kReceiveBufferSize - 1, &index, name,
                                      reinterpret_cast<sockaddr*>(&from), kAddressBufferSize);
    if (count > 0) {
        mReceiveBuffer[count] = '\0';
        listener->onSimpleBroadcastRecv(this, mReceiveBuffer.get(), count, index, name,
                                        reinterpret_cast<const sockaddr*>(&from), kAddressBufferSize);
        return;
    }
    // The system reports an empty datagram and a failed receive alike; neither may silence discovery, so the
    // thread goes on as it does for the interface sockets.
    logger().logError("SimpleBroadcast: MULTICAST SOCKET ERROR. (%d)", count);
    listener->onSimpleBroadcastError(this, count);
}

bool SimpleBroadcast::receiveListed(Listener* listener, Socket* socket) {
    sockaddr_storage from{};
    socklen_t fromLength = kAddressBufferSize;
    const int count = socket->recvFromRaw(mReceiveBuffer.get(), kReceiveBufferSize - 1,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (count > 0) {
        mReceiveBuffer[count] = '\0';
        listener->onSimpleBroadcastRecv(this, mReceiveBuffer.get(), count, socket->getInterfaceIndex(),
                                        socket->getInterfaceName(), reinterpret_cast<const sockaddr*>(&from),
                                        fromLength);
        return true;
    }
    if (count == 0) {
        logger().logError("SimpleBroadcast: MULTICAST SOCKET ERROR. (EOF)");
        listener->onSimpleBroadcastError(this, eErrorCodeEof);
        return true;
    }
    logger().logError("SimpleBroadcast: MULTICAST SOCKET ERROR. (%d)", count);
    listener->onSimpleBroadcastError(this, count);
    return false;
}

void SimpleBroadcast::run() {
    Listener* listener = mListener;
    listener->onSimpleBroadcastBegin(this);
    // The thread's own view of the sockets, refreshed only when it builds them; only this thread releases them.
    std::map<std::string, Socket*> listed;
    Socket* shared = nullptr;
    std::vector<pollfd> waits;
    // Set while a socket or a membership is missing: when it is tried again.
    std::optional<std::chrono::steady_clock::time_point> retryAt;
    while (mRunning) {
        std::unique_lock<std::mutex> lock(mMutex);
        const auto now = std::chrono::steady_clock::now();
        if (mChanged || (retryAt && now >= *retryAt)) {
            if (mChanged) {
                releaseAllSockets();
                listed.clear();
                mChanged = false;
            }
            bool built = false;
            const int result = buildMissingSockets(&listed, &built);
            shared = mSharedSocket.get();
            retryAt.reset();
            if (result != eErrorCodeSuccess) {
                retryAt = now + std::chrono::milliseconds(kIdleWaitMs);
            }
            const bool readable = shared != nullptr && !listed.empty();
            lock.unlock();
            if (built && (result == eErrorCodeSuccess || readable)) {
                listener->onSimpleBroadcastSocketOpened(this);
            }
            if (result != eErrorCodeSuccess) {
                listener->onSimpleBroadcastOpenSocketFailed(this, result);
            }
        } else {
            lock.unlock();
        }
        int waitMs = static_cast<int>(kIdleWaitMs);
        if (retryAt) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*retryAt - std::chrono::steady_clock::now());
            waitMs = std::clamp(static_cast<int>(left.count()), 0, waitMs);
        }
        if (shared == nullptr || listed.empty() || shared->getDescriptor() < 0) {
            mWake.waitFor(static_cast<uint32_t>(waitMs));
            continue;
        }

        waits.clear();
        waits.push_back({shared->getDescriptor(), POLLIN, 0});
        for (const auto& [name, socket] : listed) {
            waits.push_back({socket->getDescriptor(), POLLIN, 0});
        }
        const int ready = ::poll(waits.data(), waits.size(), waitMs);
        if (ready < 0 && errno != EINTR) {
            logger().logError("SimpleBroadcast: RECV THREAD ERROR. (%d)", errno);
            listener->onSimpleBroadcastError(this, eErrorCodeFault);
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (!mRunning) {
            break;
        }
        if (waits[0].revents != 0) {
            receiveShared(listener, shared);
        }
        std::size_t i = 1;
        for (const auto& [name, socket] : listed) {
            if (waits[i++].revents != 0 && !receiveListed(listener, socket)) {
                break;
            }
        }
    }
    listener->onSimpleBroadcastEnd(this);
}

} // namespace PLX
