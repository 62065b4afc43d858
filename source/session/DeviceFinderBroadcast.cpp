#include "source/session/DeviceFinderBroadcast.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/TextField.h"

#include <cstring>
#include <system_error>

namespace PLX {

namespace {

constexpr const char* kNotifications[] = {kNotificationNetworkIsAvailable,     kNotificationNetworkIsNotAvailable,
                                          kNotificationDeviceDiscoveryStart,   kNotificationDeviceDiscoveryStop,
                                          kNotificationDeviceDiscoveryRestart, kNotificationDeviceDiscoveryRefresh};

// Copies a field of the reading into the kept record and notes whether it differed.
template <std::size_t N> void keepLatest(char (&field)[N], const char (&given)[N], bool* changed) {
    if (std::strcmp(field, given) != 0) {
        copyText(field, given);
        *changed = true;
    }
}

template <typename T> void keepLatest(T& field, const T& given, bool* changed) {
    if (field != given) {
        field = given;
        *changed = true;
    }
}

} // namespace

DeviceFinderBroadcast::~DeviceFinderBroadcast() {
    close();
    // Without a running store the stop notification never came back; the threads must not outlive the members.
    if (mWatcher.joinable() || mSearcher.joinable() || mTransport) {
        stop();
    }
}

int DeviceFinderBroadcast::open(Listener* listener, uint16_t port, int32_t /*reserved*/, bool startNow) {
    if (listener == nullptr || port == 0) {
        return eErrorCodeInvalid;
    }
    if (mOpen) {
        return eErrorCodeBusy;
    }
    CentralStore* store = CentralStore::getInstance();
    if (store == nullptr) {
        return eErrorCodeNotInitialized;
    }
    {
        std::lock_guard<std::mutex> lock(mDeviceMutex);
        mListener = listener;
    }
    const int built = buildSearchTarget();
    if (built != eErrorCodeSuccess) {
        unregister(store);
        std::lock_guard<std::mutex> lock(mDeviceMutex);
        mListener = nullptr;
        return built;
    }
    for (const char* name : kNotifications) {
        store->addNotificationListener(name, this);
    }
    readSwitches(store);
    mOpen = true;
    if (startNow) {
        store->postNotification(kNotificationDeviceDiscoveryStart, false);
    }
    return eErrorCodeSuccess;
}

void DeviceFinderBroadcast::close() {
    if (!mOpen) {
        return;
    }
    CentralStore* store = CentralStore::getInstance();
    if (store != nullptr) {
        store->postNotification(kNotificationDeviceDiscoveryStop, true);
        unregister(store);
    }
    {
        std::lock_guard<std::mutex> lock(mDeviceMutex);
        mListener = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mIdentity = DiscoveryIdentity{};
    }
    mOpen = false;
}

void DeviceFinderBroadcast::getDevices(std::vector<ServiceRecord>* list) {
    if (list == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    list->clear();
    for (const auto& [mac, device] : mDevices) {
        list->push_back(recordOf(*device, Keys::Six, nullptr));
    }
}

void DeviceFinderBroadcast::onCentralStoreNotificaiton(CentralStore* /*store*/, const char* name,
                                                       const CentralStore::Value* /*value*/) {
    Logger& log = logger();
    log.logCallback("CentralStore::NotificationListener::onCentralStoreNotificaiton() %s", name);
    const std::string which = name;
    if (which == kNotificationNetworkIsAvailable || which == kNotificationDeviceDiscoveryRestart) {
        restart();
    } else if (which == kNotificationNetworkIsNotAvailable || which == kNotificationDeviceDiscoveryStop) {
        stop();
    } else if (which == kNotificationDeviceDiscoveryStart) {
        start();
    } else if (which == kNotificationDeviceDiscoveryRefresh) {
        refresh();
        return;
    } else {
        log.log(Logger::kLevelWarning, "UNPROCESSED NOTIFICATION: %s", name);
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mRescanRequested = true;
}

void DeviceFinderBroadcast::onSimpleBroadcastSocketOpened(SimpleBroadcast* sender) {
    DiscoveryEndpoint::onSimpleBroadcastSocketOpened(sender);
    std::lock_guard<std::mutex> lock(mMutex);
    sendSearch();
}

int DeviceFinderBroadcast::buildSearchTarget() {
    DiscoveryIdentity identity;
    const int result = buildDiscoveryIdentity(CentralStore::getInstance(), &identity);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    Logger& log = logger();
    log.log(Logger::kLevelInfo, "ST=%s", identity.serviceType);
    log.log(Logger::kLevelInfo, "USER_AGENT=%s", identity.identityLine);
    std::lock_guard<std::mutex> lock(mMutex);
    mIdentity = identity;
    return eErrorCodeSuccess;
}

int DeviceFinderBroadcast::start() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStarted) {
            return eErrorCodeSuccess;
        }
        mTransport = std::make_unique<SimpleBroadcast>();
        mLastSearch = 0;
    }
    int result = mTransport->open(kDiscoveryGroup, kDiscoveryPort);
    if (result == eErrorCodeSuccess) {
        result = mTransport->start(this);
    }
    if (result != eErrorCodeSuccess) {
        stop();
        return result;
    }
    try {
        mWatcherRunning = true;
        mWatcher = std::thread(&DeviceFinderBroadcast::runNetworkInterfaceWatch, this);
        mSearcherRunning = true;
        mSearcher = std::thread(&DeviceFinderBroadcast::runSearch, this);
    } catch (const std::system_error&) {
        stop();
        return eErrorCodeNoMem;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mStarted = true;
    return eErrorCodeSuccess;
}

void DeviceFinderBroadcast::stop() {
    SimpleBroadcast* transport = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        transport = mTransport.get();
    }
    if (transport != nullptr) {
        transport->stop();
    }
    stopThread(&mWatcherRunning, &mWatcher);
    stopThread(&mSearcherRunning, &mSearcher);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTransport.reset();
    }
    removeAllDevices();
    std::lock_guard<std::mutex> lock(mMutex);
    mStarted = false;
}

