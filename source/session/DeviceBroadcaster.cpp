#include "source/session/DeviceBroadcaster.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Text.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/TextField.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace PLX {

namespace {

constexpr const char* kNotifications[] = {kNotificationNetworkIsAvailable,
                                          kNotificationNetworkIsNotAvailable,
                                          kNotificationDeviceDiscoveryStart,
                                          kNotificationDeviceDiscoveryStop,
                                          kNotificationDeviceDiscoveryRestart,
                                          kNotificationDeviceDiscoveryRefresh,
                                          kNotificationWifiNetworkMode,
                                          kNotificationWifiSSID,
                                          kNotificationOSDIP};
constexpr const char* kSearchers[] = {"Parlex_Client", "Parlex_ButtonClient"};
constexpr std::size_t kMinSearchTargetLength = 10;
constexpr std::size_t kUserAgentMinWords = 4;

constexpr const char* kAliveFormat = "NOTIFY * HTTP/1.1\r\nHOST: %s:%u\r\nCACHE-CONTROL: max-age=%d\r\nNT: %s\r\n"
                                     "NTS: ssdp:alive\r\nLOCATION: %s:%d\r\nUSN: uuid:%s::%s::%s\r\nEXT:\r\n"
                                     "IF: %s:%s:%s\r\nSERVER: %s\r\nOPT: NM=%d,SSID=%s,OSDIP=%s\r\n\r\n";
constexpr const char* kByeByeFormat = "NOTIFY * HTTP/1.1\r\nHOST: %s:%u\r\nNT: %s\r\nNTS: ssdp:byebye\r\n"
                                      "USN: uuid:%s::%s::%s\r\nIF: %s:%s:%s\r\nSERVER: %s\r\n\r\n";
constexpr const char* kResponseFormat = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=%d\r\nST: %s\r\nLOCATION: %s:%d\r\n"
                                        "USN: uuid:%s::%s::%s\r\nEXT:\r\nIF: %s:%s:%s\r\nSERVER: %s\r\n"
                                        "OPT: NM=%d,SSID=%s,OSDIP=%s\r\n\r\n";

// The text of a data value, cut to the field.
void copyValueText(char* field, std::size_t size, const CentralStore::Value* value) {
    std::memset(field, 0, size);
    if (value == nullptr || value->type != CentralStore::eValueTypeData || value->value.data == nullptr ||
        value->length <= 0) {
        return;
    }
    const std::size_t length = std::min(static_cast<std::size_t>(value->length), size - 1);
    std::memcpy(field, value->value.data, length);
}

int lengthOf(int printed, int size) {
    return printed < 0 ? 0 : (printed < size ? printed : size - 1);
}

} // namespace

DeviceBroadcaster::~DeviceBroadcaster() {
    stop();
}

int DeviceBroadcaster::start(void* context, uint16_t port) {
    if (context == nullptr || port == 0) {
        return eErrorCodeInvalid;
    }
    if (mContext != nullptr) {
        return eErrorCodeBusy;
    }
    CentralStore* store = CentralStore::getInstance();
    if (store == nullptr) {
        return eErrorCodeNotInitialized;
    }
    mContext = context;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        clearIdentity();
    }
    int result = buildIdentity();
    if (result == eErrorCodeSuccess) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mTransport = std::make_unique<SimpleBroadcast>();
        }
        store->addListener(kKeyServiceName, this);
        store->addListener(kKeyServicePort, this);
        for (const char* name : kNotifications) {
            store->addNotificationListener(name, this);
        }
        readSwitches(store);
        result = mTransport->open(kDiscoveryGroup, kDiscoveryPort);
        if (result == eErrorCodeSuccess) {
            result = mTransport->start(this);
        }
    }
    if (result != eErrorCodeSuccess) {
        unregister(store);
        std::unique_ptr<SimpleBroadcast> transport;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            transport = std::move(mTransport);
        }
        transport.reset();
        mContext = nullptr;
        return result;
    }
    store->postNotification(kNotificationDeviceDiscoveryStart, false);
    return eErrorCodeSuccess;
}

void DeviceBroadcaster::stop() {
    if (mContext == nullptr) {
        return;
    }
    // Unregistered first, so that no late start notification brings the threads back once they are joined.
    unregister(CentralStore::getInstance());
    stopThreads();
    std::unique_ptr<SimpleBroadcast> transport;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        transport = std::move(mTransport);
    }
    // Destroyed without the lock: the receive thread may be waiting for it.
    transport.reset();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        clearIdentity();
    }
    mContext = nullptr;
}

void DeviceBroadcaster::requestByeBye() {
    std::lock_guard<std::mutex> lock(mMutex);
    sendByeBye();
}

