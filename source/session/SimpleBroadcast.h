#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/NetworkInterface.h"
#include "source/Utils/Socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace PLX {

// The datagram transport of discovery: one UDP socket per network interface, bound to the interface's address,
// plus one shared socket bound to any address, all on the same port. The shared socket, which receives what is sent
// to the group or to a broadcast address, joins the group on each interface by its address, so that no route to the
// group is needed (a network without a gateway has none). Sends go out through a named interface; one receive thread
// hands every datagram to a listener. When the interface set changes, the receive thread builds all sockets anew; an
// interface whose socket or membership cannot be made is left out and tried again about once a second, while the
// others work.
class SimpleBroadcast {
public:
    // Every operation runs on the receive thread without the transport's lock held, so a listener may send.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onSimpleBroadcastBegin(SimpleBroadcast* sender) = 0;
        // The sockets were (re)built, or a socket missing before was built; they are being read.
        virtual void onSimpleBroadcastSocketOpened(SimpleBroadcast* sender) = 0;
        // A socket or a membership could not be made; what is missing is tried again about once a second.
        virtual void onSimpleBroadcastOpenSocketFailed(SimpleBroadcast* sender, int result) = 0;
        // One datagram, NUL-terminated behind its length; valid during the call.
        virtual void onSimpleBroadcastRecv(SimpleBroadcast* sender, const char* data, int length,
                                           uint32_t interfaceIndex, const char* interfaceName, const sockaddr* from,
                                           socklen_t fromLength) = 0;
        virtual void onSimpleBroadcastError(SimpleBroadcast* sender, int result) = 0;
        virtual void onSimpleBroadcastEnd(SimpleBroadcast* sender) = 0;
    };

    using InterfaceMap = std::map<std::string, NetworkInterface>;

    static constexpr int kReceiveBufferSize = 8192;
    static constexpr int kMaxInterfaces = 8;
    static constexpr int kGroupSize = 64;
    static constexpr int kAddressBufferSize = 128;
    static constexpr uint32_t kIdleWaitMs = 1000;
    static constexpr int kMinAddressLength = 7;

    SimpleBroadcast() = default;
    SimpleBroadcast(const SimpleBroadcast&) = delete;
    SimpleBroadcast& operator=(const SimpleBroadcast&) = delete;
    virtual ~SimpleBroadcast();

    // eErrorCodeInvalid for an empty group, one of 64 characters or more, or port 0; eErrorCodeBusy when open.
    virtual int open(const char* group, uint16_t port);
    // Stops, then releases every socket and forgets the interfaces.
    virtual void close();
    virtual const char* getGroup() const { return mGroup; }
    virtual uint16_t getPort() const { return mPort; }
    // Merges the list into the known interfaces (at most kMaxInterfaces, in name order; the objects are copied) and
    // returns whether a socket rebuild is pending.
    virtual bool setNetworkInterfaces(const InterfaceMap* interfaces);
    // eErrorCodeInvalid for a null listener, eErrorCodeBusy when one is set, eErrorCodeNoMem when the thread does
    // not start.
    virtual int start(Listener* listener);
    // Never from a listener operation: it joins the receive thread.
    virtual void stop();

    // The sends return the count sent or a negative result code, and write an "[E] " line when not all went out.
    // Hosts are numeric address texts; nothing is resolved.
    virtual int send(const char* interfaceName, const void* data, int length, const char* host, uint16_t port);
    virtual int sendTo(const char* interfaceName, const void* data, int length, const sockaddr* to, socklen_t toLength);
    virtual int broadcast(const char* interfaceName, const void* data, int length);
    virtual int multicast(const char* interfaceName, const void* data, int length);

protected:
    // A non-blocking datagram socket bound to the interface address and port, joined to the group there; without
    // an interface address (null or shorter than 7 characters), bound to any address and joined nowhere (the shared
    // socket joins on each interface apart).
    virtual int createSocket(const char* interfaceAddress, uint16_t port, const char* group,
                             std::unique_ptr<Socket>* out);
    virtual void releaseSocket(std::unique_ptr<Socket> socket);
    virtual void run();

private:
    // Called with mMutex held: builds what is missing (a socket for each interface, the shared socket once an
    // interface socket stands or no interface is known, the shared socket's membership on each interface), putting
    // the interface sockets made into the thread's list. 0 when nothing is missing any more, else the last failure;
    // *built tells whether anything was made.
    int buildMissingSockets(std::map<std::string, Socket*>* listed, bool* built);
    // Whether the shared socket's membership on an interface with that socket is already had through another name
    // of the same device or address.
    bool joinedThroughAnother(const Socket* socket, const NetworkInterface& record) const;
    void releaseAllSockets();
    void receiveShared(Listener* listener, Socket* socket);
    // Returns false when the remaining sockets of this pass should be skipped.
    bool receiveListed(Listener* listener, Socket* socket);
    Socket* interfaceSocket(const char* interfaceName);
    // Sends through the named interface's socket, or the shared one without a name; host and port only name the
    // destination in the fault line (null for a ready address).
    int deliver(const char* interfaceName, const void* data, int length, const sockaddr* to, socklen_t toLength,
                const char* host, uint16_t port);

    Listener* mListener = nullptr;
    std::unique_ptr<Socket> mSharedSocket; // guarded by mMutex; released only by the receive thread or close
    char mGroup[kGroupSize] = {};
    uint16_t mPort = 0;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::unique_ptr<char[]> mReceiveBuffer; // present while open
    std::mutex mMutex;
    InterfaceMap mInterfaces;
    bool mChanged = false;
    std::map<std::string, std::unique_ptr<Socket>> mInterfaceSockets;
    // The interfaces on which the shared socket is a member of the group.
    std::set<std::string> mJoined;
    // Ends the receive thread's idle wait early when the interfaces change or the thread should stop.
    ConditionVariable mWake;
};

} // namespace PLX
