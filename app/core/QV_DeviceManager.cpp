#include "app/core/QV_DeviceManager.h"

#include "app/core/AsciiCase.h"
#include "app/core/DeviceManagerListener.h"
#include "app/core/JsonValue.h"
#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

#include <algorithm>
#include <atomic>
#include <deque>

namespace {

using namespace QVDeviceDictionaryKeys;
namespace Names = QVNotificationNames;

std::atomic<QV_DeviceManager*> gBridge{nullptr};

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

bool connectedState(int32_t state) {
    return state == PLX::ePLXDeviceStateConnected || state == PLX::ePLXDeviceStateProjecting ||
           state == PLX::ePLXDeviceStatePaused;
}

// The value of the first TXT entry (in key order) under one of the keys; empty when there is none.
template <size_t N> std::string txtValue(const PLX::Device& device, const char* const (&keys)[N]) {
    for (const char* key : keys) {
        const auto found = device.service.txt.find(key);
        if (found != device.service.txt.end()) {
            return found->second;
        }
    }
    return std::string();
}

template <size_t N> void setTxtValue(PLX::Device& device, const char* const (&keys)[N], const std::string& value) {
    for (const char* key : keys) {
        const auto found = device.service.txt.find(key);
        if (found != device.service.txt.end()) {
            found->second = value;
            return;
        }
    }
}

const PLX::Device* findIn(const std::deque<PLX::Device*>& list, const std::string& uid) {
    for (const PLX::Device* device : list) {
        if (AsciiCase::equal(device->info.uid, uid)) {
            return device;
        }
    }
    return nullptr;
}

platform::Dictionary uidPayload(const std::string& uid) {
    return platform::Dictionary{{Names::kKeyUID, uid}};
}

platform::Dictionary listChanged(const std::string& uid, int32_t state) {
    return platform::Dictionary{{Names::kKeyUID, uid}, {Names::kKeyState, state}};
}

} // namespace

QV_DeviceManager* QV_DeviceManager::start(PLX::RG* rg) {
    if (QV_DeviceManager* running = gBridge.load(std::memory_order_acquire)) {
        return running;
    }
    auto* bridge = new QV_DeviceManager(rg);
    const int result = bridge->open();
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(PLX::Logger::kLevelError, "QV_DeviceManager: Cannot create the instance of DeviceManager. (%d)",
                     result);
    }
    gBridge.store(bridge, std::memory_order_release);
    return bridge;
}

void QV_DeviceManager::stop() {
    delete gBridge.exchange(nullptr, std::memory_order_acq_rel);
}

QV_DeviceManager* QV_DeviceManager::SharedInstance() {
    return gBridge.load(std::memory_order_acquire);
}

QV_DeviceManager::QV_DeviceManager(PLX::RG* rg) : mRg(rg) {}

// The adapter is registered only when this bridge opens the device manager, so a device manager opened by
// someone else keeps its own listener.
int QV_DeviceManager::open() {
    if (mRg->mDeviceManager) {
        return PLX::eErrorCodeBusy;
    }
    mDeviceManagerListener = std::make_unique<DeviceManagerListener>(this);
    return mRg->openDeviceManager(mDeviceManagerListener.get());
}

QV_DeviceManager::~QV_DeviceManager() {
    if (mDeviceManagerListener) {
        mRg->mDeviceManager.reset();
        mDeviceManagerListener.reset();
    }
}

std::unique_lock<std::mutex> QV_DeviceManager::lockContentSharingSettings() {
    return std::unique_lock<std::mutex>(mContentSharingMutex);
}

platform::Dictionary QV_DeviceManager::defaultContentSharingEntry() {
    return platform::Dictionary{{kKeyContentSharingTabIndex, 0},
                                {kKeyContentSharingDisplayIndex, 0},
                                {kKeyContentSharingDisplayId, 0u},
                                {kKeyContentSharingWindowIndex, -1},
                                {kKeyContentSharingWindowId, 0u}};
}

std::optional<platform::Dictionary> QV_DeviceManager::getConnectedDeviceByUID(const std::string& uid) {
    auto lock = mRg->lockTables();
    const PLX::Device* device = findIn(mRg->mConnectedDevices, uid);
    return device != nullptr ? std::optional<platform::Dictionary>(toDict(*device)) : std::nullopt;
}