void DeviceFinderBroadcast::restart() {
    stop();
    start();
}

void DeviceFinderBroadcast::refresh() {
    std::lock_guard<std::mutex> lock(mMutex);
    sendSearch();
}

void DeviceFinderBroadcast::removeAllDevices() {
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    reportRemovedAll();
}

void DeviceFinderBroadcast::reportRemovedAll() {
    for (const auto& [mac, device] : mDevices) {
        report(&Listener::onDeviceFinderBroadcastRemoved, recordOf(*device, Keys::Five, nullptr));
    }
    mDevices.clear();
}

void DeviceFinderBroadcast::sendSearch() {
    if (!mStarted || !mTransport) {
        return;
    }
    char datagram[kDatagramTextSize];
    for (const auto& [name, interface] : mInterfaces) {
        const int length = formatSearch(mIdentity, interface, datagram, sizeof(datagram));
        // With both switches set, or neither, a search goes both ways.
        if (!mMulticastOnly || mBroadcastOnly) {
            mTransport->broadcast(name.c_str(), datagram, length);
        }
        if (!mBroadcastOnly || mMulticastOnly) {
            mTransport->multicast(name.c_str(), datagram, length);
        }
    }
    const uint32_t now = uptimeMs();
    mLastSearch = now == 0 ? 1 : now;
}

void DeviceFinderBroadcast::runSearch() {
    while (tick(mSearcherRunning)) {
        const uint32_t now = uptimeMs();
        bool searchDue = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Timers fire only while the clock reads at least their last run, so a wrapped clock cannot fire them.
            searchDue = mLastSearch != 0 && now >= mLastSearch && now - mLastSearch > kSearchIntervalMs;
            if (mInterfaces.empty()) {
                std::lock_guard<std::mutex> devices(mDeviceMutex);
                reportRemovedAll();
            }
        }
        {
            std::lock_guard<std::mutex> lock(mDeviceMutex);
            for (auto it = mDevices.begin(); it != mDevices.end();) {
                const DiscoveredDevice& device = *it->second;
                if (now < device.lastSeen) {
                    ++it;
                    continue;
                }
                const uint32_t silent = now - device.lastSeen;
                if (silent > device.maxAge) {
                    const ServiceRecord record = recordOf(device, Keys::Five, nullptr);
                    it = mDevices.erase(it);
                    report(&Listener::onDeviceFinderBroadcastRemoved, record);
                    continue;
                }
                searchDue = searchDue || silent > kSearchIntervalMs;
                ++it;
            }
        }
        if (searchDue) {
            std::lock_guard<std::mutex> lock(mMutex);
            sendSearch();
        }
    }
}

