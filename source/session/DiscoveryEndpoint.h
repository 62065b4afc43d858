#pragma once

#include "source/Utils/CentralStore.h"
#include "source/session/SimpleBroadcast.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace PLX {

// What the device finder and the device announcer share: both own a discovery transport, listen to the central
// store, log every callback, note transport errors, optionally dump what they receive, and read datagrams only
// while they run.
// Lock order: the state mutex and the tick mutex are never held together.
class DiscoveryEndpoint : public SimpleBroadcast::Listener,
                          public CentralStore::Listener,
                          public CentralStore::NotificationListener,
                          public CentralStore::NetworkInterfaceListener {
public:
    void onSimpleBroadcastBegin(SimpleBroadcast* sender) override;
    void onSimpleBroadcastSocketOpened(SimpleBroadcast* sender) override;
    void onSimpleBroadcastOpenSocketFailed(SimpleBroadcast* sender, int result) override;
    void onSimpleBroadcastRecv(SimpleBroadcast* sender, const char* data, int length, uint32_t interfaceIndex,
                               const char* interfaceName, const sockaddr* from, socklen_t fromLength) override;
    void onSimpleBroadcastError(SimpleBroadcast* sender, int result) override;
    void onSimpleBroadcastEnd(SimpleBroadcast* sender) override;

    void onCentralStoreKeyValueAdded(CentralStore* store, const char* key, const CentralStore::Value* value) override;
    void onCentralStoreKeyValueChanged(CentralStore* store, const char* key, const CentralStore::Value* value) override;
    void onCentralStoreKeyValueRemoved(CentralStore* store, const char* key,
                                       const CentralStore::Value* oldValue) override;
    void onCentralStoreKeyValueError(CentralStore* store, const char* key, int32_t result) override;

    void onCentralStoreNetworkInterfaceAdded(CentralStore* store, NetworkInterface* record) override;
    void onCentralStoreNetworkInterfaceChanged(CentralStore* store, NetworkInterface* record) override;
    void onCentralStoreNetworkInterfaceRemoved(CentralStore* store, NetworkInterface* record) override;

    // A transport error makes the interface watch scan every second from then on.
    int32_t getLastTransportError() const { return mLastTransportError.load(); }

protected:
    static constexpr uint32_t kTickMs = 1000;

    // Both called with mMutex held, on the transport's receive thread.
    virtual bool acceptsDatagrams() const = 0;
    virtual int parseDatagram(const char* interfaceName, const char* data, int length, const sockaddr* from,
                              socklen_t fromLength) = 0;

    // The one-second pause of the worker threads; false as soon as running has been cleared by stopThread. With
    // early given, the pause also ends when hurry sets it (and tick clears it again).
    bool tick(const std::atomic<bool>& running, std::atomic<bool>* early = nullptr);
    // Ends the current pause of the thread that ticks with early.
    void hurry(std::atomic<bool>* early);
    // Clears running, wakes a thread in tick and joins it. Never from that thread.
    void stopThread(std::atomic<bool>* running, std::thread* thread);
    // Removes every registration of this object from the store.
    void unregister(CentralStore* store);
    // Reads DEVICE_DISCOVERY_MULTICAST_ONLY, DEVICE_DISCOVERY_BROADCAST_ONLY and DEVICE_DISCOVERY_DUMP_ECHO_PACKET
    // (false when absent).
    void readSwitches(CentralStore* store);

    // Guards the state of the subclass and is held around every send.
    std::mutex mMutex;
    std::atomic<int32_t> mLastTransportError{0};
    // The switches, guarded by mMutex.
    bool mMulticastOnly = false;
    bool mBroadcastOnly = false;
    bool mDumpEchoPackets = false;

private:
    std::mutex mTickMutex;
    std::condition_variable mTickWake;
};

} // namespace PLX