std::optional<platform::Dictionary> QV_DeviceManager::getNonConnectedDeviceByUID(const std::string& uid) {
    auto lock = mRg->lockTables();
    const PLX::Device* device = findIn(mRg->mBookmarkedDevices, uid);
    if (device == nullptr) {
        device = findIn(mRg->mOtherDevices, uid);
    }
    return device != nullptr ? std::optional<platform::Dictionary>(toDict(*device)) : std::nullopt;
}

std::vector<platform::Dictionary> QV_DeviceManager::getDeviceList() {
    auto lock = mRg->lockTables();
    std::vector<platform::Dictionary> list;
    for (const auto* source : {&mRg->mBookmarkedDevices, &mRg->mOtherDevices}) {
        for (const PLX::Device* device : *source) {
            list.push_back(toDict(*device));
        }
    }
    return list;
}

std::string QV_DeviceManager::getDeviceNameByUID(const std::string& uid) {
    auto lock = mRg->lockTables();
    for (const auto* source : {&mRg->mConnectedDevices, &mRg->mBookmarkedDevices, &mRg->mOtherDevices}) {
        if (const PLX::Device* device = findIn(*source, uid)) {
            return device->info.name;
        }
    }
    return std::string();
}

platform::Dictionary QV_DeviceManager::toDict(const PLX::Device& device) {
    const PLX::DeviceInfo& info = device.info;
    return platform::Dictionary{
        {kKeyUID, info.uid},
        {kKeyMAC, info.mac},
        {kKeyName, info.name},
        {kKeyIP, info.ip},
        {kKeyPort, info.port},
        {kKeyManual, info.manual},
        {kKeyBookmarked, info.bookmarked},
        {kKeyMuted, info.muted},
        {kKeyLocked, info.locked},
        {kKeyRemoteViewEnabled, info.remoteViewEnabled},
        {kKeyState, info.state},
        {kKeyStreamId, info.streamId},
        {kKeyStreamLayoutPosition, info.streamLayoutPosition},
        {kKeyStreamLayoutRectX, info.streamLayoutRect.x},
        {kKeyStreamLayoutRectY, info.streamLayoutRect.y},
        {kKeyStreamLayoutRectWidth, info.streamLayoutRect.width},
        {kKeyStreamLayoutRectHeight, info.streamLayoutRect.height},
        {kKeyNumOfProjectings, info.numOfProjectings},
        {kKeyVendor, txtValue(device, kTxtVendorKeys)},
        {kKeyModel, txtValue(device, kTxtModelKeys)},
    };
}

platform::Dictionary QV_DeviceManager::ToDictionary(const PLX::DeviceCapabilities& capabilities) {
    return platform::Dictionary{
        {kKeyFeatures, capabilities.features},   {kKeyFlags, capabilities.flags},   {kKeyVersion, capabilities.version},
        {kKeyWidth, capabilities.width},         {kKeyHeight, capabilities.height}, {kKeyNonce, capabilities.nonce},
        {kKeyTimestamp, capabilities.timestamp},
    };
}

void QV_DeviceManager::sortDeviceList(std::vector<platform::Dictionary>& list) {
    const auto nameOf = [](const platform::Dictionary& device) {
        const std::string* name = device.getString(kKeyName);
        return name != nullptr ? std::string_view(*name) : std::string_view();
    };
    std::stable_sort(list.begin(), list.end(), [&](const platform::Dictionary& a, const platform::Dictionary& b) {
        return AsciiCase::less(nameOf(a), nameOf(b));
    });
}

PLX::Device* QV_DeviceManager::findLocked(const std::string& uid) {
    if (uid.empty()) {
        return nullptr;
    }
    const auto found = mRg->mDevices.find(uid);
    return found != mRg->mDevices.end() ? found->second : nullptr;
}

// Records leave the connected list only once they are plainly idle: a receiver that is disconnecting stays where it
// was. Outside the connected list a receiver is shown muted and locked.
void QV_DeviceManager::refreshAllDeviceList() {
    const std::deque<PLX::Device*> wasConnected = mRg->mConnectedDevices;
    mRg->mConnectedDevices.clear();
    mRg->mBookmarkedDevices.clear();
    mRg->mOtherDevices.clear();

    std::vector<PLX::Device*> sorted;
    for (const auto& [uid, device] : mRg->mDevices) {
        sorted.push_back(device);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const PLX::Device* a, const PLX::Device* b) {
        return AsciiCase::less(a->info.name, b->info.name);
    });
    for (PLX::Device* device : sorted) {
        PLX::DeviceInfo& info = device->info;
        if (connectedState(info.state) ||
            (info.state == PLX::ePLXDeviceStateDisconnecting && findIn(wasConnected, info.uid) != nullptr)) {
            mRg->mConnectedDevices.push_back(device);
            continue;
        }
        info.muted = true;
        info.locked = true;
        (info.bookmarked ? mRg->mBookmarkedDevices : mRg->mOtherDevices).push_back(device);
    }
}