void DeviceFinderBroadcast::runNetworkInterfaceWatch() {
    InterfaceTable last;
    int presentSeconds = 0;
    int sinceScan = 0;
    while (tick(mWatcherRunning)) {
        ++sinceScan;
        if (!last.empty()) {
            ++presentSeconds;
        }
        bool rescan = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            rescan = mRescanRequested;
        }
        if (presentSeconds >= kSteadyAfterSeconds && sinceScan < kSteadyScanSeconds && !rescan &&
            getLastTransportError() == 0) {
            continue;
        }
        sinceScan = 0;
        const InterfaceChanges changes = scanNetworkInterfaces(&last, false);
        if (last.empty()) {
            presentSeconds = 0;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        applyInterfaceChanges(changes, &mInterfaces);
        if (!changes.empty() || mRescanRequested) {
            mRescanRequested = false;
            // A pending socket rebuild is followed by a search from the socket-opened report.
            if (!mTransport->setNetworkInterfaces(&mInterfaces)) {
                sendSearch();
            }
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mInterfaces.clear();
}

int DeviceFinderBroadcast::parseDatagram(const char* /*interfaceName*/, const char* data, int length,
                                         const sockaddr* /*from*/, socklen_t /*fromLength*/) {
    DiscoveryReading reading;
    const int result = readDiscoveryDatagram(data, length, mIdentity, &reading);
    if (result == eErrorCodeSuccess && reading.accepted) {
        handleNotify(reading);
    }
    return result;
}

void DeviceFinderBroadcast::handleNotify(const DiscoveryReading& reading) {
    std::lock_guard<std::mutex> lock(mDeviceMutex);
    const auto it = mDevices.find(reading.device.mac);
    if (reading.maxAgeMs <= 0) {
        if (it != mDevices.end()) {
            const ServiceRecord record = recordOf(*it->second, Keys::Thirteen, &reading.device);
            mDevices.erase(it);
            report(&Listener::onDeviceFinderBroadcastRemoved, record);
        }
        return;
    }
    const uint32_t now = uptimeMs();
    if (it == mDevices.end()) {
        if (mDevices.size() >= kMaxDevices) {
            // Any host of the network can send announcements without end: one line a minute, with a count.
            static LogRateLimit tableFull;
            logger().logWarningLimited(tableFull, "DEVICE TABLE FULL, IGNORED: %s %s", reading.device.mac,
                                       reading.device.host);
            return;
        }
        auto device = std::make_unique<DiscoveredDevice>(reading.device);
        device->maxAge = static_cast<uint32_t>(reading.maxAgeMs);
        device->lastSeen = now;
        const ServiceRecord record = recordOf(*device, Keys::Thirteen, nullptr);
        mDevices.emplace(device->mac, std::move(device));
        report(&Listener::onDeviceFinderBroadcastAdded, record);
        return;
    }
    DiscoveredDevice& device = *it->second;
    const DiscoveredDevice& given = reading.device;
    bool changed = false;
    keepLatest(device.id, given.id, &changed);
    keepLatest(device.host, given.host, &changed);
    keepLatest(device.port, given.port, &changed);
    keepLatest(device.ifName, given.ifName, &changed);
    keepLatest(device.ifMAC, given.ifMAC, &changed);
    keepLatest(device.ifIP, given.ifIP, &changed);
    keepLatest(device.wifiNetworkMode, given.wifiNetworkMode, &changed);
    keepLatest(device.wifiSSID, given.wifiSSID, &changed);
    keepLatest(device.osdIP, given.osdIP, &changed);
    device.maxAge = static_cast<uint32_t>(reading.maxAgeMs);
    device.lastSeen = now;
    if (changed) {
        report(&Listener::onDeviceFinderBroadcastUpdated, recordOf(device, Keys::Thirteen, &given));
    }
}

ServiceRecord DeviceFinderBroadcast::recordOf(const DiscoveredDevice& device, Keys keys,
                                              const DiscoveredDevice* reading) {
    ServiceRecord record;
    record.name = device.id;
    record.index = -1;
    record.kind = device.id;
    record.host = device.host;
    record.port = device.port;
    auto& txt = record.txt;
    txt["appVer"] = device.appVer;
    txt["vendor"] = device.vendor;
    txt["mac"] = device.mac;
    txt["model"] = device.model;
    if (keys != Keys::Six) {
        txt["protVer"] = device.protVer;
    }
    if (keys == Keys::Five) {
        return record;
    }
    // Reports of a datagram carry what that datagram said, also where the table keeps older texts.
    const DiscoveredDevice& latest = reading != nullptr ? *reading : device;
    txt["plxName"] = latest.plxName;
    txt["plxVersion"] = latest.protVer;
    if (keys == Keys::Six) {
        return record;
    }
    txt["ifName"] = latest.ifName;
    txt["ifMAC"] = latest.ifMAC;
    txt["ifIP"] = latest.ifIP;
    txt["wifiNetworkMode"] = std::to_string(latest.wifiNetworkMode);
    txt["wifiSSID"] = latest.wifiSSID;
    txt["osdIP"] = latest.osdIP;
    return record;
}

void DeviceFinderBroadcast::report(void (Listener::*operation)(DeviceFinderBroadcast*, const ServiceRecord&),
                                   const ServiceRecord& record) {
    if (mListener != nullptr) {
        (mListener->*operation)(this, record);
    }
}

} // namespace PLX
