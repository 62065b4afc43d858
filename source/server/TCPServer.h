#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/server/TCPClientService.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace PLX {

class ChannelService;
class Socket;

// The receiver's listening end of the channel transport: one TCP port, an accept thread that gives every
// connection to a TCPClientService (which answers the channel handshake), and an event thread that, once a
// handshake succeeded, creates and opens the channel service its code asks for (command channels over TLS, the
// data kinds in the clear) and hands it to the listener. Connection services whose channel failed or ended are
// taken out of the table and destroyed on a recycler thread.
//
// Peers that have not yet got a channel (in the channel handshake or the TLS accept) are capped the way OpenSSH's
// MaxStartups caps unauthenticated connections: up to kStartupsBegin are always taken, beyond that a new one is
// refused with a chance that grows from kStartupsRate percent to certainty at kStartupsFull, and one address holds
// at most kStartupsPerAddress. A flood then costs a bounded number of threads and descriptors, and senders from
// other addresses keep getting in.
//
// Threads: the owner opens and closes; the listener hears of channels on the event thread, one at a time, and of a
// failed listening socket on the accept thread. The TLS accept of a command channel, which waits on the peer, runs
// on that connection's own handshake thread, never on the shared event thread. Every channel service this server
// made must be closed before the server is closed: it keeps a pointer to its connection service and to this
// server. createSSLContext is called before open.
// Lock order: the table, recycle and event mutexes are never held together.
class TCPServer : public TCPClientService::HandshakeListener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // A channel service created and opened, not yet started. The listener takes it by moving it out of
        // channel; what is left there after the call is destroyed (which closes it).
        virtual void onTCPServerChannelCreated(TCPServer* server, std::unique_ptr<ChannelService>& channel) = 0;
        // Waiting on the listening socket failed; accepting has ended.
        virtual void onTCPServerError(TCPServer* server, int error) = 0;
    };

    static constexpr int kListenBacklog = 128;
    static constexpr int kAcceptWaitMs = 1000;
    static constexpr uint32_t kEventWaitMs = 1000;
    static constexpr uint32_t kTickMs = 1000;
    static constexpr uint32_t kMaxConnectionId = 0x7FFFFFFF;
    static constexpr int kStartupsBegin = 32;
    static constexpr int kStartupsRate = 30;
    static constexpr int kStartupsFull = 128;
    static constexpr int kStartupsPerAddress = 8;
    // Pauses of the accept loop while the process has no descriptor left: the listening socket stays readable, so
    // trying again at once would only spin.
    static constexpr int kAcceptBackoffFirstMs = 100;
    static constexpr int kAcceptBackoffLastMs = 1000;

    explicit TCPServer(uint16_t port);
    ~TCPServer() override;
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;

    void onTCPClientServiceAcquireHandshakeExtensionData(TCPClientService* service, const HandshakeRequest& request,
                                                         uint8_t* buffer, int* length) override;
    void onTCPClientServiceHandshakeSucceeded(TCPClientService* service, const HandshakeRequest& request) override;
    void onTCPClientServiceHandshakeFailed(TCPClientService* service, int error) override;

    // The server context for command channels, from NUL-terminated PEM texts (trust list, certificate, private
    // key and its password or null, DH parameters or null); senders must present a certificate the trust list
    // signed directly. Replaces an earlier context. 0 or the TLS set-up's code (see createTlsContext).
    virtual int createSSLContext(const char* caPem, const char* certificatePem, const char* privateKeyPem,
                                 const char* privateKeyPassword, const char* dhPem);
    virtual void releaseSSLContext();

    // Listens on the address text (all interfaces when null) and this server's port, and starts the threads. 0;
    // eErrorCodeInvalid for a missing listener; eErrorCodeBusy when open; the socket's code; eErrorCodeNoMem when a
    // thread cannot start. A failure closes the server.
    virtual int open(const char* address, Listener* listener);
    // Stops accepting; connections and channel creation go on.
    virtual void preClose();
    virtual void close();

    // Takes the connection service out of the table and has the recycler destroy it; unknown ids are ignored.
    virtual void recycleClientService(uint32_t id);

    // The port given to the constructor, or the one the system chose for port 0 once open.
    virtual uint16_t getPort() const;