void QV_DeviceManager::collectBookmarksLocked(Outcome& outcome) {
    outcome.saveBookmark = true;
    outcome.bookmarks.clear();
    for (const auto& [uid, device] : mRg->mDevices) {
        if (device->info.bookmarked) {
            outcome.bookmarks.push_back({device->info.name, device->info.ip, device->info.mac});
        }
    }
}

void QV_DeviceManager::finish(Outcome& outcome) {
    if (outcome.saveBookmark) {
        saveBookmark(outcome.bookmarks);
    }
    for (Notice& notice : outcome.notices) {
        platform::NotificationCenter::defaultCenter().post(notice.name, std::move(notice.payload));
    }
}

template <typename Change> void QV_DeviceManager::changeDevice(const std::string& uid, Change change) {
    Outcome outcome;
    {
        auto lock = mRg->lockTables();
        PLX::Device* copy = findLocked(uid);
        if (copy == nullptr || !change(copy, outcome)) {
            return;
        }
    }
    finish(outcome);
}

// The favourites file holds every bookmarked receiver, in UID order.
void QV_DeviceManager::saveBookmark(const std::vector<FavoriteEntry>& bookmarks) {
    QV* facade = QV::SharedInstance();
    const std::string path = facade != nullptr ? facade->getBookmarkListFilePath() : std::string();
    if (path.empty() || FavoriteListFile::write(path, bookmarks) != PLX::eErrorCodeSuccess) {
        logger().log(PLX::Logger::kLevelError, "SAVE BOOKMARK FAILED.");
        return;
    }
    int number = 0;
    for (const FavoriteEntry& entry : bookmarks) {
        logger().log(PLX::Logger::kLevelInfo, "BOOKMARK #%d: %s %s %s", ++number, entry.name.c_str(), entry.ip.c_str(),
                     entry.mac.c_str());
    }
    logger().log(PLX::Logger::kLevelInfo, "BOOKMARK: %s", FavoriteListFile::format(bookmarks).c_str());
}

void QV_DeviceManager::deviceManagerAddDevice(const PLX::Device& device) {
    const std::string& uid = device.info.uid;
    if (uid.empty()) {
        return;
    }
    Outcome outcome;
    {
        auto lock = mRg->lockTables();
        if (findLocked(uid) == nullptr) {
            mRg->mDevices[uid] = new PLX::Device(device);
        }
        refreshAllDeviceList();
        if (device.info.bookmarked) {
            collectBookmarksLocked(outcome);
        }
        outcome.notices.push_back({Names::kDeviceListChanged, listChanged(uid, device.info.state)});
    }
    finish(outcome);
}

void QV_DeviceManager::deviceManagerRemoveDevice(const PLX::Device& device) {
    const std::string& uid = device.info.uid;
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        mRg->mDevices.erase(uid);
        refreshAllDeviceList();
        delete copy;
        outcome.notices.push_back({Names::kDeviceListChanged, listChanged(uid, device.info.state)});
        return true;
    });
}

void QV_DeviceManager::deviceManagerUpdateDevice(const PLX::Device& device) {
    const std::string& uid = device.info.uid;
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        *copy = device;
        refreshAllDeviceList();
        if (copy->info.bookmarked) {
            collectBookmarksLocked(outcome);
        }
        outcome.notices.push_back({Names::kDeviceListChanged, listChanged(uid, copy->info.state)});
        return true;
    });
}

