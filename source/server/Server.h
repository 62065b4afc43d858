#pragma once

#include "source/server/TCPServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PLX {

class ChannelService;
class CommandChannelService;
class DataChannelService;

// The receiver's front door: one TLS-capable TCPServer per bind address on one port; every channel service they
// create goes to the delegate (command channels to become client sessions, data channels to be attached to
// sessions and streams). It also passes the receiver's identity, capabilities and login-code settings on to the
// delegate. The TLS material is configuration: what the owner set with the setters, else the receiver material
// of the process's KeyMaterial; nothing is built in.
//
// Threads: the owner configures, opens, closes and calls the forwarding operations from one thread. Channels reach
// the delegate on the TCP servers' event threads (several at once with several addresses); listening failures
// reach the listener on their accept threads.
class Server : public TCPServer::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onServerError(Server* server, int error) = 0;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual int onServerSetCapabilities(Server* server, uint64_t features, uint32_t flags, uint32_t width,
                                            uint32_t height, const char* option) = 0;
        virtual int onServerSetServerInformations(Server* server, const char* hostName, const char* mac,
                                                  const char* model, const char* vendor) = 0;
        virtual int onServerSetPinCodeConfig(Server* server, uint32_t type, uint32_t length) = 0;
        virtual int onServerSetPinCode(Server* server, const uint8_t* code, int length) = 0;
        // A sender's command channel, open (TLS accepted) and not started. The delegate keeps it by moving it out of
        // service and answering 0; what is left after the call is destroyed, which closes the connection.
        virtual int onServerCommandChannelCreated(Server* server, std::unique_ptr<CommandChannelService>& service) = 0;
        virtual int onServerCloseClient(Server* server, uint32_t clientId) = 0;
        // A data, video, audio, HID or media channel, open and not started; kept the same way.
        virtual int onServerDataChannelCreated(Server* server, std::unique_ptr<DataChannelService>& service) = 0;
    };

    // All interfaces, when the owner names no address.
    static constexpr const char* kAnyAddress = "0.0.0.0";

    Server();
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void onTCPServerChannelCreated(TCPServer* server, std::unique_ptr<ChannelService>& channel) override;
    void onTCPServerError(TCPServer* server, int error) override;

    // Listens on each address of the list (kAnyAddress is added to an empty list) and port. 0; eErrorCodeInvalid
    // for port 0 or a missing listener or delegate; eErrorCodeBusy when open; otherwise the first failure's code
    // (TLS set-up or listening), after which every server opened so far is closed again.
    virtual int open(std::vector<std::string>& addresses, uint16_t port, Listener* listener, Delegate* delegate);
    // Destroys the TCP servers and forgets the configured key material, the listener and the delegate. Every
    // channel the delegate kept must be closed first.
    virtual void close();

    // Passed to the delegate on the caller's thread; the delegate's result, or eErrorCodeNotInitialized without a
    // delegate.
    virtual int setCapabilities(uint64_t features, uint32_t flags, uint32_t width, uint32_t height, const char* option);
    virtual int setServerInformations(const char* hostName, const char* mac, const char* model, const char* vendor);
    virtual int setPinCodeConfig(uint32_t type, uint32_t length);
    virtual int setPinCode(const uint8_t* code, int length);
    virtual int closeClient(uint32_t clientId);

    // TLS material for the next open, as PEM text (the password as plain text); a length below 1 keeps the
    // previous value. When a certificate is set, the trust list and the private key must be set too (open fails
    // otherwise), and the DH parameters are those set here or none (the ECDHE suites need none). Without a
    // certificate the receiver material of KeyMaterial::shared() is used, with its DH parameters unless some are
    // set here.
    virtual void setCACertificate(const char* text, int length);
    virtual void setCertificate(const char* text, int length);
    virtual void setPrivateKey(const char* text, int length);
    virtual void setPrivateKeyPassword(const char* text, int length);
    virtual void setDHParameters(const char* text, int length);

    // The TCP servers, one per address, in order (for the port the system chose and for tests).
    const std::vector<std::unique_ptr<TCPServer>>& getTCPServers() const { return mServers; }

private:
    int openTCPServer(const std::string& address, uint16_t port);
    void clearConfiguration();

    Listener* mListener = nullptr;
    Delegate* mDelegate = nullptr;
    std::vector<std::unique_ptr<TCPServer>> mServers;
    std::string mCACertificate;
    std::string mCertificate;
    std::string mPrivateKey;
    std::string mPrivateKeyPassword;
    std::string mDHParameters;
};

} // namespace PLX
