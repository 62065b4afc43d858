#include "source/session/DeviceManager.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/HexDump.h"
#include "source/Utils/Logger.h"
#include "source/Utils/PeerText.h"
#include "source/Utils/Text.h"
#include "source/session/CentralStoreKeys.h"

#include <vector>

namespace PLX {

namespace {

enum EventType : int32_t {
    eEventNothing = 0,
    eEventAddDiscovered = 1,
    eEventRemoveDiscovered = 2,
    eEventInsert = 3,
    eEventRemove = 4,
    eEventRemoveAll = 5,
    eEventUpdate = 6,
    eEventServerInformations = 7,
    eEventCapabilities = 8,
    eEventReset = 9,
    eEventBookmark = 10,
    eEventUnbookmark = 11,
    eEventMute = 12,
    eEventUnmute = 13,
    eEventLock = 14,
    eEventUnlock = 15,
    eEventRemoteView = 16,
    eEventSetState = 17,
    eEventLayout = 18,
    eEventIsManual = 19,
    eEventIsBookmarked = 20,
    eEventIsMuted = 21,
    eEventIsLocked = 22,
    eEventGetState = 23,
    eEventGetDeviceInfo = 24,
    eEventGetDevices = 25,
    eEventGetConnected = 26,
    eEventGetBookmarked = 27,
};

constexpr const char* kTxtMacKeys[] = {"mac", "MAC"}; // "mac" wins where both exist

bool nonEmpty(const char* text) {
    return text != nullptr && text[0] != '\0';
}

bool idle(const DeviceInfo& info) {
    return info.state == ePLXDeviceStateOffline || info.state == ePLXDeviceStateStandby;
}

bool connected(const DeviceInfo& info) {
    return info.state == ePLXDeviceStateConnected || info.state == ePLXDeviceStateProjecting ||
           info.state == ePLXDeviceStatePaused;
}

// Neither bookmarked nor kept by a discovery source.
bool unheld(const DeviceInfo& info) {
    return !info.bookmarked && (info.manual || (info.discoveryFlags & kDiscoverySourceMask) == 0);
}

// A new device with the values every device starts from.
std::unique_ptr<Device> newDevice(const std::string& uid, const std::string& mac, const std::string& name,
                                  const std::string& ip, uint16_t port) {
    auto device = std::make_unique<Device>();
    device->info.uid = uid;
    device->info.mac = mac;
    device->info.name = cleanPeerText(name);
    device->info.ip = ip;
    device->info.port = port;
    return device;
}

} // namespace

struct DeviceManager::Event {
    int32_t type = eEventNothing;
    ConditionVariable* completion = nullptr; // the poster's, on its stack
    int32_t flag = 0;                        // the second result of the is-operations
    const ServiceRecord* record = nullptr;
    int32_t sources = 0;
    const char* uid = nullptr;
    const char* mac = nullptr;
    const char* name = nullptr;
    const char* ip = nullptr;
    uint16_t port = 0;
    bool manual = false;
    bool bookmarked = false;
    int32_t state = 0;
    const uint8_t* txt = nullptr;
    int32_t txtLength = 0;
    const DeviceServerInformations* informations = nullptr;
    const DeviceCapabilities* capabilities = nullptr;
    const char* option = nullptr;
    uint32_t streamId = 0;
    bool enable = false;
    int32_t position = 0;
    const DeviceRect* rect = nullptr;
    int32_t numOfProjectings = 0;
    int32_t* stateOut = nullptr;
    std::string* nameOut = nullptr;
    std::string* ipOut = nullptr;
    uint16_t* portOut = nullptr;
    bool includeConnected = false;
    bool includeBookmarked = false;
    DeviceList* list = nullptr;
};

DeviceManager::DeviceManager() {
    initEventHandlers();
}

DeviceManager::~DeviceManager() {
    close();
}

std::unique_ptr<DeviceManager::Event> DeviceManager::makeEvent(int32_t type, const char* uid) {
    auto made = std::make_unique<Event>();
    made->type = type;
    made->uid = uid;
    return made;
}

void DeviceManager::initEventHandlers() {
    mHandlers.fill(&DeviceManager::handleNothing);
    mHandlers[eEventAddDiscovered] = &DeviceManager::handleAddDiscovered;
    mHandlers[eEventRemoveDiscovered] = &DeviceManager::handleRemoveDiscovered;
    mHandlers[eEventInsert] = &DeviceManager::handleInsert;
    mHandlers[eEventRemove] = &DeviceManager::handleRemove;
    mHandlers[eEventRemoveAll] = &DeviceManager::handleRemoveAll;
    mHandlers[eEventUpdate] = &DeviceManager::handleUpdate;
    mHandlers[eEventServerInformations] = &DeviceManager::handleServerInformations;
    mHandlers[eEventCapabilities] = &DeviceManager::handleCapabilities;
    mHandlers[eEventReset] = &DeviceManager::handleReset;
    mHandlers[eEventBookmark] = &DeviceManager::handleBookmark;
    mHandlers[eEventUnbookmark] = &DeviceManager::handleBookmark;
    mHandlers[eEventMute] = &DeviceManager::handleMute;
    mHandlers[eEventUnmute] = &DeviceManager::handleMute;
    mHandlers[eEventLock] = &DeviceManager::handleLock;
    mHandlers[eEventUnlock] = &DeviceManager::handleLock;
    mHandlers[eEventRemoteView] = &DeviceManager::handleRemoteView;
    mHandlers[eEventSetState] = &DeviceManager::handleSetState;
    mHandlers[eEventLayout] = &DeviceManager::handleLayout;
    for (int32_t type = eEventIsManual; type <= eEventIsLocked; ++type) {
        mHandlers[type] = &DeviceManager::handleFlag;
    }
    mHandlers[eEventGetState] = &DeviceManager::handleGetState;
    mHandlers[eEventGetDeviceInfo] = &DeviceManager::handleDeviceInfo;
    for (int32_t type = eEventGetDevices; type <= eEventGetBookmarked; ++type) {
        mHandlers[type] = &DeviceManager::handleLists;
    }
}

void DeviceManager::onDeviceFinderBroadcastAdded(DeviceFinderBroadcast* /*finder*/, const ServiceRecord& record) {
    logger().logCallback("DeviceFinderBroadcast::Listener::onDeviceFinderBroadcastAdded() %s %s %s:%u",
                         record.name.c_str(), record.kind.c_str(), record.host.c_str(), record.port);
    addDiscoveredDevice(&record, kDiscoverySourceFinder);
}

void DeviceManager::onDeviceFinderBroadcastUpdated(DeviceFinderBroadcast* /*finder*/, const ServiceRecord& record) {
    logger().logCallback("DeviceFinderBroadcast::Listener::onDeviceFinderBroadcastUpdated() %s %s %s:%u",
                         record.name.c_str(), record.kind.c_str(), record.host.c_str(), record.port);
    addDiscoveredDevice(&record, kDiscoverySourceFinder);
}

void DeviceManager::onDeviceFinderBroadcastRemoved(DeviceFinderBroadcast* /*finder*/, const ServiceRecord& record) {
    logger().logCallback("DeviceFinderBroadcast::Listener::onDeviceFinderBroadcastRemoved() %s", record.name.c_str());
    removeDiscoveredDevice(&record, kDiscoverySourceFinder);
}

int DeviceManager::open(Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    const int started = start();
    if (started != eErrorCodeSuccess) {
        close();
        return started;
    }
    bool discovery = true;
    CentralStore* store = CentralStore::getInstance();
    bool stored = true;
    if (store != nullptr && store->getBool(kKeyDeviceFinderBroadcastOpen, &stored) == eErrorCodeSuccess) {
        discovery = stored;
    }
    if (!discovery) {
        return eErrorCodeSuccess;
    }
    Logger& log = logger();
    mFinder = std::make_unique<DeviceFinderBroadcast>();
    const int opened = mFinder->open(this, kDiscoveryPort, 0, true);
    if (opened != eErrorCodeSuccess) {
        log.logError("OPEN BROADCAST DEVICE DISCOVERY FAILED. (%d)", opened);
    } else {
        log.log(Logger::kLevelInfo, "BROADCAST DEVICE DISCOVERY OPENED.");
    }
    return eErrorCodeSuccess;
}

void DeviceManager::close() {
    // The finder's stop reports every receiver removed through the still-running worker.
    mFinder.reset();
    stop();
    mListener = nullptr;
}

int DeviceManager::addDevice(const char* name, const char* mac, const char* ip, uint16_t port, bool bookmarked) {
    if (!nonEmpty(name) || !nonEmpty(ip) || port == 0) {
        return eErrorCodeInvalid;
    }
    const char* uid = nonEmpty(mac) ? mac : ip;
    return insertDevice(uid, mac == nullptr ? "" : mac, name, ip, port, true, bookmarked, ePLXDeviceStateStandby);
}

int DeviceManager::removeDevice(const char* uid) {
    if (!nonEmpty(uid)) {
        return eErrorCodeInvalid;
    }
    return submit(makeEvent(eEventRemove, uid));
}

int DeviceManager::removeAllDevices() {
    return submit(makeEvent(eEventRemoveAll));
}

int DeviceManager::updateDevice(const char* uid, const char* name, const uint8_t* txt, int32_t txtLength) {
    if (!nonEmpty(uid) || !nonEmpty(name)) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventUpdate, uid);
    request->name = name;
    request->txt = txt;
    request->txtLength = txtLength;
    return submit(std::move(request));
}

