#include "app/core/DeviceManagerListener.h"

#include "app/core/QV_DeviceManager.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

const char* textOf(const char* text) {
    return text != nullptr ? text : "";
}

// "<event>() <UID> <NAME> <IP>", the receiver's texts as data.
void logDevice(const char* event, const PLX::Device* device) {
    logger().logCallback("PLX::DeviceManager::Listener::%s() %s %s %s", event, device->info.uid.c_str(),
                         device->info.name.c_str(), device->info.ip.c_str());
}

void logDeviceFlag(const char* event, const PLX::Device* device, int flag) {
    logger().logCallback("PLX::DeviceManager::Listener::%s() %s %s %s %d", event, device->info.uid.c_str(),
                         device->info.name.c_str(), device->info.ip.c_str(), flag);
}

// The same for a report a receiver's notices set off as often as it likes (lock, remote view, layout): through the
// event's own limit.
void logDeviceLimited(PLX::LogRateLimit& limit, const char* event, const PLX::Device* device) {
    logger().logCallbackLimited(limit, "PLX::DeviceManager::Listener::%s() %s %s %s", event, device->info.uid.c_str(),
                                device->info.name.c_str(), device->info.ip.c_str());
}

void logDeviceFlagLimited(PLX::LogRateLimit& limit, const char* event, const PLX::Device* device, int flag) {
    logger().logCallbackLimited(limit, "PLX::DeviceManager::Listener::%s() %s %s %s %d", event,
                                device->info.uid.c_str(), device->info.name.c_str(), device->info.ip.c_str(), flag);
}

} // namespace

void DeviceManagerListener::onDeviceManagerDeviceAdded(PLX::DeviceManager*, const PLX::Device* device) {
    logDevice("onDeviceManagerDeviceAdded", device);
    mBridge->deviceManagerAddDevice(*device);
}

void DeviceManagerListener::onDeviceManagerDeviceRemoved(PLX::DeviceManager*, const PLX::Device* device) {
    logDevice("onDeviceManagerDeviceRemoved", device);
    mBridge->deviceManagerRemoveDevice(*device);
}

void DeviceManagerListener::onDeviceManagerDeviceUpdated(PLX::DeviceManager*, const PLX::Device* device) {
    logDevice("onDeviceManagerDeviceUpdated", device);
    mBridge->deviceManagerUpdateDevice(*device);
}

void DeviceManagerListener::onDeviceManagerDeviceBookmarkChanged(PLX::DeviceManager*, const PLX::Device* device,
                                                                 bool bookmarked) {
    logDeviceFlag("onDeviceManagerDeviceBookmarkChanged", device, bookmarked ? 1 : 0);
    mBridge->deviceManagerSetDeviceBookmark(device->info.uid, bookmarked);
}

void DeviceManagerListener::onDeviceManagerDeviceMuted(PLX::DeviceManager*, const PLX::Device* device, uint32_t) {
    logDevice("onDeviceManagerDeviceMuted", device);
    mBridge->deviceManagerMuteDevice(device->info.uid);
}

void DeviceManagerListener::onDeviceManagerDeviceUnmuted(PLX::DeviceManager*, const PLX::Device* device, uint32_t) {
    logDevice("onDeviceManagerDeviceUnmuted", device);
    mBridge->deviceManagerUnmuteDevice(device->info.uid);
}

void DeviceManagerListener::onDeviceManagerDeviceLocked(PLX::DeviceManager*, const PLX::Device* device) {
    static PLX::LogRateLimit limit;
    logDeviceLimited(limit, "onDeviceManagerDeviceLocked", device);
    mBridge->deviceManagerLockDevice(device->info.uid);
}

void DeviceManagerListener::onDeviceManagerDeviceUnlocked(PLX::DeviceManager*, const PLX::Device* device) {
    static PLX::LogRateLimit limit;
    logDeviceLimited(limit, "onDeviceManagerDeviceUnlocked", device);
    mBridge->deviceManagerUnlockDevice(device->info.uid);
}

void DeviceManagerListener::onDeviceManagerDeviceRemoteViewEnabled(PLX::DeviceManager*, const PLX::Device* device) {
    static PLX::LogRateLimit limit;
    logDeviceFlagLimited(limit, "onDeviceManagerDeviceRemoteViewEnabled", device, 1);
    mBridge->deviceManagerSetDeviceRemoteViewEnable(device->info.uid, true);
}

void DeviceManagerListener::onDeviceManagerDeviceRemoteViewDisabled(PLX::DeviceManager*, const PLX::Device* device) {
    static PLX::LogRateLimit limit;
    logDeviceFlagLimited(limit, "onDeviceManagerDeviceRemoteViewDisabled", device, 0);
    mBridge->deviceManagerSetDeviceRemoteViewEnable(device->info.uid, false);
}

