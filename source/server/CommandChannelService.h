#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/JsonMessage.h"
#include "source/Utils/PooledThread.h"
#include "source/server/ChannelService.h"
#include "source/server/TCPClientService.h"
#include "source/transport/CommandMessageReader.h"
#include "source/transport/CommandPacketHandler.h"
#include "source/transport/RequestTable.h"
#include "source/transport/RpcMethod.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamMessages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

typedef struct ssl_st SSL;

namespace PLX {

class TCPServer;

// The receiver's end of a sender's command channel (the "COND" connection): TLS accept with a watchdog, command
// packets in both directions, and the dispatch of every received JSON-RPC message by method name to one listener
// call with the parameters read by the codec. It numbers its own requests to the sender and reports those left
// unanswered for kRequestTimeoutMs.
//
// Threads: the TCP server opens it on the connection's handshake thread (the TLS accept runs there, under a
// one-shot watchdog that only shuts the socket down). The connection's read loop makes every listener call except the
// request time-outs, which come from the request-timer thread. Any thread may send, add and remove requests. stop and
// close join the read loop, so they are never called from inside a listener call of this service. Lock order: the
// service mutex before the framing's send mutex and the TCP server's table and recycle mutexes (close hands the
// connection back under it); the report mutex is never held with the service mutex.
class CommandChannelService : public ChannelService, private CommandMessageReader, private TCPClientService::Listener {
public:
    // Records are valid only during the call; the first argument is always the calling service.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onCommandChannelServiceSetCapabilities(CommandChannelService* service,
                                                            const SetCapabilitiesParams* params) = 0;
        // The record carries the connection's peer address and port.
        virtual void onCommandChannelServiceUpdateClientInformations(CommandChannelService* service,
                                                                     const UpdateClientInformationsParams* params) = 0;
        virtual void onCommandChannelServiceLogIn(CommandChannelService* service, int requestId,
                                                  const LogInParams* params) = 0;
        virtual void onCommandChannelServiceLogOut(CommandChannelService* service, const LogOutParams* params) = 0;
        virtual void onCommandChannelServiceByeBye(CommandChannelService* service, int reason) = 0;
        virtual void onCommandChannelServiceKeepAlive(CommandChannelService* service,
                                                      const KeepAliveParams* params) = 0;
        virtual void onCommandChannelServiceOpenStream(CommandChannelService* service, int requestId,
                                                       const OpenStreamParams* params) = 0;
        virtual void onCommandChannelServiceSetStreamName(CommandChannelService* service, uint32_t streamId,
                                                          const char* name) = 0;
        virtual void onCommandChannelServiceCloseStream(CommandChannelService* service, uint32_t streamId,
                                                        int reason) = 0;
        virtual void onCommandChannelServiceStartStream(CommandChannelService* service, int requestId,
                                                        uint32_t streamId, int position) = 0;
        virtual void onCommandChannelServiceStopStream(CommandChannelService* service, uint32_t streamId) = 0;
        virtual void onCommandChannelServicePauseStream(CommandChannelService* service, uint32_t streamId) = 0;
        virtual void onCommandChannelServiceResumeStream(CommandChannelService* service, int requestId,
                                                         uint32_t streamId, int position) = 0;
        virtual void onCommandChannelServiceMuteStream(CommandChannelService* service, uint32_t streamId) = 0;
        virtual void onCommandChannelServiceUnmuteStream(CommandChannelService* service, int requestId,
                                                         uint32_t streamId) = 0;
        // FullScreen (position 2), AutoLayout (position 1) and SetStreamLayoutPostition.
        virtual void onCommandChannelServiceSetStreamLayoutPosition(CommandChannelService* service, uint32_t streamId,
                                                                    int position) = 0;
        // FORWARD_MESSAGE as compact JSON text.
        virtual void onCommandChannelServiceForwardMessage(CommandChannelService* service, const char* message) = 0;
        virtual void onCommandChannelServiceRequestTimeout(CommandChannelService* service, int requestId,
                                                           const char* method) = 0;
        virtual void onCommandChannelServiceErrorResponse(CommandChannelService* service, int requestId,
                                                          const char* method, int code, const char* message) = 0;
        virtual void onCommandChannelServiceResponse(CommandChannelService* service, int requestId, const char* method,
                                                     JsonMessage* message) = 0;
        virtual void onCommandChannelServiceReadTimeout(CommandChannelService* service) = 0;
        // Reading has ended (connection, framing or decoding error; 0 for a message of no known kind).
        virtual void onCommandChannelServiceError(CommandChannelService* service, int error) = 0;
        virtual void onCommandChannelServiceRefreshModeratorInformations(CommandChannelService* service) = 0;
        virtual void onCommandChannelServiceReqSetRemoteView(CommandChannelService* service, int value) = 0;
        virtual void onCommandChannelServiceReqSwapStreamLayoutPosition(CommandChannelService* service,
                                                                        uint32_t fromClientId, uint32_t fromStreamId,
                                                                        uint32_t toClientId, uint32_t toStreamId) = 0;
        virtual void onCommandChannelServiceReq2KickOut(CommandChannelService* service, uint32_t clientId,
                                                        int reason) = 0;
        virtual void onCommandChannelServiceReq2StartStream(CommandChannelService* service, uint32_t streamId,
                                                            int position) = 0;
        virtual void onCommandChannelServiceReq2StopStream(CommandChannelService* service, uint32_t streamId) = 0;
        virtual void onCommandChannelServiceReq2PauseStream(CommandChannelService* service, uint32_t streamId) = 0;
        virtual void onCommandChannelServiceReq2ResumeStream(CommandChannelService* service, uint32_t streamId) = 0;
        virtual void onCommandChannelServiceReq2MuteStream(CommandChannelService* service, uint32_t clientId,
                                                           uint32_t streamId) = 0;
        virtual void onCommandChannelServiceReq2UnmuteStream(CommandChannelService* service, uint32_t clientId,
                                                             uint32_t streamId) = 0;
        virtual void onCommandChannelServiceReq2SetStreamLayoutPosition(CommandChannelService* service,
                                                                        uint32_t clientId, uint32_t streamId,
                                                                        int position) = 0;
        virtual void onCommandChannelServiceReq2KickOutAll(CommandChannelService* service, int value) = 0;
        virtual void onCommandChannelServiceReq2StopAll(CommandChannelService* service) = 0;
        virtual void onCommandChannelServiceReq2MuteAll(CommandChannelService* service) = 0;
        virtual void onCommandChannelServiceReq2UnmuteAll(CommandChannelService* service) = 0;
    };

    static constexpr int kBufferSize = CommandPacketHandler::kCommandBufferSize;
    static constexpr uint32_t kRequestTimeoutMs = RequestTable::kTimeoutMs;
    static constexpr int kSendTimeoutMs = 8000;
    static constexpr uint32_t kWatchdogMs = 5000;
    // Moderator positions run from 1 to 12; anything else asks for the first.
    static constexpr int32_t kFirstPosition = 1;

    CommandChannelService();
    ~CommandChannelService() override;

    // Takes the connection and runs TLS accept and the peer check (ssl is owned from here on, whatever the
    // result). The application type is the first byte of the sender's handshake data. 0; eErrorCodeInvalid for a
    // missing connection, session or server; eErrorCodeBusy when open; eErrorCodeNoMem when a thread cannot start;
    // otherwise the connection's code. On failure the connection is forgotten (the server recycles it).
    virtual int open(uint32_t clientId, uint32_t streamId, TCPClientService* service, SSL* ssl, TCPServer* server);
    // Starts reading. 0; eErrorCodeInvalid for a missing listener; eErrorCodeBusy when a listener is set; the
    // connection's code.
    virtual int start(Listener* listener);
    void preStop() override;
    void stop() override;
    // Stops reading, hands the connection back to the server, ends the watchdog and the request timer and
    // releases the framing.
    void close() override;

    // Sends one NUL-terminated JSON text as a command packet. 0; eErrorCodeInvalid for null or a text the framing
    // cannot carry; eErrorCodeNotInitialized without a connection; the connection's code.
    virtual int send(const char* json);

    // Before sending a request to the sender: its id (1 to 0x7FFFFFFF, then 1 again); eErrorCodeInvalid for a
    // name outside the method table; eErrorCodeNoResources when that id is still outstanding.
    virtual int addRequest(const char* method);
    // The outstanding request's method name (from the method table), now forgotten; null when unknown.
    const char* removeRequest(int id) override;

    // eErrorCodeFault without a connection.
    virtual int getLocalAddress(char* text, int size, uint16_t* port);
    virtual int getPeerAddress(char* text, int size, uint16_t* port);

