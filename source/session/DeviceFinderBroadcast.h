#pragma once

#include "source/session/DiscoveredDevice.h"
#include "source/session/DiscoveryDatagram.h"
#include "source/session/DiscoveryEndpoint.h"
#include "source/session/InterfaceScan.h"
#include "source/session/ServiceRecord.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PLX {

// The sender's table of receivers on the local network. It searches on every interface by broadcast and
// multicast, reads announcements and search answers, forgets receivers whose max-age runs out, and reports every
// receiver that comes, changes or goes. It is driven by the central store's discovery and network notifications
// and runs its search and interface-watch threads while started.
class DeviceFinderBroadcast : public DiscoveryEndpoint {
public:
    // Called with the finder's locks held: a listener must not call back into the finder. The record is valid
    // during the call.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onDeviceFinderBroadcastAdded(DeviceFinderBroadcast* finder, const ServiceRecord& record) = 0;
        virtual void onDeviceFinderBroadcastUpdated(DeviceFinderBroadcast* finder, const ServiceRecord& record) = 0;
        virtual void onDeviceFinderBroadcastRemoved(DeviceFinderBroadcast* finder, const ServiceRecord& record) = 0;
    };

    // Searches again when nothing was sent for this long, and while a known receiver is silent for this long.
    static constexpr uint32_t kSearchIntervalMs = 12000;
    // The interface watch scans every second until interfaces have been present this long, then every 8 s.
    static constexpr int kSteadyAfterSeconds = 28;
    static constexpr int kSteadyScanSeconds = 8;
    // The table holds at most this many receivers; further ones are ignored until one leaves.
    static constexpr std::size_t kMaxDevices = 256;

    DeviceFinderBroadcast() = default;
    DeviceFinderBroadcast(const DeviceFinderBroadcast&) = delete;
    DeviceFinderBroadcast& operator=(const DeviceFinderBroadcast&) = delete;
    // Closes; both threads are joined by the time the members go.
    ~DeviceFinderBroadcast() override;

    // eErrorCodeInvalid for a null listener or port 0 (the finder always works on port 1900), eErrorCodeBusy when
    // open, or the identity's error. Registers for the store's notifications; with startNow posts
    // "DeviceDiscoveryStart", so discovery starts on the store's thread.
    virtual int open(Listener* listener, uint16_t port, int32_t reserved, bool startNow);
    // Stops discovery through the store (waits for it: never call on the store's thread) and unregisters.
    virtual void close();
    // Clears the list and appends one record per known receiver, in table order.
    virtual void getDevices(std::vector<ServiceRecord>* list);

    void onCentralStoreNotificaiton(CentralStore* store, const char* name, const CentralStore::Value* value) override;
    void onSimpleBroadcastSocketOpened(SimpleBroadcast* sender) override;

protected:
    virtual void runSearch();
    virtual void runNetworkInterfaceWatch();
    virtual int buildSearchTarget();
    virtual int start();
    virtual void stop();
    virtual void restart();
    virtual void refresh();
    virtual void removeAllDevices();
    // With mMutex held.
    virtual void sendSearch();
    bool acceptsDatagrams() const override { return mStarted; }
    int parseDatagram(const char* interfaceName, const char* data, int length, const sockaddr* from,
                      socklen_t fromLength) override;
    // With mMutex held; takes the table lock.
    virtual void handleNotify(const DiscoveryReading& reading);

private:
    enum class Keys { Five, Six, Thirteen };

    static ServiceRecord recordOf(const DiscoveredDevice& device, Keys keys, const DiscoveredDevice* reading);
    // With mDeviceMutex held.
    void reportRemovedAll();
    void report(void (Listener::*operation)(DeviceFinderBroadcast*, const ServiceRecord&), const ServiceRecord& record);

    Listener* mListener = nullptr; // guarded by mDeviceMutex once open
    std::unique_ptr<SimpleBroadcast> mTransport;
    bool mStarted = false;
    bool mRescanRequested = false;
    DiscoveryIdentity mIdentity{};
    InterfaceTable mInterfaces;
    std::thread mWatcher;
    std::atomic<bool> mWatcherRunning{false};
    std::map<std::string, std::unique_ptr<DiscoveredDevice>> mDevices;
    std::mutex mDeviceMutex; // taken after mMutex where both are held
    std::thread mSearcher;
    std::atomic<bool> mSearcherRunning{false};
    uint32_t mLastSearch = 0; // 0: no search since start
    bool mOpen = false;
};

} // namespace PLX