int DeviceManager::setServerInformations(const char* uid, const DeviceServerInformations* informations) {
    // A UID must never become empty.
    if (!nonEmpty(uid) || informations == nullptr || informations->mac.empty()) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventServerInformations, uid);
    request->informations = informations;
    return submit(std::move(request));
}

int DeviceManager::setCapabilities(const char* uid, const DeviceCapabilities* capabilities, const char* option) {
    if (!nonEmpty(uid) || capabilities == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventCapabilities, uid);
    request->capabilities = capabilities;
    request->option = option;
    return submit(std::move(request));
}

int DeviceManager::resetDevice(const char* uid) {
    return nonEmpty(uid) ? submit(makeEvent(eEventReset, uid)) : eErrorCodeInvalid;
}

int DeviceManager::bookmark(const char* uid) {
    return nonEmpty(uid) ? submit(makeEvent(eEventBookmark, uid)) : eErrorCodeInvalid;
}

int DeviceManager::unbookmark(const char* uid) {
    return nonEmpty(uid) ? submit(makeEvent(eEventUnbookmark, uid)) : eErrorCodeInvalid;
}

int DeviceManager::mute(const char* uid, uint32_t streamId) {
    if (!nonEmpty(uid)) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventMute, uid);
    request->streamId = streamId;
    return submit(std::move(request));
}

