#include "source/session/DiscoveryEndpoint.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/Utils/SocketAddress.h"
#include "source/session/CentralStoreKeys.h"

#include <chrono>

namespace PLX {

void DiscoveryEndpoint::onSimpleBroadcastBegin(SimpleBroadcast* /*sender*/) {
    logger().logCallback("SimpleBroadcast::Listener::onSimpleBroadcastBegin()");
}

void DiscoveryEndpoint::onSimpleBroadcastSocketOpened(SimpleBroadcast* /*sender*/) {
    logger().logCallback("SimpleBroadcast::Listener::onSimpleBroadcastSocketOpened()");
}

void DiscoveryEndpoint::onSimpleBroadcastOpenSocketFailed(SimpleBroadcast* /*sender*/, int result) {
    logger().logCallback("SimpleBroadcast::Listener::onSimpleBroadcastOpenSocketFailed() %d", result);
}

void DiscoveryEndpoint::onSimpleBroadcastRecv(SimpleBroadcast* /*sender*/, const char* data, int length,
                                              uint32_t interfaceIndex, const char* interfaceName, const sockaddr* from,
                                              socklen_t fromLength) {
    Logger& log = logger();
    bool dump = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        dump = mDumpEchoPackets;
    }
    if (dump) {
        log.logCallback("SimpleBroadcast::Listener::onSimpleBroadcastRecv() %u %s %d", interfaceIndex, interfaceName,
                        length);
        hexDumpToLog(reinterpret_cast<const uint8_t*>(data), length, 0);
        hexDumpToLog(reinterpret_cast<const uint8_t*>(from), static_cast<int>(fromLength), 0);
        char address[Socket::kAddressTextSize] = {};
        uint16_t port = 0;
        addressToString(from, address, sizeof(address), &port);
        log.log(Logger::kLevelInfo, "RECV FROM: %u %s %s:%u", interfaceIndex, interfaceName, address, port);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (acceptsDatagrams()) {
        parseDatagram(interfaceName, data, length, from, fromLength);
    } else {
        static LogRateLimit discarded;
        log.logWarningLimited(discarded, "SimpleBroadcast::Listener::onSimpleBroadcastRecv() %u %s %d DISCARDED",
                              interfaceIndex, interfaceName, length);
    }
}

void DiscoveryEndpoint::onSimpleBroadcastError(SimpleBroadcast* /*sender*/, int result) {
    logger().logCallback("SimpleBroadcast::Listener::onSimpleBroadcastError() %d", result);
    std::lock_guard<std::mutex> lock(mMutex);
    mLastTransportError = result;
}

void DiscoveryEndpoint::onSimpleBroadcastEnd(SimpleBroadcast* /*sender*/) {
    logger().logCallback("SimpleBroadcast::Listener::onSimpleBroadcastEnd()");
}

void DiscoveryEndpoint::onCentralStoreKeyValueAdded(CentralStore* /*store*/, const char* key,
                                                    const CentralStore::Value* /*value*/) {
    logger().logCallback("CentralStore::Listener::onCentralStoreKeyValueAdded() %s", key);
}

void DiscoveryEndpoint::onCentralStoreKeyValueChanged(CentralStore* /*store*/, const char* key,
                                                      const CentralStore::Value* /*value*/) {
    logger().logCallback("CentralStore::Listener::onCentralStoreKeyValueChanged() %s", key);
}

void DiscoveryEndpoint::onCentralStoreKeyValueRemoved(CentralStore* /*store*/, const char* key,
                                                      const CentralStore::Value* /*oldValue*/) {
    logger().logCallback("CentralStore::Listener::onCentralStoreKeyValueRemoved() %s", key);
}

void DiscoveryEndpoint::onCentralStoreKeyValueError(CentralStore* /*store*/, const char* key, int32_t result) {
    logger().logCallback("CentralStore::Listener::onCentralStoreKeyValueError() %s %d", key, result);
}

void DiscoveryEndpoint::onCentralStoreNetworkInterfaceAdded(CentralStore* /*store*/, NetworkInterface* record) {
    logger().logCallback("CentralStore::NetworkInterfaceListener::onCentralStoreNetworkInterfaceAdded() %s %s %s %s",
                         record->name, record->mac, record->ip, record->netmask);
}

void DiscoveryEndpoint::onCentralStoreNetworkInterfaceChanged(CentralStore* /*store*/, NetworkInterface* record) {
    logger().logCallback("CentralStore::NetworkInterfaceListener::onCentralStoreNetworkInterfaceChanged() %s %s %s %s",
                         record->name, record->mac, record->ip, record->netmask);
}

void DiscoveryEndpoint::onCentralStoreNetworkInterfaceRemoved(CentralStore* /*store*/, NetworkInterface* record) {
    logger().logCallback("CentralStore::NetworkInterfaceListener::onCentralStoreNetworkInterfaceRemoved() %s %s %s %s",
                         record->name, record->mac, record->ip, record->netmask);
}

bool DiscoveryEndpoint::tick(const std::atomic<bool>& running, std::atomic<bool>* early) {
    std::unique_lock<std::mutex> lock(mTickMutex);
    mTickWake.wait_for(lock, std::chrono::milliseconds(kTickMs),
                       [&running, early] { return !running.load() || (early != nullptr && early->load()); });
    if (early != nullptr) {
        early->store(false);
    }
    return running.load();
}

void DiscoveryEndpoint::hurry(std::atomic<bool>* early) {
    {
        std::lock_guard<std::mutex> lock(mTickMutex);
        early->store(true);
    }
    mTickWake.notify_all();
}

void DiscoveryEndpoint::stopThread(std::atomic<bool>* running, std::thread* thread) {
    {
        std::lock_guard<std::mutex> lock(mTickMutex);
        running->store(false);
    }
    mTickWake.notify_all();
    if (thread->joinable()) {
        thread->join();
    }
}

void DiscoveryEndpoint::readSwitches(CentralStore* store) {
    const auto read = [store](const char* key) {
        bool value = false;
        return store->getBool(key, &value) == eErrorCodeSuccess && value;
    };
    const bool multicastOnly = read(kKeyDiscoveryMulticastOnly);
    const bool broadcastOnly = read(kKeyDiscoveryBroadcastOnly);
    const bool dump = read(kKeyDiscoveryDumpEchoPacket);
    std::lock_guard<std::mutex> lock(mMutex);
    mMulticastOnly = multicastOnly;
    mBroadcastOnly = broadcastOnly;
    mDumpEchoPackets = dump;
}

void DiscoveryEndpoint::unregister(CentralStore* store) {
    if (store == nullptr) {
        return;
    }
    store->removeListener(static_cast<CentralStore::Listener*>(this));
    store->removeNotificationListener(static_cast<CentralStore::NotificationListener*>(this));
    store->removeNetworkInterfaceListener(static_cast<CentralStore::NetworkInterfaceListener*>(this));
}

} // namespace PLX