// A manual receiver that is offline exists only as a favourite: unbookmarked, it leaves the lists.
void QV_DeviceManager::deviceManagerSetDeviceBookmark(const std::string& uid, bool bookmarked) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        if (copy->info.bookmarked == bookmarked) {
            return false;
        }
        copy->info.bookmarked = bookmarked;
        const int32_t state = copy->info.state;
        if (copy->info.manual && state == PLX::ePLXDeviceStateOffline) {
            mRg->mDevices.erase(uid);
            refreshAllDeviceList();
            delete copy;
        } else {
            refreshAllDeviceList();
        }
        collectBookmarksLocked(outcome);
        outcome.notices.push_back({Names::kDeviceBookmarked,
                                   platform::Dictionary{{Names::kKeyUID, uid}, {Names::kKeyBookmarked, bookmarked}}});
        outcome.notices.push_back({Names::kDeviceListChanged, listChanged(uid, state)});
        return true;
    });
}

template <typename Change>
void QV_DeviceManager::changeFlag(const std::string& uid, const char* notice, Change change) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        if (!change(copy->info)) {
            return false;
        }
        outcome.notices.push_back({notice, uidPayload(uid)});
        return true;
    });
}

namespace {

// Sets the flag to the value; whether it changed.
bool setFlag(bool& flag, bool value) {
    if (flag == value) {
        return false;
    }
    flag = value;
    return true;
}

} // namespace

void QV_DeviceManager::deviceManagerMuteDevice(const std::string& uid) {
    changeFlag(uid, Names::kDeviceMuted, [](PLX::DeviceInfo& info) { return setFlag(info.muted, true); });
}

void QV_DeviceManager::deviceManagerUnmuteDevice(const std::string& uid) {
    changeFlag(uid, Names::kDeviceUnmuted, [](PLX::DeviceInfo& info) { return setFlag(info.muted, false); });
}

void QV_DeviceManager::deviceManagerLockDevice(const std::string& uid) {
    changeFlag(uid, Names::kDeviceLocked, [](PLX::DeviceInfo& info) { return setFlag(info.locked, true); });
}

void QV_DeviceManager::deviceManagerUnlockDevice(const std::string& uid) {
    changeFlag(uid, Names::kDeviceUnlocked, [](PLX::DeviceInfo& info) { return setFlag(info.locked, false); });
}

void QV_DeviceManager::deviceManagerSetDeviceRemoteViewEnable(const std::string& uid, bool enabled) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        if (!setFlag(copy->info.remoteViewEnabled, enabled)) {
            return false;
        }
        outcome.notices.push_back({Names::kDeviceRemoteViewEnabled,
                                   platform::Dictionary{{Names::kKeyUID, uid}, {Names::kKeyEnabled, enabled}}});
        return true;
    });
}

// After a repeated-device report the receiver's UID is not trusted, so its next state change goes out without one.
void QV_DeviceManager::deviceManagerSetDeviceState(const std::string& uid, const PLX::Device& device, int32_t oldState,
                                                   int32_t newState) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        if (copy->info.state == newState) {
            return false;
        }
        *copy = device;
        refreshAllDeviceList();
        platform::Dictionary changed{{Names::kKeyOldState, oldState}, {Names::kKeyState, newState}};
        if (uid == mRepeatedUID) {
            mRepeatedUID.clear();
        } else {
            changed.set(Names::kKeyUID, uid);
        }
        outcome.notices.push_back({Names::kDeviceStateChanged, std::move(changed)});
        outcome.notices.push_back({Names::kDeviceListChanged, listChanged(uid, newState)});
        return true;
    });
}

void QV_DeviceManager::deviceManagerSetDeviceStreamLayout(const std::string& uid, uint32_t streamId, int32_t position,
                                                          const PLX::DeviceRect& rect, int32_t numOfProjectings) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        copy->info.streamId = streamId;
        copy->info.streamLayoutPosition = position;
        copy->info.streamLayoutRect = rect;
        copy->info.numOfProjectings = numOfProjectings;
        outcome.notices.push_back(
            {Names::kDeviceStreamLayoutChanged, platform::Dictionary{{Names::kKeyUID, uid},
                                                                     {Names::kKeyStreamId, streamId},
                                                                     {Names::kKeyStreamLayoutPosition, position},
                                                                     {Names::kKeyStreamLayoutRectX, rect.x},
                                                                     {Names::kKeyStreamLayoutRectY, rect.y},
                                                                     {Names::kKeyStreamLayoutRectWidth, rect.width},
                                                                     {Names::kKeyStreamLayoutRectHeight, rect.height},
                                                                     {Names::kKeyNumOfProjectings, numOfProjectings}}});
        return true;
    });
}