protected:
    virtual void runAccept();
    virtual void runRecycler();
    // A new session on the TLS context; null without a context.
    virtual SSL* createSSL();
    // The connection id given to the service, or kNoConnection when every id is in use.
    virtual int addClientService(std::unique_ptr<TCPClientService> service);
    virtual std::unique_ptr<TCPClientService> removeClientService(uint32_t id);

    // The channel creators: each opens its channel service on the connection and reports it to the listener, or
    // recycles the connection. 0 or the failure's code.
    virtual int createCommandChannel(uint32_t id1, uint32_t id2, TCPClientService* service);
    virtual int createDataChannel(uint32_t id1, uint32_t id2, TCPClientService* service);
    virtual int createVideoChannel(uint32_t id1, uint32_t id2, TCPClientService* service);
    virtual int createAudioChannel(uint32_t id1, uint32_t id2, TCPClientService* service);
    virtual int createHIDChannel(uint32_t id1, uint32_t id2, TCPClientService* service);
    virtual int createMediaChannel(uint32_t id1, uint32_t id2, TCPClientService* service);

    // The event thread.
    virtual int start();
    virtual void stop();
    virtual void run();
    virtual void onTick();

    static constexpr int kNoConnection = -1;

private:
    enum EventType : uint32_t {
        eEventNothing = 0,
        eEventHandshakeSucceeded = 1,
        eEventHandshakeFailed = 2,
        // A command channel opened (TLS included) on its connection's thread, to be reported.
        eEventChannelOpened = 3,
    };

    struct Event {
        uint32_t type = eEventNothing;
        HandshakeRequest request;
        TCPClientService* service = nullptr;
        uint32_t connectionId = TCPClientService::kNoId;
        std::unique_ptr<ChannelService> channel;
    };

    int postEvent(std::unique_ptr<Event> event);
    void dispatchEvent(Event& event);
    void createChannel(const Event& event);
    // Opens a command channel service on the connection (the TLS accept and the peer check) and logs the outcome;
    // null after a failure, which has recycled the connection.
    std::unique_ptr<ChannelService> openCommandChannel(uint32_t id1, uint32_t id2, TCPClientService* service);
    // Whether a new connection from the address may start, by the caps above (accept thread).
    bool admitStartup(const std::string& address);
    // The connection is no longer in its start: it has a channel, or it is gone.
    void endStartup(uint32_t id);
    // Waits out a pause of the accept loop; false once accepting has ended.
    bool pauseAccepting(int milliseconds);
    // Opens a data-kind channel service of the ChannelType type on the connection and reports it.
    template <typename Service> int createDataKind(int type, uint32_t id1, uint32_t id2, TCPClientService* service);
    template <typename Channel>
    bool settleChannel(int type, uint32_t id, int result, std::unique_ptr<Channel>& channel);
    void report(std::unique_ptr<ChannelService> channel);

    const uint16_t mPort;
    std::atomic<Listener*> mListener{nullptr};
    std::unique_ptr<Socket> mSocket;
    SSL_CTX* mContext = nullptr;

    std::atomic<bool> mAccepting{false};
    std::atomic<bool> mRecycling{false};
    std::atomic<bool> mRunning{false};
    std::thread mAcceptThread;
    std::thread mRecyclerThread;
    std::thread mEventThread;

    std::mutex mTableMutex;
    std::map<uint32_t, std::unique_ptr<TCPClientService>> mClientServices;
    uint32_t mNextConnectionId = 1;
    // Connections in their start, by id, with their peer's address; and their count by address.
    std::map<uint32_t, std::string> mStartups;
    std::map<std::string, int> mStartupsByAddress;
    std::minstd_rand mStartupDraw;

    std::mutex mRecycleMutex;
    std::deque<std::unique_ptr<TCPClientService>> mRecycleQueue;
    ConditionVariable mRecycleCondition;

    std::mutex mEventMutex;
    std::deque<std::unique_ptr<Event>> mEvents;
    ConditionVariable mEventCondition;
    uint32_t mLastTick = 0;
};

} // namespace PLX
