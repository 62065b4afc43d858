#pragma once

#include "source/Utils/EventLoop.h"
#include "source/session/Device.h"
#include "source/session/DeviceFinderBroadcast.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace PLX {

// The process's list of receivers: those the device finder reports, those the user entered by address and the
// bookmarked ones, with the state, mute, lock, remote-view and layout facts the application reports into it. Every
// operation queues a request to one worker thread and waits for it, so callers on any thread see the operations
// one after another; every change is reported through the listener, on the worker.
class DeviceManager : public DeviceFinderBroadcast::Listener {
public:
    // Called on the manager's worker. A listener must never call a queued operation of the manager (the worker
    // would wait for itself), nor make a waiting call into the central store (the store's thread may be waiting for
    // the worker while discovery stops). Devices and texts are valid during the call only.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onDeviceManagerDeviceAdded(DeviceManager* manager, const Device* device) = 0;
        // The device is freed right after the call.
        virtual void onDeviceManagerDeviceRemoved(DeviceManager* manager, const Device* device) = 0;
        virtual void onDeviceManagerDeviceUpdated(DeviceManager* manager, const Device* device) = 0;
        virtual void onDeviceManagerDeviceBookmarkChanged(DeviceManager* manager, const Device* device,
                                                          bool bookmarked) = 0;
        virtual void onDeviceManagerDeviceMuted(DeviceManager* manager, const Device* device, uint32_t streamId) = 0;
        virtual void onDeviceManagerDeviceUnmuted(DeviceManager* manager, const Device* device, uint32_t streamId) = 0;
        virtual void onDeviceManagerDeviceLocked(DeviceManager* manager, const Device* device) = 0;
        virtual void onDeviceManagerDeviceUnlocked(DeviceManager* manager, const Device* device) = 0;
        virtual void onDeviceManagerDeviceRemoteViewEnabled(DeviceManager* manager, const Device* device) = 0;
        virtual void onDeviceManagerDeviceRemoteViewDisabled(DeviceManager* manager, const Device* device) = 0;
        virtual void onDeviceManagerDeviceStateChanged(DeviceManager* manager, const Device* device, int32_t oldState,
                                                       int32_t newState) = 0;
        virtual void onDeviceManagerDeviceStreamLayoutChanged(DeviceManager* manager, const Device* device,
                                                              uint32_t streamId, int32_t position,
                                                              const DeviceRect* rect, int32_t numOfProjectings) = 0;
        virtual void onDeviceManagerDeviceUIDChanged(DeviceManager* manager, const Device* device, const char* oldUid,
                                                     const char* newUid) = 0;
        virtual void onDeviceManagerDeviceNameChanged(DeviceManager* manager, const Device* device, const char* oldName,
                                                      const char* newName) = 0;
        // The receiver reported a MAC that another device, busy with a connection, already holds as its UID.
        virtual void onDevicGManagerDeviceRepeated(DeviceManager* manager, const Device* device,
                                                   const Device* other) = 0;
        virtual void onDeviceManagerDeviceVendorAndModelUpdated(DeviceManager* manager, const Device* device,
                                                                const char* vendor, const char* model) = 0;
        virtual void onDeviceManagerDeviceCapabilitiesUpdated(DeviceManager* manager, const Device* device) = 0;
        virtual void onDeviceManagerError(DeviceManager* manager, int result) = 0;
    };

    static constexpr uint32_t kTickMs = 1000;

    DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;
    ~DeviceManager() override;

    // From the device finder, on its threads: queue the report and wait.
    void onDeviceFinderBroadcastAdded(DeviceFinderBroadcast* finder, const ServiceRecord& record) override;
    void onDeviceFinderBroadcastUpdated(DeviceFinderBroadcast* finder, const ServiceRecord& record) override;
    void onDeviceFinderBroadcastRemoved(DeviceFinderBroadcast* finder, const ServiceRecord& record) override;

    // eErrorCodeInvalid for a null listener, eErrorCodeBusy when open. Starts the worker and, unless the store's
    // DEVICE_FINDER_BROADCAST_OPEN is false, the device finder; a finder that fails to open leaves the manager
    // working without discovery.
    virtual int open(Listener* listener);
    // Deletes the finder (every discovered receiver is reported removed first), stops the worker and clears the
    // listener; the table keeps its devices.
    virtual void close();

    // The queued operations: eErrorCodeInvalid for bad arguments (nothing is queued), eErrorCodeNotInitialized when
    // the worker is not running, eErrorCodeNotExist for a UID that no device has (where noted).
    // A manual device keyed by the MAC when one is given, else by the address; state STANDBY.
    virtual int addDevice(const char* name, const char* mac, const char* ip, uint16_t port, bool bookmarked);
    virtual int removeDevice(const char* uid);
    virtual int removeAllDevices();
    // NotExist. TXT bytes are read only for a device the finder never reported.
    virtual int updateDevice(const char* uid, const char* name, const uint8_t* txt, int32_t txtLength);
    // NotExist; Invalid without a MAC in the record.
    virtual int setServerInformations(const char* uid, const DeviceServerInformations* informations);
    // NotExist; the option text may be null.
    virtual int setCapabilities(const char* uid, const DeviceCapabilities* capabilities, const char* option);
    virtual int resetDevice(const char* uid);                      // NotExist
    virtual int bookmark(const char* uid);                         // NotExist
    virtual int unbookmark(const char* uid);                       // NotExist
    virtual int mute(const char* uid, uint32_t streamId);          // NotExist
    virtual int unmute(const char* uid, uint32_t streamId);        // NotExist
    virtual int lock(const char* uid);                             // NotExist
    virtual int unlock(const char* uid);                           // NotExist
    virtual int setRemoteViewEnable(const char* uid, bool enable); // NotExist
    virtual int setState(const char* uid, int32_t state);          // NotExist
    virtual int setLayout(const char* uid, uint32_t streamId, int32_t position, const DeviceRect* rect,
                          int32_t numOfProjectings); // NotExist
    // True for an empty UID, a stopped worker or an unknown UID.
    virtual bool isManual(const char* uid);
    // False for an empty UID, a stopped worker or an unknown UID.
    virtual bool isBookmarked(const char* uid);
    // False for an empty UID or a stopped worker; true for an unknown UID.
    virtual bool isMuted(const char* uid);
    virtual bool isLocked(const char* uid);
    // OFFLINE for an empty UID, a stopped worker or an unknown UID.
    virtual int32_t getState(const char* uid);
    virtual int getDeviceInfo(const char* uid, std::string* name, std::string* ip, uint16_t* port); // NotExist
    // The lists append to the caller's list, in UID order.
    virtual int getDevices(bool includeConnected, bool includeBookmarked, DeviceList* list);
    virtual int getConnectedDevices(DeviceList* list);
    virtual int getBookmarkedDevices(bool includeConnected, DeviceList* list);
    // Posts "NetworkIsAvailable" or "NetworkIsNotAvailable" to the central store without waiting; the store's
    // result. Discovery restarts or stops on the store's thread.
    virtual int setNetworkAvailable(bool available);
    virtual int insertDevice(const char* uid, const char* mac, const char* name, const char* ip, uint16_t port,
                             bool manual, bool bookmarked, int32_t state);
    // Reads length-prefixed "key=value" entries into the device's TXT map, on the caller's thread. 0, or
    // eErrorCodeInvalid for missing arguments or a malformed entry (entries before it stay).
    virtual int parseTxt(const uint8_t* txt, int32_t length, Device* device);
    virtual int addDiscoveredDevice(const ServiceRecord* record, int32_t sources);
    virtual int removeDiscoveredDevice(const ServiceRecord* record, int32_t sources);

