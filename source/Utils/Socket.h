#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <string>
#include <sys/socket.h>

namespace PLX {

// One system socket: IPv4 or IPv6 stream and datagram sockets and local sockets, with the options the library
// needs, multicast membership, connect, bind, listen and accept, and receive and send with millisecond time-outs.
// Operations return 0 (or a count) or a negative result code; without a descriptor they return
// eErrorCodeNotInitialized. Option setters return eErrorCodeFault when the system refuses.
//
// Time-out arguments: > 0 milliseconds; 0 one attempt without waiting; < 0 no limit.
//
// One thread may receive while another sends: each takes its own mutex. Every other operation is called by the
// owner from one thread while no receive or send runs.
// Lock order: the receive and send mutexes are never held together.
class Socket {
public:
    // Interface names the system accepts are shorter than this (the terminator included).
    static constexpr int kInterfaceNameSize = 64;
    // An IPv6 address text with its terminator.
    static constexpr int kAddressTextSize = 46;

    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket();

    virtual int getDescriptor() const { return mDescriptor; }
    virtual int getReadDescriptor() const { return mReadDescriptor; }
    virtual int getWriteDescriptor() const { return mWriteDescriptor; }
    // The address text after bind, or the path of a local socket.
    virtual const char* getAddress() const { return mBoundAddress.c_str(); }
    // The local port after bind; the one the system chose when bound to port 0.
    virtual uint16_t getPort() const { return mBoundPort; }
    virtual int getFamily() const { return mFamily; }
    virtual int getType() const { return mType; }
    virtual int getProtocol() const { return mProtocol; }

    // Records the interface this socket serves (at most 63 characters) and the system's index for it (0 when
    // unknown); null or empty clears both.
    virtual void setInterface(const char* name);
    virtual const char* getInterfaceName() const { return mInterfaceName; }
    virtual uint32_t getInterfaceIndex() const { return mInterfaceIndex; }

    virtual void setUserData(uint64_t value) { mUserData = value; }
    virtual uint64_t getUserData() const { return mUserData; }
    virtual void setUserTag(int32_t value) { mUserTag = value; }
    virtual int32_t getUserTag() const { return mUserTag; }

    // Local (peer) address text into a buffer of size bytes (may be null) and port in host order.
    // eErrorCodeNotSupported unless IPv4 or IPv6; eErrorCodeFault when the system cannot tell or the text does not
    // fit (kAddressTextSize always does).
    virtual int getLocalAddress(char* text, int size, uint16_t* port);
    virtual int getPeerAddress(char* text, int size, uint16_t* port);

    virtual int setReuseAddress(bool on);
    // Keeps the other descriptor flags.
    virtual int setNonBlocking(bool on);
    virtual int setTcpNoDelay(bool on);
    // Writes to a connection the peer has closed then fail with eErrorCodeEof instead of raising SIGPIPE: every send
    // of this socket passes MSG_NOSIGNAL while the wish is set.
    virtual int setNoSigPipe(bool on);
    virtual int setBroadcast(bool on);
    // Delivers the arrival interface with each IPv4 datagram (read by recvMsg).
    virtual int setPacketInfo(bool on);
    // eErrorCodeInvalid for a null group; eErrorCodeFault when a text does not parse or the system refuses. A null or
    // empty interface address means any interface.
    virtual int joinMulticastGroup(const char* group, const char* interfaceAddress);
    virtual int leaveMulticastGroup(const char* group, const char* interfaceAddress);
    virtual int setMulticastLoop(uint8_t on);
    virtual int setMulticastTTL(uint8_t ttl);
    // The outgoing multicast interface by its address text (null: any).
    virtual int setMulticastInterface(const char* interfaceAddress);
    // The same from an IPv4 address in network order.
    virtual int setMulticastInterfaceAddress(uint32_t interfaceAddress);
    // Ties all traffic to the named interface; an empty name removes the tie. eErrorCodeInvalid for a null,
    // too long or unknown name.
    virtual int bindToInterface(const char* name);
    virtual int getReceiveTimeout(int* milliseconds);
    virtual int setReceiveTimeout(int milliseconds);
    virtual int getSendTimeout(int* milliseconds);
    virtual int setSendTimeout(int milliseconds);
    virtual int getReceiveBufferSize(int* size);
    virtual int setReceiveBufferSize(int size);
    virtual int getSendBufferSize(int* size);
    virtual int setSendBufferSize(int size);

    // Waits until writable, then reads the pending socket error: none 0, still in progress eErrorCodeInProgress,
    // any other eErrorCodeFault; a failed wait is returned.
    virtual int waitConnected(int milliseconds);

    // Creates a socket, or adopts descriptor when it is not -1. eErrorCodeBusy when one is held already.
    virtual int open(int family, int type, int protocol, int descriptor = -1);
    // Shuts down and closes the socket and returns to the constructed state (IPv4 stream, nothing bound).
    virtual void close();
    // Forgets the descriptor without closing it.
    virtual void detach();
    // Shuts the socket down in both directions, which ends waits of other threads on it.
    virtual void shutdown();