int DeviceManager::unmute(const char* uid, uint32_t streamId) {
    if (!nonEmpty(uid)) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventUnmute, uid);
    request->streamId = streamId;
    return submit(std::move(request));
}

int DeviceManager::lock(const char* uid) {
    return nonEmpty(uid) ? submit(makeEvent(eEventLock, uid)) : eErrorCodeInvalid;
}

int DeviceManager::unlock(const char* uid) {
    return nonEmpty(uid) ? submit(makeEvent(eEventUnlock, uid)) : eErrorCodeInvalid;
}

int DeviceManager::setRemoteViewEnable(const char* uid, bool enable) {
    if (!nonEmpty(uid)) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventRemoteView, uid);
    request->enable = enable;
    return submit(std::move(request));
}

int DeviceManager::setState(const char* uid, int32_t state) {
    if (!nonEmpty(uid)) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventSetState, uid);
    request->state = state;
    return submit(std::move(request));
}

int DeviceManager::setLayout(const char* uid, uint32_t streamId, int32_t position, const DeviceRect* rect,
                             int32_t numOfProjectings) {
    if (!nonEmpty(uid) || rect == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventLayout, uid);
    request->streamId = streamId;
    request->position = position;
    request->rect = rect;
    request->numOfProjectings = numOfProjectings;
    return submit(std::move(request));
}

bool DeviceManager::isManual(const char* uid) {
    int32_t flag = 0;
    return !nonEmpty(uid) || !mLoop.isRunning() || submit(makeEvent(eEventIsManual, uid), &flag) != eErrorCodeSuccess ||
           flag != 0;
}

bool DeviceManager::isBookmarked(const char* uid) {
    int32_t flag = 0;
    return nonEmpty(uid) && mLoop.isRunning() &&
           submit(makeEvent(eEventIsBookmarked, uid), &flag) == eErrorCodeSuccess && flag != 0;
}