protected:
    struct Event;

    virtual int start();
    virtual void stop();
    virtual int postEvent(std::unique_ptr<Event> event);
    // Called on the worker about once a second; the manager has nothing to do then.
    virtual void onTick(uint32_t nowMs);
    virtual int dispatchEvent(Event& event);

private:
    using Handler = int (DeviceManager::*)(Event& event);
    using Table = std::map<std::string, std::unique_ptr<Device>>;
    static constexpr int kEventTypes = 28;

    static std::unique_ptr<Event> makeEvent(int32_t type, const char* uid = nullptr);
    void initEventHandlers();
    // Queues the request and waits; the handler's result, and its flag in *flag when given.
    int submit(std::unique_ptr<Event> event, int32_t* flag = nullptr);
    void handle(Event& event);

    int handleNothing(Event& event);
    int handleAddDiscovered(Event& event);
    int handleRemoveDiscovered(Event& event);
    int handleInsert(Event& event);
    int handleRemove(Event& event);
    int handleRemoveAll(Event& event);
    int handleUpdate(Event& event);
    int handleServerInformations(Event& event);
    int handleCapabilities(Event& event);
    int handleReset(Event& event);
    int handleBookmark(Event& event);
    int handleMute(Event& event);
    int handleLock(Event& event);
    int handleRemoteView(Event& event);
    int handleSetState(Event& event);
    int handleLayout(Event& event);
    int handleFlag(Event& event);
    int handleGetState(Event& event);
    int handleDeviceInfo(Event& event);
    int handleLists(Event& event);

    Device* find(const char* uid);
    // Takes the device out, reports it removed and frees it.
    void remove(Table::iterator it);
    void removeOne(const std::string& uid);
    // The MAC of a TXT map, or empty; a report without one is logged and reported as an error.
    std::string macOf(const ServiceRecord& record, bool report);

    Listener* mListener = nullptr;
    std::unique_ptr<DeviceFinderBroadcast> mFinder;
    Table mDevices; // touched by the worker alone
    std::array<Handler, kEventTypes> mHandlers{};
    EventLoop<Event> mLoop;
};

} // namespace PLX