void DeviceBroadcaster::requestAlive() {
    std::lock_guard<std::mutex> lock(mMutex);
    sendAlive();
}

void DeviceBroadcaster::onCentralStoreKeyValueAdded(CentralStore* store, const char* key,
                                                    const CentralStore::Value* value) {
    DiscoveryEndpoint::onCentralStoreKeyValueAdded(store, key, value);
    std::lock_guard<std::mutex> lock(mMutex);
    setServiceValue(key, value);
}

void DeviceBroadcaster::onCentralStoreKeyValueChanged(CentralStore* store, const char* key,
                                                      const CentralStore::Value* value) {
    DiscoveryEndpoint::onCentralStoreKeyValueChanged(store, key, value);
    std::lock_guard<std::mutex> lock(mMutex);
    setServiceValue(key, value);
}

void DeviceBroadcaster::onCentralStoreKeyValueRemoved(CentralStore* store, const char* key,
                                                      const CentralStore::Value* oldValue) {
    DiscoveryEndpoint::onCentralStoreKeyValueRemoved(store, key, oldValue);
    std::lock_guard<std::mutex> lock(mMutex);
    resetServiceValue(key);
}

void DeviceBroadcaster::onCentralStoreNotificaiton(CentralStore* /*store*/, const char* name,
                                                   const CentralStore::Value* value) {
    Logger& log = logger();
    log.logCallback("CentralStore::NotificationListener::onCentralStoreNotificaiton() %s", name);
    const std::string which = name;
    if (which == kNotificationNetworkIsAvailable || which == kNotificationNetworkIsNotAvailable) {
        std::lock_guard<std::mutex> lock(mMutex);
        mRefreshRequested = true;
    } else if (which == kNotificationDeviceDiscoveryStop) {
        stopThreads();
    } else if (which == kNotificationDeviceDiscoveryStart) {
        startThreads();
    } else if (which == kNotificationDeviceDiscoveryRestart) {
        restart();
    } else if (which == kNotificationDeviceDiscoveryRefresh) {
        requestAlive();
    } else if (which == kNotificationWifiNetworkMode) {
        const bool valid = value != nullptr && value->type == CentralStore::eValueTypeInt32 &&
                           value->value.int32Value >= 0 && value->value.int32Value <= kMaxWifiNetworkMode;
        std::lock_guard<std::mutex> lock(mMutex);
        mWifiNetworkMode = valid ? value->value.int32Value : 0;
    } else if (which == kNotificationWifiSSID) {
        std::lock_guard<std::mutex> lock(mMutex);
        copyValueText(mWifiSsid, sizeof(mWifiSsid), value);
    } else if (which == kNotificationOSDIP) {
        std::lock_guard<std::mutex> lock(mMutex);
        copyValueText(mOsdIp, sizeof(mOsdIp), value);
    } else {
        log.log(Logger::kLevelWarning, "UNPROCESSED NOTIFICATION: %s", name);
    }
}

void DeviceBroadcaster::onSimpleBroadcastSocketOpened(SimpleBroadcast* sender) {
    DiscoveryEndpoint::onSimpleBroadcastSocketOpened(sender);
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        waiting = mRunning && mLastAlive == 0;
    }
    // The first announcement waits only for the sockets, not for the alive thread's next second.
    if (waiting) {
        hurry(&mAliveDue);
    }
}

void DeviceBroadcaster::runAlive() {
    while (tick(mAliveRunning, &mAliveDue)) {
        const uint32_t now = uptimeMs();
        std::lock_guard<std::mutex> lock(mMutex);
        // A clock below the last announcement (wrapped) waits for an announcement made some other way.
        if (mLastAlive == 0 || (now >= mLastAlive && now - mLastAlive > kAliveIntervalMs)) {
            sendAlive();
        }
    }
}