// A receiver entered by address learns its MAC once connected: its record, its session and its content-sharing
// choice all follow it to the new UID.
void QV_DeviceManager::deviceManagerChangeDeviceUID(const PLX::Device& device, const std::string& oldUid) {
    const std::string& newUid = device.info.uid;
    Outcome outcome;
    bool moved = false;
    {
        auto lock = mRg->lockTables();
        PLX::Device* copy = findLocked(oldUid);
        if (copy != nullptr) {
            mRg->mDevices.erase(oldUid);
            copy->info.name = device.info.name;
            copy->info.mac = device.info.mac;
            copy->info.uid = newUid;
            // The record the device manager merged into this one is gone from its table; it leaves the lists in
            // the rebuild and is freed after it.
            PLX::Device*& slot = mRg->mDevices[newUid];
            const std::unique_ptr<PLX::Device> merged(slot != copy ? slot : nullptr);
            slot = copy;
            refreshAllDeviceList();
            if (copy->info.bookmarked) {
                collectBookmarksLocked(outcome);
            }
            outcome.notices.push_back(
                {Names::kChangeDeviceUID, platform::Dictionary{{Names::kKeyUID, oldUid}, {Names::kKeyNewUID, newUid}}});
            outcome.notices.push_back({Names::kDeviceListChanged, listChanged(newUid, copy->info.state)});
            moved = true;
        }
    }
    if (moved) {
        mRg->changeClientUID(oldUid.c_str(), newUid.c_str());
        if (QV* facade = QV::SharedInstance()) {
            facade->moveDynamicResolutionScaling(oldUid, newUid);
        }
        finish(outcome);
    }
    moveContentSharingEntry(oldUid, newUid);
}

void QV_DeviceManager::moveContentSharingEntry(const std::string& oldUid, const std::string& newUid) {
    if (newUid.empty()) {
        return;
    }
    auto lock = lockContentSharingSettings();
    const auto old = mContentSharingSettings.find(oldUid);
    if (old == mContentSharingSettings.end()) {
        mContentSharingSettings[newUid] = defaultContentSharingEntry();
        return;
    }
    platform::Dictionary entry = std::move(old->second);
    mContentSharingSettings.erase(old);
    mContentSharingSettings[newUid] = std::move(entry);
}

void QV_DeviceManager::deviceManagerChangeDeviceName(const std::string& uid, const std::string& name) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        copy->info.name = name;
        if (copy->info.bookmarked) {
            collectBookmarksLocked(outcome);
        }
        outcome.notices.push_back(
            {Names::kUpdateDeviceName, platform::Dictionary{{Names::kKeyUID, uid}, {Names::kKeyName, name}}});
        return true;
    });
}

void QV_DeviceManager::deviceManagerDeviceRepeated(const PLX::Device& device, const PLX::Device& /*other*/) {
    {
        auto lock = mRg->lockTables();
        mRepeatedUID = device.info.uid;
    }
    platform::systemLog("deviceManagerDeviceRepeated: %s", device.info.uid.c_str());
}

void QV_DeviceManager::deviceManagerUpdateDeviceVendorAndModel(const std::string& uid, const std::string& vendor,
                                                               const std::string& model) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        setTxtValue(*copy, kTxtVendorKeys, vendor);
        setTxtValue(*copy, kTxtModelKeys, model);
        outcome.notices.push_back(
            {Names::kUpdateDeviceVendorAndModel,
             platform::Dictionary{{Names::kKeyUID, uid}, {Names::kKeyVendor, vendor}, {Names::kKeyModel, model}}});
        return true;
    });
}

void QV_DeviceManager::deviceManagerUpdateDeviceCapabilities(const std::string& uid,
                                                             const PLX::DeviceCapabilities& capabilities,
                                                             const std::string& option) {
    changeDevice(uid, [&](PLX::Device* copy, Outcome& outcome) {
        copy->info.capabilities = capabilities;
        copy->info.capabilitiesOption = option;
        platform::Dictionary payload{{Names::kKeyUID, uid},
                                     {Names::kKeyServerCapabilities, ToDictionary(capabilities)}};
        if (std::optional<platform::Value> parsed = JsonValue::parse(option)) {
            payload.set(Names::kKeyServerCapabilitiesOpt, std::move(*parsed));
        }
        outcome.notices.push_back({Names::kUpdateDeviceCapabilities, std::move(payload)});
        return true;
    });
}