protected:
    virtual void registerMethodHandlers();
    virtual int startRequestTimer();
    virtual void stopRequestTimer();

private:
    using MethodHandler = void (CommandChannelService::*)(JsonMessage* message, int method);

    const char* readerName() const override { return "CommandChannelService"; }
    bool runMethodHandler(JsonMessage* message, int method) override;
    void handleAnswer(JsonMessage* message, int id, const char* method) override;
    void handleErrorAnswer(JsonMessage* message, int id, const char* method) override;
    void failReading(int error) override { fail(error); }
    void onPacketHandlerError(CommandPacketHandler* handler, int error) override;
    void onPacketHandlerSendData(const uint8_t* data, int length, int* written) override;
    void onTCPClientServiceDataReceived(TCPClientService* service, uint8_t* data, int length, int* consumed) override;
    void onTCPClientServiceReadTimeout(TCPClientService* service) override;
    void onTCPClientServiceError(TCPClientService* service, int error) override;

    // Ends reading and tells the listener.
    void fail(int error);
    void logHandler(int method);
    void reportTimeout(const RequestTable::Request& request);
    void runWatchdog();
    // Keeps the watchdog from cutting the connection off, without waiting for its thread.
    void disarmWatchdog();
    // Disarms the watchdog and waits for its thread.
    void endWatchdog();

    void handleLogOnly(JsonMessage* message, int method);
    void handleNotSupported(JsonMessage* message, int method);
    void handleSetCapabilities(JsonMessage* message, int method);
    void handleUpdateClientInformations(JsonMessage* message, int method);
    void handleLogIn(JsonMessage* message, int method);
    void handleLogOut(JsonMessage* message, int method);
    void handleByeBye(JsonMessage* message, int method);
    void handleKeepAlive(JsonMessage* message, int method);
    void handleOpenStream(JsonMessage* message, int method);
    void handleSetStreamName(JsonMessage* message, int method);
    void handleCloseStream(JsonMessage* message, int method);
    void handleStartStream(JsonMessage* message, int method);
    void handleStreamOnly(JsonMessage* message, int method);
    void handleResumeStream(JsonMessage* message, int method);
    void handleUnmuteStream(JsonMessage* message, int method);
    void handleLayoutPosition(JsonMessage* message, int method);
    void handleForwardMessage(JsonMessage* message, int method);
    void handleRefreshModeratorInformations(JsonMessage* message, int method);
    void handleReqSetRemoteView(JsonMessage* message, int method);
    void handleReqSwapStreamLayoutPosition(JsonMessage* message, int method);
    void handleReq2KickOut(JsonMessage* message, int method);
    void handleReq2Stream(JsonMessage* message, int method);
    void handleReq2StreamPosition(JsonMessage* message, int method);
    void handleReq2ClientStream(JsonMessage* message, int method);
    void handleReq2ClientStreamPosition(JsonMessage* message, int method);
    void handleReq2KickOutAll(JsonMessage* message, int method);
    void handleReq2All(JsonMessage* message, int method);

    // Reads a session record whose refusal ends the connection; report gets it when it was read.
    template <typename Params, typename Report>
    void readSession(JsonMessage* message, int method, int (*parse)(const JsonMessage*, Params*), Report report);
    // Reads a stream record whose refusal only drops the message (with an IGNORE RPC line).
    template <typename Params, typename Report>
    void readStream(JsonMessage* message, int method, int (*parse)(const JsonMessage*, Params*), Report report);

    std::atomic<Listener*> mListener{nullptr};
    // Held while the request timer reports, so that stop knows no report is under way once it has cleared the
    // listener.
    std::mutex mReportMutex;
    TCPClientService* mConnection = nullptr;
    TCPServer* mServer = nullptr;
    CommandPacketHandler mPacketHandler;
    // Serialises open, close and send.
    std::mutex mServiceMutex;

    PooledThread mWatchdogThread;
    ConditionVariable mWatchdogCondition;
    std::mutex mWatchdogMutex;
    bool mWatchdogDisarmed = false;

    std::array<MethodHandler, kRpcMethodCount> mHandlers{};
    RequestTable mRequests;
};

} // namespace PLX