void DeviceBroadcaster::runNetworkInterfaceWatch() {
    InterfaceTable last;
    int scansWithInterfaces = 0;
    int limit = 1;
    int sinceScan = 0;
    while (tick(mWatcherRunning)) {
        ++sinceScan;
        bool refresh = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            refresh = mRefreshRequested;
        }
        if (scansWithInterfaces >= kQuickScans && sinceScan < limit && !refresh && getLastTransportError() == 0) {
            continue;
        }
        sinceScan = 0;
        const bool hadInterfaces = !last.empty();
        const InterfaceChanges changes = scanNetworkInterfaces(&last, true);
        if (last.empty()) {
            limit = 1;
            scansWithInterfaces = 0;
            if (hadInterfaces) {
                logger().log(Logger::kLevelInfo, "REMOVE ALL NETWORK INTERFACES.");
                if (CentralStore* store = CentralStore::getInstance()) {
                    store->removeAllNetworkInterfaces(false);
                }
            }
        } else {
            limit = kSteadyScanSeconds;
            ++scansWithInterfaces;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        applyInterfaceChanges(changes, &mInterfaces);
        if ((!changes.empty() || mRefreshRequested) && mTransport) {
            mRefreshRequested = false;
            // A pending socket rebuild is followed by the alive thread's next announcement.
            if (!mTransport->setNetworkInterfaces(&mInterfaces)) {
                sendAlive();
            }
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mInterfaces.clear();
}

int DeviceBroadcaster::buildIdentity() {
    CentralStore* store = CentralStore::getInstance();
    DiscoveryIdentity identity;
    const int result = buildDiscoveryIdentity(store, &identity);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    Logger& log = logger();
    log.log(Logger::kLevelInfo, "ST=%s", identity.serviceType);
    log.log(Logger::kLevelInfo, "SERVER=%s", identity.identityLine);
    char mac[kServiceMacSize];
    char name[kIdentityTextSize];
    int32_t port = 0;
    // Without these the announcer stays silent; their absence does not fail the start.
    readStoreText(store, kKeyServiceMac, mac, sizeof(mac));
    readStoreText(store, kKeyServiceName, name, sizeof(name));
    if (store->getInt32(kKeyServicePort, &port) != eErrorCodeSuccess || port < 1) {
        port = kDefaultServicePort;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mIdentity = identity;
    copyText(mServiceMac, mac);
    copyText(mServiceName, name);
    mServicePort = port;
    return eErrorCodeSuccess;
}

void DeviceBroadcaster::startThreads() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mRunning) {
            return;
        }
        mLastAlive = 0;
    }
    try {
        mWatcherRunning = true;
        mWatcher = std::thread(&DeviceBroadcaster::runNetworkInterfaceWatch, this);
        mAliveRunning = true;
        mAliveThread = std::thread(&DeviceBroadcaster::runAlive, this);
    } catch (const std::system_error&) {
        stopThread(&mWatcherRunning, &mWatcher);
        stopThread(&mAliveRunning, &mAliveThread);
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mRunning = true;
    sendAlive();
}

void DeviceBroadcaster::stopThreads() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRunning) {
            return;
        }
        mRunning = false;
    }
    stopThread(&mWatcherRunning, &mWatcher);
    stopThread(&mAliveRunning, &mAliveThread);
}

void DeviceBroadcaster::restart() {
    stopThreads();
    startThreads();
}

bool DeviceBroadcaster::canAnnounce() const {
    return mRunning && mTransport && mServiceMac[0] != '\0' && mServiceName[0] != '\0' && mServicePort > 0;
}

bool DeviceBroadcaster::sendBothWays(const char* interfaceName, const char* datagram, int length) {
    bool whole = true;
    if (!mMulticastOnly) {
        whole = mTransport->broadcast(interfaceName, datagram, length) == length && whole;
    }
    if (!mBroadcastOnly) {
        whole = mTransport->multicast(interfaceName, datagram, length) == length && whole;
    }
    return whole;
}

void DeviceBroadcaster::sendAlive() {
    if (!canAnnounce()) {
        return;
    }
    char datagram[kDatagramTextSize];
    for (const auto& [name, interface] : mInterfaces) {
        const int printed = std::snprintf(
            datagram, sizeof(datagram), kAliveFormat, kDiscoveryGroup, kDiscoveryPort, kAnnouncedMaxAgeSeconds,
            mIdentity.serviceType, interface.ip, mServicePort, mServiceName, mServiceMac, mIdentity.serviceType,
            interface.name, interface.mac, interface.ip, mIdentity.identityLine, mWifiNetworkMode, mWifiSsid, mOsdIp);
        // Only an announcement that went out counts, so that the alive thread keeps trying every second until
        // the sockets exist.
        if (sendBothWays(name.c_str(), datagram, lengthOf(printed, sizeof(datagram)))) {
            const uint32_t now = uptimeMs();
            mLastAlive = now == 0 ? 1 : now;
        }
    }
}

void DeviceBroadcaster::sendByeBye() {
    if (!canAnnounce()) {
        return;
    }
    char datagram[kDatagramTextSize];
    for (const auto& [name, interface] : mInterfaces) {
        const int printed = std::snprintf(datagram, sizeof(datagram), kByeByeFormat, kDiscoveryGroup, kDiscoveryPort,
                                          mIdentity.serviceType, mServiceName, mServiceMac, mIdentity.serviceType,
                                          interface.name, interface.mac, interface.ip, mIdentity.identityLine);
        sendBothWays(name.c_str(), datagram, lengthOf(printed, sizeof(datagram)));
    }
}

