#pragma once

#include "source/session/DeviceManager.h"

class QV_DeviceManager;

// The device manager bridge's listener: each event of the library's device manager is written to the log as a
// callback line and passed on to the bridge, on the device manager's event thread. It holds no state and no lock.
class DeviceManagerListener : public PLX::DeviceManager::Listener {
public:
    // The bridge outlives the adapter: it deletes the device manager before the adapter.
    explicit DeviceManagerListener(QV_DeviceManager* bridge) : mBridge(bridge) {}

    void onDeviceManagerDeviceAdded(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerDeviceRemoved(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerDeviceUpdated(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerDeviceBookmarkChanged(PLX::DeviceManager* manager, const PLX::Device* device,
                                              bool bookmarked) override;
    void onDeviceManagerDeviceMuted(PLX::DeviceManager* manager, const PLX::Device* device, uint32_t streamId) override;
    void onDeviceManagerDeviceUnmuted(PLX::DeviceManager* manager, const PLX::Device* device,
                                      uint32_t streamId) override;
    void onDeviceManagerDeviceLocked(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerDeviceUnlocked(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerDeviceRemoteViewEnabled(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerDeviceRemoteViewDisabled(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerDeviceStateChanged(PLX::DeviceManager* manager, const PLX::Device* device, int32_t oldState,
                                           int32_t newState) override;
    void onDeviceManagerDeviceStreamLayoutChanged(PLX::DeviceManager* manager, const PLX::Device* device,
                                                  uint32_t streamId, int32_t position, const PLX::DeviceRect* rect,
                                                  int32_t numOfProjectings) override;
    void onDeviceManagerDeviceUIDChanged(PLX::DeviceManager* manager, const PLX::Device* device, const char* oldUid,
                                         const char* newUid) override;
    void onDeviceManagerDeviceNameChanged(PLX::DeviceManager* manager, const PLX::Device* device, const char* oldName,
                                          const char* newName) override;
    void onDevicGManagerDeviceRepeated(PLX::DeviceManager* manager, const PLX::Device* device,
                                       const PLX::Device* other) override;
    void onDeviceManagerDeviceVendorAndModelUpdated(PLX::DeviceManager* manager, const PLX::Device* device,
                                                    const char* vendor, const char* model) override;
    void onDeviceManagerDeviceCapabilitiesUpdated(PLX::DeviceManager* manager, const PLX::Device* device) override;
    void onDeviceManagerError(PLX::DeviceManager* manager, int result) override;

private:
    QV_DeviceManager* const mBridge;
};
