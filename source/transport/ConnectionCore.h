#pragma once

#include "source/transport/ReadLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>

namespace PLX {

class Socket;
class TlsConnection;

// What the channel handshake said, as both ends of a connection show it: the flags of the reply (at the connecting
// end) or of the request (at the answering end), and the peer's extension block when it sent one (its code, time
// stamp, length and data). 0, 0, -1, 0 and null before a handshake and after close. Written by the thread that runs
// the handshake before the connection opens, and only read after that.
class HandshakeResults {
public:
    uint16_t getHandshakeFlags() const { return mHandshakeFlags; }
    uint16_t getHandshakeExtensionCode() const { return mExtensionCode; }
    uint64_t getHandshakeExtensionTimestamp() const { return mExtensionTimestamp; }
    uint16_t getHandshakeDataLength() const { return mExtensionLength; }
    const uint8_t* getHandshakeData() const { return mExtensionData.get(); }

protected:
    void forgetHandshake() {
        mHandshakeFlags = 0;
        mExtensionCode = 0;
        mExtensionTimestamp = UINT64_MAX;
        mExtensionLength = 0;
        mExtensionData.reset();
    }

    uint16_t mHandshakeFlags = 0;

private:
    friend class ConnectionCore;

    uint16_t mExtensionCode = 0;
    uint64_t mExtensionTimestamp = UINT64_MAX;
    uint16_t mExtensionLength = 0;
    std::unique_ptr<uint8_t[]> mExtensionData;
};

// What one channel connection is at either end, once its socket exists: the socket, the TLS session when the
// command channel runs one, the read-loop thread, and what the channel handshake said. The sender's TCPClient and
// the receiver's TCPClientService each own one and add their half of the handshake and their TLS role; both show
// what the handshake said through HandshakeResults.
//
// Lock rules: the connection lock guards the socket and session pointers and the open flag. Installing a socket or
// a session and close take it exclusively; send, receive, shutdown, the address queries and the read loop's reads
// hold it shared, so close never pulls the socket or the session from under another thread, and senders never wait
// for one another here (TlsConnection serialises the TLS calls themselves, under its own mutexes, taken after this
// lock). No owner hook is called with the lock held; the read loop is stopped before close takes it, so a hook may
// send. The handshake results are written by the thread that runs the handshake before the connection opens and
// only read after that.
class ConnectionCore : private ReadLoop::Source {
public:
    // What the owner hears from the read loop, on the loop's thread.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The unread bytes, oldest first; consumed receives the count used (0 to length) or a negative code.
        virtual void onConnectionData(uint8_t* data, int length, int* consumed) = 0;
        // The idle limit passed without a read.
        virtual void onConnectionIdle() = 0;
        // The loop has stopped itself because of this error.
        virtual void onConnectionError(int error) = 0;
    };

    // The silence after which the read loop tells its owner.
    static constexpr uint32_t kReadIdleTimeoutMs = 10000;

    explicit ConnectionCore(Owner* owner);
    ~ConnectionCore() override;
    ConnectionCore(const ConnectionCore&) = delete;
    ConnectionCore& operator=(const ConnectionCore&) = delete;

    // Takes the socket (exclusively); the connection is not open yet.
    void adoptSocket(std::unique_ptr<Socket> socket);
    bool hasSocket() const;
    // The socket for the steps before the connection opens (connect, handshake, TLS set-up), on the thread that
    // runs them; null without one.
    Socket* socket() const { return mSocket.get(); }
    // The options every channel connection runs with: address reuse, no SIGPIPE, non-blocking (waits happen in
    // poll, never inside a call), and no Nagle delay, since small command messages and frames must not wait for
    // the acknowledgement of earlier ones. done hears each option's name once it is set. 0 or the first failure.
    int setSocketOptions(const std::function<void(const char* option)>& done);
    // Takes the TLS session (exclusively); from then on send and receive go through it.
    void adoptTls(std::unique_ptr<TlsConnection> tls);
    // Marks the connection open, so that send and receive work.
    void setOpen();
    bool isOpen() const { return mOpen.load(); }
    // Not open any more; frees the session and closes and frees the socket. The read loop must be stopped.
    void close();
    // Ends the traffic both ways without freeing anything: a handshake, TLS set-up, send or read under way on
    // another thread fails at once. Safe from any thread.
    void shutdown();

    // Time-outs: > 0 milliseconds, 0 one attempt, < 0 no limit. The count moved, or eErrorCodeInvalid (null data,
    // length below 1), eErrorCodeNotInitialized (not open), or the socket's or the session's code.
    int send(const uint8_t* data, int length, int timeoutMs);
    int recv(uint8_t* buffer, int length, int timeoutMs);
    // The address text and port of either end; eErrorCodeFault without a socket.
    int getLocalAddress(char* text, int size, uint16_t* port) const;
    int getPeerAddress(char* text, int size, uint16_t* port) const;

    // The read loop over this connection (ReadLoop::start's arguments and results); owner names it in log lines.
    int startReading(const char* owner, int bufferSize, uint8_t* buffer, uint32_t idleLimitMs);
    void preStopReading() { mReadLoop.preStop(); }
    void stopReading() { mReadLoop.stop(); }
    bool isReading() const { return mReadLoop.isRunning(); }

    // The extension phase of the handshake, on the socket and within the handshake's budget (counted from start,
    // an uptimeMs reading). Sending enciphers the 12-byte header and count data bytes (at most
    // kHandshakeMaxExtensionLength) as two blocks and writes them in one piece. Receiving reads and deciphers the
    // peer's header and data into results; eErrorCodeInvalid for a length above the maximum. 0 or the transfer's
    // code.
    int sendExtension(const uint8_t* data, int count, uint32_t start, uint32_t budgetMs);
    int receiveExtension(uint32_t start, uint32_t budgetMs, HandshakeResults& results);

private:
    int readDescriptor() override;
    bool hasPending() override;
    int readOnce(uint8_t* buffer, int length) override;
    void onReadLoopData(uint8_t* data, int length, int* consumed) override;
    void onReadLoopIdle() override;
    void onReadLoopError(int error) override;

    Owner* const mOwner;
    mutable std::shared_mutex mLock;
    std::unique_ptr<Socket> mSocket;
    std::unique_ptr<TlsConnection> mTls;
    std::atomic<bool> mOpen{false};
    // Last, so that the loop's thread has ended before the rest goes.
    ReadLoop mReadLoop;
};

} // namespace PLX
