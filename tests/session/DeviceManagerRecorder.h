#pragma once

// Records every device-manager listener call as one line ("Added <uid>", "StateChanged <uid> 2->0", ...), in order.

#include "source/session/DeviceManager.h"

#include <mutex>
#include <string>
#include <vector>

namespace sessiontest {

class DeviceManagerRecorder : public PLX::DeviceManager::Listener {
public:
    using Manager = PLX::DeviceManager;
    using Device = PLX::Device;

    void onDeviceManagerDeviceAdded(Manager*, const Device* device) override { add("Added " + uid(device)); }
    void onDeviceManagerDeviceRemoved(Manager*, const Device* device) override { add("Removed " + uid(device)); }
    void onDeviceManagerDeviceUpdated(Manager*, const Device* device) override { add("Updated " + uid(device)); }
    void onDeviceManagerDeviceBookmarkChanged(Manager*, const Device* device, bool bookmarked) override {
        add("BookmarkChanged " + uid(device) + (bookmarked ? " 1" : " 0"));
    }
    void onDeviceManagerDeviceMuted(Manager*, const Device* device, uint32_t streamId) override {
        add("Muted " + uid(device) + " " + std::to_string(streamId));
    }
    void onDeviceManagerDeviceUnmuted(Manager*, const Device* device, uint32_t streamId) override {
        add("Unmuted " + uid(device) + " " + std::to_string(streamId));
    }
    void onDeviceManagerDeviceLocked(Manager*, const Device* device) override { add("Locked " + uid(device)); }
    void onDeviceManagerDeviceUnlocked(Manager*, const Device* device) override { add("Unlocked " + uid(device)); }
    void onDeviceManagerDeviceRemoteViewEnabled(Manager*, const Device* device) override {
        add("RemoteViewEnabled " + uid(device));
    }
    void onDeviceManagerDeviceRemoteViewDisabled(Manager*, const Device* device) override {
        add("RemoteViewDisabled " + uid(device));
    }
    void onDeviceManagerDeviceStateChanged(Manager*, const Device* device, int32_t oldState,
                                           int32_t newState) override {
        add("StateChanged " + uid(device) + " " + std::to_string(oldState) + "->" + std::to_string(newState));
    }
    void onDeviceManagerDeviceStreamLayoutChanged(Manager*, const Device* device, uint32_t streamId, int32_t position,
                                                  const PLX::DeviceRect* rect, int32_t count) override {
        add("LayoutChanged " + uid(device) + " " + std::to_string(streamId) + " " + std::to_string(position) + " " +
            std::to_string(rect->x) + "," + std::to_string(rect->y) + "," + std::to_string(rect->width) + "," +
            std::to_string(rect->height) + " " + std::to_string(count));
    }
    void onDeviceManagerDeviceUIDChanged(Manager*, const Device* device, const char* oldUid,
                                         const char* newUid) override {
        add("UIDChanged " + uid(device) + " " + oldUid + "->" + newUid);
    }
    void onDeviceManagerDeviceNameChanged(Manager*, const Device* device, const char* oldName,
                                          const char* newName) override {
        add("NameChanged " + uid(device) + " " + oldName + "->" + newName);
    }
    void onDevicGManagerDeviceRepeated(Manager*, const Device* device, const Device* other) override {
        add("Repeated " + uid(device) + " " + uid(other));
    }
    void onDeviceManagerDeviceVendorAndModelUpdated(Manager*, const Device* device, const char* vendor,
                                                    const char* model) override {
        add("VendorAndModel " + uid(device) + " " + vendor + " " + model);
    }
    void onDeviceManagerDeviceCapabilitiesUpdated(Manager*, const Device* device) override {
        add("Capabilities " + uid(device));
    }
    void onDeviceManagerError(Manager*, int result) override { add("Error " + std::to_string(result)); }

    // Everything recorded since the last call.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> taken;
        taken.swap(mLines);
        return taken;
    }

private:
    static std::string uid(const Device* device) { return device->info.uid; }
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line);
    }

    std::mutex mMutex;
    std::vector<std::string> mLines;
};

} // namespace sessiontest