void DeviceBroadcaster::sendSearchResponse(const char* interfaceName, const sockaddr* to, socklen_t toLength) {
    if (interfaceName == nullptr || interfaceName[0] == '\0' || to == nullptr || toLength == 0 || !canAnnounce()) {
        return;
    }
    const auto it = mInterfaces.find(interfaceName);
    if (it == mInterfaces.end()) {
        return;
    }
    const NetworkInterface& interface = it->second;
    char datagram[kDatagramTextSize];
    const int printed =
        std::snprintf(datagram, sizeof(datagram), kResponseFormat, kAnnouncedMaxAgeSeconds, mIdentity.serviceType,
                      interface.ip, mServicePort, mServiceName, mServiceMac, mIdentity.serviceType, interface.name,
                      interface.mac, interface.ip, mIdentity.identityLine, mWifiNetworkMode, mWifiSsid, mOsdIp);
    mTransport->sendTo(interfaceName, datagram, lengthOf(printed, sizeof(datagram)), to, toLength);
}

int DeviceBroadcaster::parseDatagram(const char* interfaceName, const char* data, int length, const sockaddr* from,
                                     socklen_t fromLength) {
    std::vector<std::string> words;
    int next = 0;
    int result = readDatagramStartLine(data, length, &words, &next);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    // Other receivers' announcements and answers are not ours to read.
    if (words[0] == kTokenNotify || words[0] == kTokenHttp) {
        return eErrorCodeSuccess;
    }
    DatagramHeaders headers;
    result = readDatagramHeaders(data, length, next, &headers);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    if (words[0] != kTokenSearch) {
        return eErrorCodeNotSupported;
    }
    return acceptSearch(interfaceName, words, headers, from, fromLength);
}

int DeviceBroadcaster::acceptSearch(const char* interfaceName, const std::vector<std::string>& /*startLine*/,
                                    const DatagramHeaders& headers, const sockaddr* from, socklen_t fromLength) {
    const std::string* target = findHeader(headers, kHeaderSt);
    if (target == nullptr || target->size() < kMinSearchTargetLength || !endsWith(*target, kServiceTypeEnding)) {
        return eErrorCodeInvalid;
    }
    const std::string* man = findHeader(headers, kHeaderMan);
    if (man == nullptr || *man != kTokenDiscover) {
        return eErrorCodeInvalid;
    }
    const std::string* userAgent = findHeader(headers, kHeaderUserAgent);
    if (userAgent == nullptr) {
        return eErrorCodeInvalid;
    }
    const std::vector<std::string> parts = split(*userAgent, ' ');
    if (parts.size() < kUserAgentMinWords) {
        return eErrorCodeInvalid;
    }
    if (parts[0] != kSearchers[0] && parts[0] != kSearchers[1]) {
        return eErrorCodeNotSupported;
    }
    for (std::size_t i = 1; i < kUserAgentMinWords; ++i) {
        if (split(parts[i], '/').size() != 2) {
            return eErrorCodeInvalid;
        }
    }
    sendSearchResponse(interfaceName, from, fromLength);
    sendAlive();
    return eErrorCodeSuccess;
}

int DeviceBroadcaster::setServiceValue(const char* key, const CentralStore::Value* value) {
    const std::string which = key;
    if (which == kKeyServiceName || which == kKeyServiceMac) {
        if (value == nullptr || value->type != CentralStore::eValueTypeData) {
            return eErrorCodeInvalid;
        }
        if (which == kKeyServiceName) {
            copyValueText(mServiceName, sizeof(mServiceName), value);
        } else {
            copyValueText(mServiceMac, sizeof(mServiceMac), value);
        }
        return eErrorCodeSuccess;
    }
    if (which == kKeyServicePort) {
        if (value != nullptr && value->type == CentralStore::eValueTypeInt32) {
            mServicePort = value->value.int32Value;
        } else if (value != nullptr && value->type == CentralStore::eValueTypeUInt16) {
            mServicePort = value->value.uint16Value;
        } else {
            return eErrorCodeInvalid;
        }
        return eErrorCodeSuccess;
    }
    return eErrorCodeNotSupported;
}

int DeviceBroadcaster::resetServiceValue(const char* key) {
    const std::string which = key;
    if (which == kKeyServiceName) {
        mServiceName[0] = '\0';
    } else if (which == kKeyServiceMac) {
        mServiceMac[0] = '\0';
    } else if (which == kKeyServicePort) {
        mServicePort = kDefaultServicePort;
    } else {
        return eErrorCodeNotSupported;
    }
    return eErrorCodeSuccess;
}

void DeviceBroadcaster::clearIdentity() {
    mIdentity = DiscoveryIdentity{};
    mServiceMac[0] = '\0';
    mServiceName[0] = '\0';
    mServicePort = -1;
    mWifiSsid[0] = '\0';
    mOsdIp[0] = '\0';
}

} // namespace PLX
