#pragma once

#include "source/Utils/PooledThread.h"
#include "source/transport/AppType.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ConnectionCore.h"

#include <cstdint>
#include <memory>
#include <mutex>

typedef struct ssl_st SSL;

namespace PLX {

class Socket;

// One accepted connection on the receiver's side: the answering half of the channel handshake on a thread of its
// own, then (once a channel service has opened it, in the clear or over TLS) a read-loop thread that hands the
// received bytes to that channel service.
//
// Threads: the TCP server's accept thread pre-opens it; its handshake thread reports to the handshake listener;
// the server opens it (a command channel's TLS accept on the handshake thread, the data kinds on the event thread); the
// channel service starts, stops and closes it from its owner's threads; the read loop calls the byte listener on its
// own thread, so stop and close are never called from there. Any thread may send. The connection's lock rules are
// ConnectionCore's. Lock order: the start mutex, then the connection's lock (a pre-open that cannot start its thread
// closes under it).
class TCPClientService : public HandshakeResults, private ConnectionCore::Owner {
public:
    class HandshakeListener {
    public:
        virtual ~HandshakeListener() = default;
        // Asked only for a command-channel request: the receiver's own extension data, at most
        // kHandshakeMaxExtensionLength bytes into buffer (kExtensionBufferSize bytes); length starts at -1 (none).
        virtual void onTCPClientServiceAcquireHandshakeExtensionData(TCPClientService* service,
                                                                     const HandshakeRequest& request, uint8_t* buffer,
                                                                     int* length) = 0;
        virtual void onTCPClientServiceHandshakeSucceeded(TCPClientService* service,
                                                          const HandshakeRequest& request) = 0;
        virtual void onTCPClientServiceHandshakeFailed(TCPClientService* service, int error) = 0;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // The unread bytes, oldest first, which the listener may rewrite in place as it consumes them; the listener
        // sets consumed to the count it used (0 to length) or to a negative result code, which ends the loop.
        virtual void onTCPClientServiceDataReceived(TCPClientService* service, uint8_t* data, int length,
                                                    int* consumed) = 0;
        virtual void onTCPClientServiceReadTimeout(TCPClientService* service) = 0;
        // The loop has ended because of this error; the connection stays until its owner closes it.
        virtual void onTCPClientServiceError(TCPClientService* service, int error) = 0;
    };

    static constexpr uint32_t kNoId = 0xFFFFFFFF;
    // The whole handshake, from the first wait for the request.
    static constexpr uint32_t kHandshakeBudgetMs = 30000;
    // The TLS accept's own limit, within what the handshake left of its budget; a command channel's watchdog ends
    // it sooner.
    static constexpr uint32_t kTlsAcceptTimeoutMs = 30000;
    static constexpr int kExtensionBufferSize = 2048;
    static constexpr int kReadWaitMs = ReadLoop::kWaitMs;
    static constexpr uint32_t kReadIdleTimeoutMs = ConnectionCore::kReadIdleTimeoutMs;
    // A button client hears of a second's silence.
    static constexpr uint32_t kButtonClientIdleTimeoutMs = 1000;

    // The steps of the answering handshake that read the sender's blocks as they travelled (enciphered), kept apart
    // from the socket so that they can be checked on any input. A request: 0, or eErrorCodeInvalid when its checksum
    // does not match (or no keys are set). The reply flags for a request, with or without extension data of the
    // receiver's own. An extension header: 0, or eErrorCodeInvalid for a length above kHandshakeMaxExtensionLength.
    static int readHandshakeRequest(const uint8_t* wire, HandshakeRequest* request);
    static uint16_t handshakeReplyFlags(const HandshakeRequest& request, bool ownData);
    static int readHandshakeExtension(const uint8_t* wire, HandshakeExtension* extension);

    TCPClientService();
    ~TCPClientService() override;
    TCPClientService(const TCPClientService&) = delete;
    TCPClientService& operator=(const TCPClientService&) = delete;

    virtual uint32_t getId() const { return mId; }

    // Takes the accepted socket and starts the handshake thread. 0; eErrorCodeInvalid for a missing listener or
    // socket or the id kNoId; eErrorCodeBusy when a socket is held; eErrorCodeNoMem when the thread cannot start
    // (the socket is then closed).
    virtual int preOpen(HandshakeListener* listener, uint32_t id, std::unique_ptr<Socket> socket);
    // After a successful handshake: runs TLS accept and the peer check when ssl is given (the service owns ssl
    // from here on, whatever the result), else stays in the clear. 0; eErrorCodeNotInitialized without a socket;
    // eErrorCodeBusy when open; eErrorCodeFault when TLS fails; eErrorCodeAccess when the peer is refused;
    // eErrorCodeTimeout. A failure closes the connection.
    virtual int open(SSL* ssl);
    // Stops reading, waits for the handshake thread, frees the TLS session and the socket and forgets the
    // handshake results and both listeners.
    virtual void close();

    // Starts the read loop with the caller's buffer (kept) or one of bufferSize bytes. 0; eErrorCodeInvalid for a
    // missing listener or a size below 1; eErrorCodeBusy when started; eErrorCodeNotInitialized when not open;
    // eErrorCodeNoMem when the thread cannot start.
    virtual int start(Listener* listener, int bufferSize, uint8_t* buffer);
    // Ends the loop at its next pass without waiting for it.
    virtual void preStop();
    // Ends the loop, joins it, frees an allocated buffer and forgets the byte listener.
    virtual void stop();
    virtual bool isRunning() const { return mCore.isReading(); }

    // Shuts the socket down without freeing anything: a running handshake, TLS accept or read loop then fails
    // at once. Safe from any thread while the service lives.
    virtual void abort();

    // Time-outs: > 0 milliseconds, 0 one attempt, < 0 no limit. The count moved, or eErrorCodeInvalid (null data,
    // length below 1), eErrorCodeNotInitialized (not open), or the connection's code.
    virtual int send(const uint8_t* data, int length, int timeoutMs);
    virtual int recv(uint8_t* buffer, int length, int timeoutMs);

    // The sender's application type: the first byte of its handshake data, 0 without data.
    virtual int getAppType() const { return mAppType; }

    // The address text (Socket::kAddressTextSize bytes suffice) and port of either end; eErrorCodeFault without
    // a socket.
    virtual int getLocalAddress(char* text, int size, uint16_t* port);
    virtual int getPeerAddress(char* text, int size, uint16_t* port);

protected:
    // The handshake thread.
    virtual void runHandshake();

private:
    int handshake(HandshakeRequest* request);
    int receiveRequest(HandshakeRequest* request, uint32_t start);
    int sendReply(const HandshakeRequest& request, const uint8_t* data, int length, uint32_t start);
    int openTls(SSL* ssl);
    void forgetSender();
    void onConnectionData(uint8_t* data, int length, int* consumed) override;
    void onConnectionIdle() override;
    void onConnectionError(int error) override;

    uint32_t mId = kNoId;
    HandshakeListener* mHandshakeListener = nullptr;
    Listener* mListener = nullptr;
    PooledThread mHandshakeThread;
    // Held by preOpen while it starts the handshake thread: the thread waits for it, so that a quick failure
    // cannot have this service recycled while preOpen still stores the thread.
    std::mutex mStartMutex;
    // Written by the handshake thread before it reports; read after the report.
    int mAppType = 0;
    uint32_t mHandshakeStart = 0;
    bool mHandshakeStarted = false;
    ConnectionCore mCore{this};
};

} // namespace PLX