bool DeviceManager::isMuted(const char* uid) {
    int32_t flag = 0;
    return nonEmpty(uid) && mLoop.isRunning() &&
           (submit(makeEvent(eEventIsMuted, uid), &flag) != eErrorCodeSuccess || flag != 0);
}

bool DeviceManager::isLocked(const char* uid) {
    int32_t flag = 0;
    return nonEmpty(uid) && mLoop.isRunning() &&
           (submit(makeEvent(eEventIsLocked, uid), &flag) != eErrorCodeSuccess || flag != 0);
}

int32_t DeviceManager::getState(const char* uid) {
    int32_t state = ePLXDeviceStateOffline;
    if (nonEmpty(uid) && mLoop.isRunning()) {
        auto request = makeEvent(eEventGetState, uid);
        request->stateOut = &state;
        submit(std::move(request));
    }
    return state;
}

int DeviceManager::getDeviceInfo(const char* uid, std::string* name, std::string* ip, uint16_t* port) {
    if (!nonEmpty(uid) || name == nullptr || ip == nullptr || port == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventGetDeviceInfo, uid);
    request->nameOut = name;
    request->ipOut = ip;
    request->portOut = port;
    return submit(std::move(request));
}

int DeviceManager::getDevices(bool includeConnected, bool includeBookmarked, DeviceList* list) {
    if (list == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventGetDevices);
    request->includeConnected = includeConnected;
    request->includeBookmarked = includeBookmarked;
    request->list = list;
    return submit(std::move(request));
}

int DeviceManager::getConnectedDevices(DeviceList* list) {
    if (list == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventGetConnected);
    request->list = list;
    return submit(std::move(request));
}

int DeviceManager::getBookmarkedDevices(bool includeConnected, DeviceList* list) {
    if (list == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventGetBookmarked);
    request->includeConnected = includeConnected;
    request->list = list;
    return submit(std::move(request));
}

int DeviceManager::setNetworkAvailable(bool available) {
    CentralStore* store = CentralStore::getInstance();
    if (store == nullptr) {
        return eErrorCodeNotInitialized;
    }
    return store->postNotification(available ? kNotificationNetworkIsAvailable : kNotificationNetworkIsNotAvailable,
                                   false);
}

int DeviceManager::insertDevice(const char* uid, const char* mac, const char* name, const char* ip, uint16_t port,
                                bool manual, bool bookmarked, int32_t state) {
    if (!nonEmpty(uid) || !nonEmpty(name) || !nonEmpty(ip) || mac == nullptr || port == 0) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventInsert, uid);
    request->mac = mac;
    request->name = name;
    request->ip = ip;
    request->port = port;
    request->manual = manual;
    request->bookmarked = bookmarked;
    request->state = state;
    return submit(std::move(request));
}