    // Resolves host and port for this socket's family and type and copies the first result.
    // eErrorCodeInvalid for an empty host or port 0, eErrorCodeNotSupported unless IPv4 or IPv6,
    // eErrorCodeAccess when resolution fails, eErrorCodeNotExist when it gives nothing.
    virtual int resolve(const char* host, uint16_t port, sockaddr_storage* address, socklen_t* length);
    // 0 when connected, eErrorCodeInProgress for a non-blocking socket, otherwise eErrorCodeFault after a
    // "[E] Socket(%d) - Connect Error: %d" line; resolution failures as in resolve; eErrorCodeNotImplemented for a
    // local socket.
    virtual int connect(const char* host, uint16_t port);
    // Without name resolution: a numeric address text, or the path of a local socket (eErrorCodeInvalid when it
    // does not fit).
    virtual int connectAddress(const char* address, uint16_t port);
    virtual int connectRaw(const sockaddr* address, socklen_t length);
    virtual int bindPort(uint16_t port);
    // Binds to the address text (any when null) and port, then records the bound address and actual port. A local
    // socket binds to the path given as address; a stale socket file there is removed first, any other file is
    // left alone (and the bind fails).
    virtual int bind(const char* address, uint16_t port);
    virtual int listen(int backlog);
    // A new socket opened on the accepted connection, or null with the code in error: eErrorCodeNoResources when
    // the process or the system has no descriptor (or buffer memory) left, eErrorCodeFault for other failures.
    virtual std::unique_ptr<Socket> accept(int* error);

    // 0 when ready, eErrorCodeTimeout when not within the time (a negative time polls once), eErrorCodeEof when the
    // wait itself fails.
    virtual int waitWritable(int milliseconds);
    virtual int waitReadable(int milliseconds);

    // With T > 0 collects exactly length bytes within T ms (eErrorCodeTimeout drops a partial count); with T = 0
    // returns what one read gives (maybe 0); with T < 0 waits for the first bytes and returns their count.
    // eErrorCodeEof when the peer closed, eErrorCodeFault after a "[E] Socket(%d) Recv Error: %d" line.
    virtual int recv(void* buffer, int length, int milliseconds);
    // Sends all bytes (T = 0: what one send takes). eErrorCodeTimeout when the socket stays unwritable within T,
    // eErrorCodeEof when the peer closed, eErrorCodeFault on other failures.
    virtual int send(const void* data, int length, int milliseconds);
    // One datagram with its sender's address text (into a buffer of addressSize bytes) and port.
    virtual int recvFrom(void* buffer, int length, char* addressText, int addressSize, uint16_t* port);
    // The count (0 included) or eErrorCodeFault.
    virtual int recvFromRaw(void* buffer, int length, sockaddr* address, socklen_t* addressLength);
    virtual int sendTo(const void* data, int length, const char* host, uint16_t port);
    virtual int sendToRaw(const void* data, int length, const sockaddr* address, socklen_t addressLength);
    // One datagram with the index and, when interfaceName is given (IF_NAMESIZE bytes), the name of the interface it
    // arrived on (0 and empty when the system reports none; see setPacketInfo). An empty datagram or a failure gives
    // eErrorCodeFault.
    virtual int recvMsg(void* buffer, int length, uint32_t* interfaceIndex, char* interfaceName, sockaddr* from,
                        socklen_t fromLength);
    virtual int sendMsg(const void* data, int length, const sockaddr* address, socklen_t addressLength);
    // Raw socket-level and TCP-level options: 0 or eErrorCodeFault.
    virtual int getOption(int option, void* value, socklen_t* length);
    virtual int setOption(int option, const void* value, socklen_t length);
    virtual int getTcpOption(int option, void* value, socklen_t* length);
    virtual int setTcpOption(int option, const void* value, socklen_t length);

private:
    int getLevelOption(int level, int option, void* value, socklen_t* length);
    int setLevelOption(int level, int option, const void* value, socklen_t length);
    int setFlag(int level, int option, bool on);
    int getMilliseconds(int option, int* milliseconds);
    int setMilliseconds(int option, int milliseconds);
    int changeMembership(int option, const char* group, const char* interfaceAddress);
    int readAddress(bool peer, char* text, int size, uint16_t* port);
    int connectResult(int result);
    int bindLocal(const char* path, uint16_t port);
    int sendFlags() const;

    int mFamily = AF_INET;
    int mType = SOCK_STREAM;
    int mProtocol = 0;
    bool mOpen = false;
    int mDescriptor = -1;
    int mReadDescriptor = -1;
    int mWriteDescriptor = -1;
    std::string mBoundAddress;
    uint16_t mBoundPort = 0;
    std::mutex mRecvMutex;
    std::mutex mSendMutex;
    uint64_t mUserData = 0;
    int32_t mUserTag = -1;
    char mInterfaceName[kInterfaceNameSize] = {};
    uint32_t mInterfaceIndex = 0;
    bool mNoSigPipe = false;
};

} // namespace PLX
