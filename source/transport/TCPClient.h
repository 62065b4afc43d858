#pragma once

#include "source/transport/ConnectionCore.h"
#include "source/transport/TlsContext.h"

#include <cstdint>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace PLX {

// One TCP connection of a client channel: connect within 15 s, the enciphered channel handshake, optionally TLS
// over the same socket, then a read-loop thread that hands received bytes to a listener. The command channel gives
// it a TLS context; data channels run plain TCP and encipher their packets themselves.
//
// Time-out arguments: > 0 milliseconds; 0 one attempt without waiting; < 0 no limit.
//
// Threads: the owner connects, starts, stops and closes from one thread; any thread may send. The read loop calls
// the listener on its own thread, and stop and close join that thread, so a listener must never stop or close its
// own client. The connection's lock rules are ConnectionCore's.
class TCPClient : public HandshakeResults, private ConnectionCore::Owner {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The unconsumed received bytes, oldest first, which the listener may rewrite in place as it consumes them.
        // The listener sets consumed to the count it used (0 to length), or to a negative result code to fail the
        // connection.
        virtual void onTCPClientDataReceived(TCPClient* client, uint8_t* data, int length, int* consumed) = 0;
        // kReadIdleTimeoutMs passed without data.
        virtual void onTCPClientReadTimeout(TCPClient* client) = 0;
        // The read loop stopped because of this error; the connection stays open until its owner closes it.
        virtual void onTCPClientError(TCPClient* client, int error) = 0;
    };

    static constexpr uint32_t kConnectTimeoutMs = 15000;
    // OpenSSL's own handshake has no limit on a blocking socket; ours gets the channel handshake's budget.
    static constexpr uint32_t kTlsHandshakeTimeoutMs = 30000;
    static constexpr int kReadWaitMs = ReadLoop::kWaitMs;
    static constexpr uint32_t kReadIdleTimeoutMs = ConnectionCore::kReadIdleTimeoutMs;
    static constexpr uint32_t kNoId = 0xFFFFFFFF;
    static constexpr const char* kCipherList = kTlsCipherList;
    static constexpr int kVerifyDepth = kTlsVerifyDepth;

    TCPClient();
    ~TCPClient() override;
    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    // Takes the TLS client context for NUL-terminated PEM texts (trust list, own certificate, its private key and
    // the key's password, optional DH parameters), built once and shared with every client that gives the same
    // texts (shareTlsContext), and keeps it in place of a previous one; its presence makes
    // connect run TLS. The peer's chain is always checked against the trust list after the TLS handshake;
    // verifyPeer also makes the handshake itself refuse an unverified peer. 0, eErrorCodeNoMem, eErrorCodeFault
    // (unreadable or refused text, key not matching), eErrorCodeNotExist (no trust store), eErrorCodeInvalid
    // (a missing text).
    virtual int createSSLContext(const char* caPem, const char* certificatePem, const char* privateKeyPem,
                                 const char* privateKeyPassword, const char* dhPem, bool verifyPeer);
    virtual void releaseSSLContext();

    // Connects, runs the channel handshake (channelCode, id1, id2 and, on the command channel, the extension
    // data) and TLS when a context is set. 0 when open; eErrorCodeInvalid for an empty host or port 0;
    // eErrorCodeBusy when connected; otherwise the failure's code, after which the client is closed (and its
    // TLS context gone).
    virtual int connect(const char* host, uint16_t port, uint32_t channelCode, uint32_t id1, uint32_t id2, bool useIPv6,
                        const char* extensionData, int extensionLength);
    // Stops the loop, ends TLS, frees the context, closes the socket and forgets the handshake results.
    virtual void close();

    // Starts the read loop with the caller's buffer (kept, not freed) or one of bufferSize bytes. 0;
    // eErrorCodeInvalid for a null listener or a size below 1; eErrorCodeBusy when started;
    // eErrorCodeNotInitialized when not connected; eErrorCodeNoMem when the thread cannot start.
    virtual int start(Listener* listener, int bufferSize, uint8_t* buffer);
    // Ends the loop at its next pass without waiting for it.
    virtual void preStop();
    // Ends the connection's traffic both ways without closing it, so that a send or read under way on another
    // thread fails at once instead of waiting out its time-out. Owners call it before close when the peer may
    // have stopped reading.
    virtual void shutdown();
    // Ends the loop and joins it; frees an allocated buffer and forgets the listener. 0.
    virtual int stop();

    // The count sent (all of it unless a time-out ran out) or a code: eErrorCodeInvalid, eErrorCodeNotInitialized
    // when not connected, eErrorCodeTimeout, eErrorCodeEof, eErrorCodeFault.
    virtual int send(const uint8_t* data, int length, int timeoutMs);
    // The count received or a code, as the socket's or the TLS session's receive.
    virtual int recv(uint8_t* buffer, int length, int timeoutMs);

    uint32_t getId1() const { return mId1; }
    uint32_t getId2() const { return mId2; }
    bool isConnected() const { return mCore.isOpen(); }

protected:
    // The connecting side of the channel handshake on the connected socket; 0 or a code.
    virtual int handshake(uint32_t channelCode, const char* data, int length);
    // A new TLS session from the context; null without a context or when OpenSSL fails.
    virtual SSL* createSSL();
    // The chain check that follows every TLS handshake.
    virtual bool verifyPeerCertificate(SSL* ssl);

private:
    int openSocket(bool useIPv6);
    int connectSocket(const char* host, uint16_t port);
    int startTls();
    void onConnectionData(uint8_t* data, int length, int* consumed) override;
    void onConnectionIdle() override;
    void onConnectionError(int error) override;

    Listener* mListener = nullptr;
    uint32_t mId1 = kNoId;
    uint32_t mId2 = kNoId;
    SSL_CTX* mContext = nullptr;
    ConnectionCore mCore{this};
};

} // namespace PLX