int DeviceManager::parseTxt(const uint8_t* txt, int32_t length, Device* device) {
    if (txt == nullptr || device == nullptr || length <= 0) {
        return eErrorCodeInvalid;
    }
    auto& map = device->service.txt;
    int32_t position = 0;
    while (position < length) {
        const int32_t size = txt[position];
        // A zero length, or an entry that would run past the data, ends the record.
        if (size == 0 || position + 1 + size > length) {
            return eErrorCodeSuccess;
        }
        const std::string entry(reinterpret_cast<const char*>(txt + position + 1), static_cast<std::size_t>(size));
        const std::size_t equals = entry.find('=');
        if (size < 2 || equals == 0) {
            Logger& log = logger();
            log.log(Logger::kLevelError, "PLX DEVICE TXT ERROR");
            hexDumpToSyslog(txt, length, 0);
            for (const auto& [key, value] : map) {
                log.log(Logger::kLevelInfo, "PLX DEVICE TXT: \"%s\"=\"%s\"", key.c_str(), value.c_str());
            }
            return eErrorCodeInvalid;
        }
        // An entry without "=" is a key with an empty value.
        const std::string key = trim(entry.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : trim(entry.substr(equals + 1));
        map.emplace(key, value);
        position += 1 + size;
    }
    return eErrorCodeSuccess;
}

int DeviceManager::addDiscoveredDevice(const ServiceRecord* record, int32_t sources) {
    if (record == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventAddDiscovered);
    request->record = record;
    request->sources = sources;
    return submit(std::move(request));
}

int DeviceManager::removeDiscoveredDevice(const ServiceRecord* record, int32_t sources) {
    if (record == nullptr) {
        return eErrorCodeInvalid;
    }
    auto request = makeEvent(eEventRemoveDiscovered);
    request->record = record;
    request->sources = sources;
    return submit(std::move(request));
}

int DeviceManager::start() {
    // The manager's tick interval is the pace of its loop.
    static_assert(decltype(mLoop)::kTickMs == kTickMs && decltype(mLoop)::kWaitMs == kTickMs);
    return mLoop.start([this](Event& event) { handle(event); }, [this](uint32_t now) { onTick(now); });
}

void DeviceManager::stop() {
    // The worker handles everything queued before running was cleared, and nothing is queued after.
    mLoop.stop();
}

int DeviceManager::postEvent(std::unique_ptr<Event> event) {
    return mLoop.post(event);
}

int DeviceManager::submit(std::unique_ptr<Event> event, int32_t* flag) {
    if (!mLoop.isRunning()) {
        return eErrorCodeNotInitialized;
    }
    ConditionVariable done;
    event->completion = &done;
    const int posted = postEvent(std::move(event));
    if (posted != eErrorCodeSuccess) {
        return posted;
    }
    done.wait();
    if (flag != nullptr) {
        *flag = done.getIntArg2();
    }
    return done.getIntArg1();
}

void DeviceManager::handle(Event& event) {
    const int result = dispatchEvent(event);
    if (event.completion != nullptr) {
        event.completion->setIntArg1(result);
        event.completion->setIntArg2(event.flag);
        event.completion->signal();
    }
}

void DeviceManager::onTick(uint32_t /*nowMs*/) {}

int DeviceManager::dispatchEvent(Event& event) {
    if (event.type < 0 || event.type >= kEventTypes) {
        return eErrorCodeInvalid;
    }
    return (this->*mHandlers[static_cast<std::size_t>(event.type)])(event);
}

Device* DeviceManager::find(const char* uid) {
    const auto it = mDevices.find(uid);
    return it == mDevices.end() ? nullptr : it->second.get();
}

void DeviceManager::remove(Table::iterator it) {
    const std::unique_ptr<Device> gone = std::move(it->second);
    mDevices.erase(it);
    mListener->onDeviceManagerDeviceRemoved(this, gone.get());
}

std::string DeviceManager::macOf(const ServiceRecord& record, bool report) {
    for (const char* key : kTxtMacKeys) {
        const auto it = record.txt.find(key);
        if (it != record.txt.end() && !it->second.empty()) {
            return it->second;
        }
    }
    if (report) {
        Logger& log = logger();
        log.log(Logger::kLevelError, "PLX DEVICE FINDER: THE TXT OF THE DEVICE %s_%u (%s %s:%u) IS INVALID.",
                record.name.c_str(), static_cast<unsigned>(record.index), record.kind.c_str(), record.host.c_str(),
                record.port);
        for (const auto& [key, value] : record.txt) {
            log.log(Logger::kLevelError, "  %s=%s", key.c_str(), value.c_str());
        }
        mListener->onDeviceManagerError(this, eErrorCodeInvalid);
    }
    return std::string();
}

int DeviceManager::handleNothing(Event& /*event*/) {
    return eErrorCodeSuccess;
}

int DeviceManager::handleAddDiscovered(Event& event) {
    const ServiceRecord& record = *event.record;
    const std::string mac = macOf(record, true);
    if (mac.empty()) {
        return eErrorCodeInvalid;
    }
    Device* device = find(mac.c_str());
    if (device == nullptr) {
        auto made = newDevice(mac, mac, record.name, record.host, record.port);
        made->service = record;
        made->info.discoveryFlags = event.sources;
        const Device* added = made.get();
        mDevices.emplace(mac, std::move(made));
        mListener->onDeviceManagerDeviceAdded(this, added);
        return eErrorCodeSuccess;
    }
    DeviceInfo& info = device->info;
    info.discoveryFlags |= event.sources;
    const std::string oldName = info.name;
    const std::string name = cleanPeerText(record.name);
    const bool nameChanged = info.name != name;
    const bool addressChanged = info.ip != record.host || device->service.port == 0 || info.port != record.port;
    info.name = name;
    info.ip = record.host;
    info.port = record.port;
    if (device->service.port == 0) {
        device->service = record;
    }
    info.manual = false;
    const bool woke = info.state == ePLXDeviceStateOffline;
    if (woke) {
        info.state = ePLXDeviceStateStandby;
    }
    if (addressChanged || nameChanged) {
        mListener->onDeviceManagerDeviceUpdated(this, device);
    }
    if (nameChanged) {
        mListener->onDeviceManagerDeviceNameChanged(this, device, oldName.c_str(), info.name.c_str());
    }
    if (woke) {
        mListener->onDeviceManagerDeviceStateChanged(this, device, ePLXDeviceStateOffline, ePLXDeviceStateStandby);
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleRemoveDiscovered(Event& event) {
    const std::string mac = macOf(*event.record, true);
    if (mac.empty()) {
        return eErrorCodeInvalid;
    }
    const auto it = mDevices.find(mac);
    if (it == mDevices.end()) {
        return eErrorCodeSuccess;
    }
    DeviceInfo& info = it->second->info;
    info.discoveryFlags &= ~event.sources;
    if (!idle(info) || (info.discoveryFlags & kDiscoverySourceMask) != 0) {
        return eErrorCodeSuccess;
    }
    if (!info.bookmarked) {
        remove(it);
    } else if (info.state != ePLXDeviceStateOffline) {
        const int32_t old = info.state;
        info.state = ePLXDeviceStateOffline;
        mListener->onDeviceManagerDeviceStateChanged(this, it->second.get(), old, ePLXDeviceStateOffline);
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleInsert(Event& event) {
    Device* device = find(event.uid);
    if (device == nullptr) {
        auto made = newDevice(event.uid, event.mac, event.name, event.ip, event.port);
        made->info.manual = event.manual;
        made->info.bookmarked = event.bookmarked;
        made->info.state = event.state;
        const Device* added = made.get();
        mDevices.emplace(event.uid, std::move(made));
        mListener->onDeviceManagerDeviceAdded(this, added);
    } else if (device->info.state == ePLXDeviceStateOffline && event.state != ePLXDeviceStateOffline) {
        device->info.state = event.state;
        mListener->onDeviceManagerDeviceStateChanged(this, device, ePLXDeviceStateOffline, event.state);
    }
    return eErrorCodeSuccess;
}

void DeviceManager::removeOne(const std::string& uid) {
    const auto it = mDevices.find(uid);
    if (it == mDevices.end()) {
        return;
    }
    DeviceInfo& info = it->second->info;
    const int32_t old = info.state;
    info.state = ePLXDeviceStateOffline;
    if (info.bookmarked) {
        mListener->onDeviceManagerDeviceStateChanged(this, it->second.get(), old, ePLXDeviceStateOffline);
    } else {
        remove(it);
    }
}

int DeviceManager::handleRemove(Event& event) {
    removeOne(event.uid);
    return eErrorCodeSuccess;
}

int DeviceManager::handleRemoveAll(Event& /*event*/) {
    std::vector<std::string> uids;
    for (const auto& [uid, device] : mDevices) {
        uids.push_back(uid);
    }
    for (const std::string& uid : uids) {
        removeOne(uid);
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleUpdate(Event& event) {
    const auto it = mDevices.find(event.uid);
    if (it == mDevices.end()) {
        return eErrorCodeNotExist;
    }
    Device* device = it->second.get();
    if (nonEmpty(event.name)) {
        device->info.name = cleanPeerText(event.name);
    }
    if (event.txt != nullptr && event.txtLength > 0 && device->service.port == 0) {
        parseTxt(event.txt, event.txtLength, device);
    }
    const std::string mac = macOf(device->service, false);
    if (!mac.empty() && mac != device->info.uid) {
        auto moving = mDevices.extract(it);
        auto other = mDevices.extract(mac);
        device->info.mac = mac;
        device->info.uid = mac;
        if (!other.empty()) {
            mListener->onDeviceManagerDeviceRemoved(this, other.mapped().get());
        }
        moving.key() = mac;
        mDevices.insert(std::move(moving));
    }
    mListener->onDeviceManagerDeviceUpdated(this, device);
    return eErrorCodeSuccess;
}

int DeviceManager::handleServerInformations(Event& event) {
    const auto it = mDevices.find(event.uid);
    if (it == mDevices.end()) {
        return eErrorCodeNotExist;
    }
    DeviceServerInformations reported = *event.informations;
    reported.hostName = cleanPeerText(reported.hostName);
    reported.model = cleanPeerText(reported.model);
    reported.vendor = cleanPeerText(reported.vendor);
    Device* device = it->second.get();
    DeviceInfo& info = device->info;
    auto& txt = device->service.txt;
    const auto model = txt.find("model");
    const bool modelChanged = model == txt.end() || model->second != reported.model;
    txt["model"] = reported.model;
    const auto vendor = txt.find("vendor");
    const bool vendorChanged = vendor == txt.end() || vendor->second != reported.vendor;
    txt["vendor"] = reported.vendor;

    const std::string oldName = info.name;
    const bool nameChanged = info.name != reported.hostName;
    if (info.uid != info.mac) {
        // A device keyed by its address, or whose MAC was not known, takes the MAC it reports as its UID.
        auto moving = mDevices.extract(it);
        const auto holder = mDevices.find(reported.mac);
        if (holder != mDevices.end() && !idle(holder->second->info)) {
            mDevices.insert(std::move(moving));
            mListener->onDevicGManagerDeviceRepeated(this, device, holder->second.get());
        } else {
            std::unique_ptr<Device> other;
            if (holder != mDevices.end()) {
                other = std::move(holder->second);
                mDevices.erase(holder);
            }
            const std::string oldUid = info.uid;
            info.mac = reported.mac;
            info.uid = reported.mac;
            info.name = reported.hostName;
            const bool wasBookmarked = info.bookmarked;
            if (other) {
                // The discovered entry of the same receiver merges into this one without a removal report.
                info.manual = info.manual && other->info.manual;
                info.discoveryFlags |= other->info.discoveryFlags;
                info.bookmarked = info.bookmarked || other->info.bookmarked;
                device->service = other->service;
            }
            moving.key() = reported.mac;
            mDevices.insert(std::move(moving));
            mListener->onDeviceManagerDeviceUIDChanged(this, device, oldUid.c_str(), info.uid.c_str());
            if (nameChanged) {
                mListener->onDeviceManagerDeviceNameChanged(this, device, oldName.c_str(), info.name.c_str());
            }
            if (other && !wasBookmarked && other->info.bookmarked) {
                mListener->onDeviceManagerDeviceBookmarkChanged(this, device, true);
            }
        }
    } else if (nameChanged) {
        info.name = reported.hostName;
        mListener->onDeviceManagerDeviceNameChanged(this, device, oldName.c_str(), info.name.c_str());
    }
    if (modelChanged || vendorChanged) {
        mListener->onDeviceManagerDeviceVendorAndModelUpdated(this, device, reported.vendor.c_str(),
                                                              reported.model.c_str());
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleCapabilities(Event& event) {
    Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    device->info.capabilities = *event.capabilities;
    if (event.option != nullptr) {
        device->info.capabilitiesOption = event.option;
    }
    device->info.remoteViewSupported = (event.capabilities->features & kFeatureRemoteView) != 0;
    mListener->onDeviceManagerDeviceCapabilitiesUpdated(this, device);
    return eErrorCodeSuccess;
}

int DeviceManager::handleReset(Event& event) {
    const auto it = mDevices.find(event.uid);
    if (it == mDevices.end()) {
        return eErrorCodeNotExist;
    }
    DeviceInfo& info = it->second->info;
    if (info.state == ePLXDeviceStateStandby) {
        return eErrorCodeSuccess;
    }
    info.muted = true;
    info.locked = true;
    info.remoteViewSupported = false;
    info.remoteViewEnabled = false;
    const int32_t old = info.state;
    info.state = ePLXDeviceStateStandby;
    mListener->onDeviceManagerDeviceStateChanged(this, it->second.get(), old, ePLXDeviceStateStandby);
    if (unheld(info)) {
        remove(it);
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleBookmark(Event& event) {
    const auto it = mDevices.find(event.uid);
    if (it == mDevices.end()) {
        return eErrorCodeNotExist;
    }
    DeviceInfo& info = it->second->info;
    const bool wanted = event.type == eEventBookmark;
    if (info.bookmarked == wanted) {
        return eErrorCodeSuccess;
    }
    info.bookmarked = wanted;
    mListener->onDeviceManagerDeviceBookmarkChanged(this, it->second.get(), wanted);
    if (!wanted && idle(info) && unheld(info)) {
        remove(it);
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleMute(Event& event) {
    Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    const bool wanted = event.type == eEventMute;
    if (device->info.muted != wanted) {
        device->info.muted = wanted;
        if (wanted) {
            mListener->onDeviceManagerDeviceMuted(this, device, event.streamId);
        } else {
            mListener->onDeviceManagerDeviceUnmuted(this, device, event.streamId);
        }
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleLock(Event& event) {
    Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    const bool wanted = event.type == eEventLock;
    if (device->info.locked != wanted) {
        device->info.locked = wanted;
        if (wanted) {
            mListener->onDeviceManagerDeviceLocked(this, device);
        } else {
            mListener->onDeviceManagerDeviceUnlocked(this, device);
        }
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleRemoteView(Event& event) {
    Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    DeviceInfo& info = device->info;
    if (event.enable == info.remoteViewEnabled) {
        return eErrorCodeSuccess;
    }
    // Enabling on a receiver that offers no remote view reports it disabled, each time it is asked.
    info.remoteViewEnabled = event.enable && info.remoteViewSupported;
    if (info.remoteViewEnabled) {
        mListener->onDeviceManagerDeviceRemoteViewEnabled(this, device);
    } else {
        mListener->onDeviceManagerDeviceRemoteViewDisabled(this, device);
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleSetState(Event& event) {
    const auto it = mDevices.find(event.uid);
    if (it == mDevices.end()) {
        return eErrorCodeNotExist;
    }
    DeviceInfo& info = it->second->info;
    if (info.state == event.state) {
        return eErrorCodeSuccess;
    }
    const int32_t old = info.state;
    info.state = event.state;
    mListener->onDeviceManagerDeviceStateChanged(this, it->second.get(), old, event.state);
    if (idle(info) && unheld(info)) {
        remove(it);
    }
    return eErrorCodeSuccess;
}

int DeviceManager::handleLayout(Event& event) {
    Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    DeviceInfo& info = device->info;
    info.streamId = event.streamId;
    info.streamLayoutPosition = event.position;
    info.streamLayoutRect = *event.rect;
    info.numOfProjectings = event.numOfProjectings;
    mListener->onDeviceManagerDeviceStreamLayoutChanged(this, device, event.streamId, event.position, event.rect,
                                                        event.numOfProjectings);
    return eErrorCodeSuccess;
}

int DeviceManager::handleFlag(Event& event) {
    const Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    const DeviceInfo& info = device->info;
    const bool flags[] = {info.manual, info.bookmarked, info.muted, info.locked};
    event.flag = flags[event.type - eEventIsManual] ? 1 : 0;
    return eErrorCodeSuccess;
}

int DeviceManager::handleGetState(Event& event) {
    const Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    *event.stateOut = device->info.state;
    return eErrorCodeSuccess;
}

int DeviceManager::handleDeviceInfo(Event& event) {
    const Device* device = find(event.uid);
    if (device == nullptr) {
        return eErrorCodeNotExist;
    }
    *event.nameOut = device->info.name;
    *event.ipOut = device->info.ip;
    *event.portOut = device->info.port;
    return eErrorCodeSuccess;
}

int DeviceManager::handleLists(Event& event) {
    for (const auto& [uid, device] : mDevices) {
        const DeviceInfo& info = device->info;
        bool listed = false;
        if (event.type == eEventGetDevices) {
            listed = (!connected(info) || event.includeConnected) && (!info.bookmarked || event.includeBookmarked);
        } else if (event.type == eEventGetConnected) {
            listed = connected(info);
        } else {
            listed = info.bookmarked && (!connected(info) || event.includeConnected);
        }
        if (listed) {
            event.list->emplace_back(uid, info);
        }
    }
    return eErrorCodeSuccess;
}

} // namespace PLX
