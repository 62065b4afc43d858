#pragma once

#include "source/session/DiscoveryDatagram.h"
#include "source/session/DiscoveryEndpoint.h"
#include "source/session/InterfaceScan.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace PLX {

// The receiver's side of discovery: announces the receiver on every interface ("NOTIFY" "ssdp:alive" by subnet
// broadcast and to the group) at start and whenever more than 15 s have passed, answers a sender's "M-SEARCH" with
// "HTTP/1.1 200 OK", and can say "ssdp:byebye". Its identity comes from the central store (SERVICE_NAME,
// SERVICE_MAC, SERVICE_PORT and the application keys); the store's discovery notifications start and stop it.
class DeviceBroadcaster : public DiscoveryEndpoint {
public:
    static constexpr uint32_t kAliveIntervalMs = 15000;
    static constexpr int32_t kDefaultServicePort = 42302;
    static constexpr int kServiceMacSize = 24;
    static constexpr int kOsdIpSize = 64;
    static constexpr int32_t kMaxWifiNetworkMode = 5;
    // The interface watch scans every second for its first 30 scans with interfaces, then every 10 s.
    static constexpr int kQuickScans = 30;
    static constexpr int kSteadyScanSeconds = 10;

    DeviceBroadcaster() = default;
    DeviceBroadcaster(const DeviceBroadcaster&) = delete;
    DeviceBroadcaster& operator=(const DeviceBroadcaster&) = delete;
    ~DeviceBroadcaster() override;

    // eErrorCodeInvalid for a null context or port 0 (the announcer always works on port 1900), eErrorCodeBusy
    // when started, or the identity's error. Posts "DeviceDiscoveryStart", which starts the threads on the store's
    // thread. Never called on the store's thread.
    virtual int start(void* context, uint16_t port);
    virtual void stop();
    // The farewell on every interface; a receiver sends it before it stops.
    virtual void requestByeBye();
    // An announcement on every interface at once.
    virtual void requestAlive();

    void onCentralStoreKeyValueAdded(CentralStore* store, const char* key, const CentralStore::Value* value) override;
    void onCentralStoreKeyValueChanged(CentralStore* store, const char* key, const CentralStore::Value* value) override;
    void onCentralStoreKeyValueRemoved(CentralStore* store, const char* key,
                                       const CentralStore::Value* oldValue) override;
    void onCentralStoreNotificaiton(CentralStore* store, const char* name, const CentralStore::Value* value) override;
    void onSimpleBroadcastSocketOpened(SimpleBroadcast* sender) override;

protected:
    virtual void runAlive();
    virtual void runNetworkInterfaceWatch();
    virtual int buildIdentity();
    virtual void startThreads();
    virtual void stopThreads();
    virtual void restart();
    // The senders are called with mMutex held.
    virtual void sendAlive();
    virtual void sendByeBye();
    virtual void sendSearchResponse(const char* interfaceName, const sockaddr* to, socklen_t toLength);
    bool acceptsDatagrams() const override { return mRunning; }
    int parseDatagram(const char* interfaceName, const char* data, int length, const sockaddr* from,
                      socklen_t fromLength) override;
    virtual int acceptSearch(const char* interfaceName, const std::vector<std::string>& startLine,
                             const DatagramHeaders& headers, const sockaddr* from, socklen_t fromLength);
    // With mMutex held: eErrorCodeInvalid for a value of the wrong type, eErrorCodeNotSupported for other keys.
    virtual int setServiceValue(const char* key, const CentralStore::Value* value);
    virtual int resetServiceValue(const char* key);

private:
    // With mMutex held: whether the announcer has what an announcement needs.
    bool canAnnounce() const;
    // Sends the datagram by broadcast and multicast through the interface, as the switches allow; true when every
    // send went out whole.
    bool sendBothWays(const char* interfaceName, const char* datagram, int length);
    void clearIdentity();

    void* mContext = nullptr;
    std::unique_ptr<SimpleBroadcast> mTransport;
    bool mRunning = false;
    bool mRefreshRequested = false;
    DiscoveryIdentity mIdentity{};
    char mServiceMac[kServiceMacSize] = {};
    char mServiceName[kIdentityTextSize] = {};
    int32_t mServicePort = -1;
    int32_t mWifiNetworkMode = 0;
    char mWifiSsid[kIdentityTextSize] = {};
    char mOsdIp[kOsdIpSize] = {};
    InterfaceTable mInterfaces;
    std::thread mWatcher;
    std::atomic<bool> mWatcherRunning{false};
    std::thread mAliveThread;
    std::atomic<bool> mAliveRunning{false};
    // Set when the sockets are ready before the first announcement went out: the alive thread sends it at once.
    std::atomic<bool> mAliveDue{false};
    uint32_t mLastAlive = 0; // 0: no announcement yet
};

} // namespace PLX
