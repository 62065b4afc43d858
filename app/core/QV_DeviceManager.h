#pragma once

#include "app/core/FavoriteListFile.h"
#include "platform/foundation/Value.h"
#include "source/session/Device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace PLX {
class RG;
}
class DeviceManagerListener;

// The application's side of the library's device manager: it keeps the core's own copy of every receiver record in
// the registry's device map, sorts the records into the three display lists (connected, bookmarked, other), writes
// the favourites file when a bookmarked receiver changes, turns every device event into a notice for the windows
// and hands the windows device dictionaries and the per-receiver content-sharing choice.
//
// Threads and locks:
// - The event operations run on the device manager's event thread, one at a time (through DeviceManagerListener).
//   Each changes the map and rebuilds the lists under the registry's table lock (PLX::RG::lockTables(), the
//   device-list lock), writes the favourites file and posts its notices after releasing it, in order, on that
//   thread. An observer therefore never runs with the lock held and may call every getter; it must not call back
//   into the device manager (that thread is busy with the observer), so it copies what it needs from the payload
//   and moves its work to the main queue.
// - The getters may be called on any thread; each holds the table lock for its whole run and returns copies.
// - The content-sharing map has a lock of its own, never taken together with the table lock.
class QV_DeviceManager {
public:
    using ContentSharingSettings = std::map<std::string, platform::Dictionary>;

    // Builds the bridge and opens the library's device manager with its adapter, which starts discovery; the
    // bridge is then published. Called by QV::start once, on the main thread.
    static QV_DeviceManager* start(PLX::RG* rg);
    // Deletes the device manager (its last events still reach the bridge), then the adapter and the bridge.
    // Called by QV::stop once no other thread uses the core.
    static void stop();
    // The bridge; null before start and after stop.
    static QV_DeviceManager* SharedInstance();

    QV_DeviceManager(const QV_DeviceManager&) = delete;
    QV_DeviceManager& operator=(const QV_DeviceManager&) = delete;

    // The content-sharing choice per receiver UID. Hold the lock while reading or writing the map.
    std::unique_lock<std::mutex> lockContentSharingSettings();
    ContentSharingSettings& getContentSharingSettings() { return mContentSharingSettings; }
    // An entry with the start values: tab 0, display index 0, display ID 0, window index -1, window ID 0.
    static platform::Dictionary defaultContentSharingEntry();

    // The getters compare UIDs without regard to ASCII letter case.
    // The device dictionary of the connected receiver with the UID.
    std::optional<platform::Dictionary> getConnectedDeviceByUID(const std::string& uid);
    // The device dictionary of the receiver with the UID in the bookmarked list, else in the other list.
    std::optional<platform::Dictionary> getNonConnectedDeviceByUID(const std::string& uid);
    // The bookmarked receivers, then the others, each list in name order; connected receivers are not in it.
    std::vector<platform::Dictionary> getDeviceList();
    // The name of the receiver with the UID (connected, bookmarked and other lists in that order); empty when none.
    std::string getDeviceNameByUID(const std::string& uid);

    static platform::Dictionary toDict(const PLX::Device& device);
    static platform::Dictionary ToDictionary(const PLX::DeviceCapabilities& capabilities);
    // Sorts by NAME, ascending, without regard to ASCII letter case; equal names keep their order.
    static void sortDeviceList(std::vector<platform::Dictionary>& list);

    // The event operations, on the device manager's event thread. Events for an empty or unknown UID change
    // nothing and post nothing (a UID change still moves the content-sharing entry).
    void deviceManagerAddDevice(const PLX::Device& device);
    void deviceManagerRemoveDevice(const PLX::Device& device);
    void deviceManagerUpdateDevice(const PLX::Device& device);
    void deviceManagerSetDeviceBookmark(const std::string& uid, bool bookmarked);
    void deviceManagerMuteDevice(const std::string& uid);
    void deviceManagerUnmuteDevice(const std::string& uid);
    void deviceManagerLockDevice(const std::string& uid);
    void deviceManagerUnlockDevice(const std::string& uid);
    void deviceManagerSetDeviceRemoteViewEnable(const std::string& uid, bool enabled);
    void deviceManagerSetDeviceState(const std::string& uid, const PLX::Device& device, int32_t oldState,
                                     int32_t newState);
    void deviceManagerSetDeviceStreamLayout(const std::string& uid, uint32_t streamId, int32_t position,
                                            const PLX::DeviceRect& rect, int32_t numOfProjectings);
    // The device carries its new UID.
    void deviceManagerChangeDeviceUID(const PLX::Device& device, const std::string& oldUid);
    void deviceManagerChangeDeviceName(const std::string& uid, const std::string& name);
    // The next state change of the device is announced without its UID.
    void deviceManagerDeviceRepeated(const PLX::Device& device, const PLX::Device& other);
    void deviceManagerUpdateDeviceVendorAndModel(const std::string& uid, const std::string& vendor,
                                                 const std::string& model);
    void deviceManagerUpdateDeviceCapabilities(const std::string& uid, const PLX::DeviceCapabilities& capabilities,
                                               const std::string& option);

private:
    struct Notice {
        const char* name;
        platform::Dictionary payload;
    };
    // What one event leaves to do once the table lock is released.
    struct Outcome {
        std::vector<Notice> notices;
        bool saveBookmark = false;
        std::vector<FavoriteEntry> bookmarks;
    };

    explicit QV_DeviceManager(PLX::RG* rg);
    ~QV_DeviceManager();
    int open();

    // With the table lock held.
    PLX::Device* findLocked(const std::string& uid);
    void refreshAllDeviceList();
    void collectBookmarksLocked(Outcome& outcome);
    // After the lock is released: the favourites file, then the notices.
    void finish(Outcome& outcome);
    void saveBookmark(const std::vector<FavoriteEntry>& bookmarks);
    // An event on a known receiver: change(copy, outcome) runs under the table lock and answers whether anything
    // changed; the outcome is finished once the lock is released. Nothing for an empty or unknown UID.
    template <typename Change> void changeDevice(const std::string& uid, Change change);
    // A flag event: the setter changes the copy and answers whether it changed.
    template <typename Change> void changeFlag(const std::string& uid, const char* notice, Change change);
    void moveContentSharingEntry(const std::string& oldUid, const std::string& newUid);

    PLX::RG* const mRg;
    std::unique_ptr<DeviceManagerListener> mDeviceManagerListener;
    std::string mRepeatedUID; // under the table lock
    std::mutex mContentSharingMutex;
    ContentSharingSettings mContentSharingSettings;
};