void DeviceManagerListener::onDeviceManagerDeviceStateChanged(PLX::DeviceManager*, const PLX::Device* device,
                                                              int32_t oldState, int32_t newState) {
    logger().logCallback("PLX::DeviceManager::Listener::onDeviceManagerDeviceStateChanged() %s %s %s %d => %d",
                         device->info.uid.c_str(), device->info.name.c_str(), device->info.ip.c_str(), oldState,
                         newState);
    mBridge->deviceManagerSetDeviceState(device->info.uid, *device, oldState, newState);
}

void DeviceManagerListener::onDeviceManagerDeviceStreamLayoutChanged(PLX::DeviceManager*, const PLX::Device* device,
                                                                     uint32_t streamId, int32_t position,
                                                                     const PLX::DeviceRect* rect,
                                                                     int32_t numOfProjectings) {
    const PLX::DeviceRect area = rect != nullptr ? *rect : PLX::DeviceRect{};
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(
        limit,
        "PLX::DeviceManager::Listener::onDeviceManagerDeviceStreamLayoutChanged() %s %s %s %u %d (%d, %d) %dx%d %d",
        device->info.uid.c_str(), device->info.name.c_str(), device->info.ip.c_str(), streamId, position, area.x,
        area.y, area.width, area.height, numOfProjectings);
    mBridge->deviceManagerSetDeviceStreamLayout(device->info.uid, streamId, position, area, numOfProjectings);
}

void DeviceManagerListener::onDeviceManagerDeviceUIDChanged(PLX::DeviceManager*, const PLX::Device* device,
                                                            const char* oldUid, const char* newUid) {
    logger().logCallback("PLX::DeviceManager::Listener::onDeviceManagerDeviceUIDChanged() %s: %s => %s",
                         device->info.uid.c_str(), textOf(oldUid), textOf(newUid));
    mBridge->deviceManagerChangeDeviceUID(*device, textOf(oldUid));
}

void DeviceManagerListener::onDeviceManagerDeviceNameChanged(PLX::DeviceManager*, const PLX::Device* device,
                                                             const char* oldName, const char* newName) {
    logger().logCallback("PLX::DeviceManager::Listener::onDeviceManagerDeviceNameChanged() %s: %s => %s",
                         device->info.uid.c_str(), textOf(oldName), textOf(newName));
    mBridge->deviceManagerChangeDeviceName(device->info.uid, device->info.name);
}

void DeviceManagerListener::onDevicGManagerDeviceRepeated(PLX::DeviceManager*, const PLX::Device* device,
                                                          const PLX::Device* other) {
    logger().logCallback("PLX::DeviceManager::Listener::onDevicGManagerDeviceRepeated() %s %s",
                         device->info.uid.c_str(), other->info.uid.c_str());
    mBridge->deviceManagerDeviceRepeated(*device, *other);
}

void DeviceManagerListener::onDeviceManagerDeviceVendorAndModelUpdated(PLX::DeviceManager*, const PLX::Device* device,
                                                                       const char* vendor, const char* model) {
    logger().logCallback("PLX::DeviceManager::Listener::onDeviceManagerDeviceVendorAndModelUpdated() %s %s %s",
                         device->info.uid.c_str(), textOf(vendor), textOf(model));
    mBridge->deviceManagerUpdateDeviceVendorAndModel(device->info.uid, textOf(vendor), textOf(model));
}

void DeviceManagerListener::onDeviceManagerDeviceCapabilitiesUpdated(PLX::DeviceManager*, const PLX::Device* device) {
    const PLX::DeviceCapabilities& capabilities = device->info.capabilities;
    logger().logCallback(
        "PLX::DeviceManager::Listener::onDeviceManagerDeviceCapabilitiesUpdated() %s 0x%08X%08X 0x%08X %ux%u %s",
        device->info.uid.c_str(), static_cast<unsigned>(capabilities.features >> 32),
        static_cast<unsigned>(capabilities.features & 0xFFFFFFFFu), capabilities.flags, capabilities.width,
        capabilities.height, device->info.capabilitiesOption.c_str());
    mBridge->deviceManagerUpdateDeviceCapabilities(device->info.uid, capabilities, device->info.capabilitiesOption);
}

void DeviceManagerListener::onDeviceManagerError(PLX::DeviceManager*, int result) {
    logger().logCallback("PLX::DeviceManager::Listener::onDeviceManagerError() %d", result);
}
