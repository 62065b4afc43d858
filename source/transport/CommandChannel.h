#pragma once

#include "source/Utils/JsonMessage.h"
#include "source/transport/Channel.h"
#include "source/transport/CommandMessageReader.h"
#include "source/transport/CommandPacketHandler.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/RequestTable.h"
#include "source/transport/RpcMethod.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamMessages.h"
#include "source/transport/TCPClient.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// The JSON-RPC channel between one client session and one receiver: a TCPClient that connects with the "COND"
// handshake and TLS, a CommandPacketHandler that frames the texts, and the dispatch of every received message to
// one listener call (requests and notifications by method name, responses and errors by the request they answer).
// It numbers the session's requests and fails those left unanswered for kRequestTimeoutMs.
//
// Threads: the session's thread opens, sends, adds requests and closes. The TCP client's read thread runs the
// parsing and makes every listener call except the time-out reports, which come from the channel's timer thread.
// close holds the channel mutex while it waits for both threads, so a listener must never send on the channel or
// close it from inside a call (the session hands every event to its own thread).
// Lock order: the channel mutex, then the framing's send mutex, then the connection's locks; the request table's
// mutex is held alone.
class CommandChannel : public Channel, private TCPClient::Listener, private CommandMessageReader {
public:
    // Records are passed by pointer and valid only during the call; the first argument is always the channel.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onCommandChannelRequestTimeout(CommandChannel* channel, int id, const char* method) = 0;
        virtual void onCommandChannelErrorResponse(CommandChannel* channel, int id, const char* method, int code,
                                                   const char* message) = 0;
        virtual void onCommandChannelResponse(CommandChannel* channel, int id, const char* method,
                                              JsonMessage* message) = 0;
        virtual void onCommandChannelReadTimeout(CommandChannel* channel) = 0;
        virtual void onCommandChannelError(CommandChannel* channel, int error) = 0;
        virtual void onCommandChannelHandshakeFailed(CommandChannel* channel, int error) = 0;
        virtual void onCommandChannelHandshakeDone(CommandChannel* channel) = 0;
        virtual void onCommandChannelConnectionFailed(CommandChannel* channel, int error) = 0;
        virtual void onCommandChannelConnected(CommandChannel* channel) = 0;
        virtual void onCommandChannelDisconnected(CommandChannel* channel) = 0;
        virtual void onCommandChannelSetCapabilities(CommandChannel* channel, const ServerSetCapabilitiesParams* params,
                                                     const char* opt) = 0;
        virtual void onCommandChannelUpdateServerInformations(CommandChannel* channel,
                                                              const UpdateServerInformationsParams* params) = 0;
        virtual void onCommandChannelSetPinCodeConfig(CommandChannel* channel,
                                                      const SetPinCodeConfigParams* params) = 0;
        virtual void onCommandChannelLogInResult(CommandChannel* channel, const LogInResultParams* params) = 0;
        virtual void onCommandChannelOpenStreamResult(CommandChannel* channel, int id,
                                                      const OpenStreamResultParams* params) = 0;
        virtual void onCommandChannelStartStreamResult(CommandChannel* channel, int id,
                                                       const StartStreamResultParams* params) = 0;
        virtual void onCommandChannelResumeStreamResult(CommandChannel* channel, int id,
                                                        const ResumeStreamResultParams* params) = 0;
        virtual void onCommandChannelUnmuteStreamResult(CommandChannel* channel, int id, int streamId,
                                                        int errorCode) = 0;
        virtual void onCommandChannelStreamLayoutChanged(CommandChannel* channel,
                                                         const StreamLayoutChangedParams* params) = 0;
        virtual void onCommandChannelKeepAlive(CommandChannel* channel, const ServerKeepAliveParams* params) = 0;
        virtual void onCommandChannelStreamReady(CommandChannel* channel, int streamId) = 0;
        virtual void onCommandChannelStreamError(CommandChannel* channel, int streamId, int error) = 0;
        virtual void onCommandChannelLock(CommandChannel* channel) = 0;
        virtual void onCommandChannelUnlock(CommandChannel* channel) = 0;
        virtual void onCommandChannelSetRemoteViewEnable(CommandChannel* channel, bool enabled) = 0;
        virtual void onCommandChannelKickOut(CommandChannel* channel, int reason) = 0;
        virtual void onCommandChannelReqMuteStream(CommandChannel* channel, int streamId) = 0;
        virtual void onCommandChannelReqUnmuteStream(CommandChannel* channel, int streamId) = 0;
        virtual void onCommandChannelReqStartStream(CommandChannel* channel, int streamId, int position) = 0;
        virtual void onCommandChannelReqStopStream(CommandChannel* channel, int streamId) = 0;
        virtual void onCommandChannelReqPauseStream(CommandChannel* channel, int streamId) = 0;
        virtual void onCommandChannelReqResumeStream(CommandChannel* channel, int streamId) = 0;
        virtual void onCommandChannelReqKeyFrame(CommandChannel* channel, int streamId) = 0;
        virtual void onCommandChannelReqSetStreamLayoutPosition(CommandChannel* channel, int streamId,
                                                                int position) = 0;
        virtual void onCommandChannelNotifyRemoteViewCount(CommandChannel* channel, int count) = 0;
        virtual void onCommandChannelNotifyModeratorInformations(CommandChannel* channel,
                                                                 const ModeratorInformations* informations) = 0;
        virtual void onCommandChannelNotifyClientLogIn(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyClientLogOut(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamOpened(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamClosed(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamStarted(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamStopped(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamPaused(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamResumed(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamMuted(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamUnmuted(CommandChannel* channel, const ModeratorStream* stream) = 0;
        virtual void onCommandChannelNotifyStreamLayoutChanged(CommandChannel* channel,
                                                               const ModeratorStream* stream) = 0;
        virtual void onCommandChannelForwardServerMessage(CommandChannel* channel, const char* message) = 0;
        virtual void onCommandChannelVCAvailable(CommandChannel* channel, const VCAvailableParams* params) = 0;
        virtual void onCommandChannelVCUnavailable(CommandChannel* channel) = 0;
        virtual void onCommandChannelNotifyChannelReset(CommandChannel* channel,
                                                        const NotifyChannelResetParams* params) = 0;
    };

    static constexpr int kBufferSize = CommandPacketHandler::kCommandBufferSize;
    static constexpr uint32_t kRequestTimeoutMs = RequestTable::kTimeoutMs;
    static constexpr uint32_t kRequestTimerWaitMs = RequestTable::kTickMs;
    static constexpr int kSendTimeoutMs = 8000;
    // The receiver's optional capabilities text of SetCapabilities, terminator included.
    static constexpr int kCapabilitiesOptionCapacity = 4096;

    // The TLS configuration (NUL-terminated PEM texts and the key's password, given by the session from the key
    // material) is borrowed: it must outlive the channel. dhPem may be null.
    CommandChannel(const char* caPem, const char* certificatePem, const char* privateKeyPem,
                   const char* privateKeyPassword, const char* dhPem, bool verifyPeer);
    ~CommandChannel() override;

    // Connects and starts reading; reports HandshakeFailed or HandshakeDone, then ConnectionFailed or Connected.
    // 0; eErrorCodeInvalid for a missing listener, host, capabilities or information, or port 0; eErrorCodeBusy
    // when open; otherwise the failure's code, after which the channel is closed.
    virtual int open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                     const SetCapabilitiesParams* capabilities, const UpdateClientInformationsParams* information);
    // Closes the connection (reporting Disconnected when it was open), stops the timer, releases the framing and
    // forgets the listener. Pending requests stay until the channel is deleted.
    void close() override;

    // Sends one JSON text as a packet. 0; eErrorCodeInvalid for null or a text the framing cannot carry (it is
    // never cut); eErrorCodeNotInitialized when not open; or the connection's code.
    virtual int send(const char* json);

    // Call before sending a request, so its answer can be matched. The new request id (1 to INT_MAX, then 1
    // again); eErrorCodeInvalid for a name outside the method table; eErrorCodeNoResources when the id is still
    // pending.
    virtual int addRequest(const char* method);
    // The method name of the pending request (from the method table), which is forgotten; null when none.
    const char* removeRequest(int id) override;

    // Ends reading and reports the error, as a broken message does: for a listener that cannot take what the
    // receiver sends. Only on the reading thread, from inside a listener call.
    void abortReading(int error) { fail(error); }

    // What the receiver's handshake extension said; 0, -1 (none), 0 and null without a connection.
    virtual uint16_t getHandshakeExtensionCode();
    virtual uint64_t getHandshakeExtensionTimestamp();
    virtual uint16_t getHandshakeDataLength();
    virtual const uint8_t* getHandshakeData();

protected:
    virtual void registerMethodHandlers();
    virtual int startRequestTimer();
    virtual void stopRequestTimer();

private:
    using MethodHandler = void (CommandChannel::*)(JsonMessage* message, int method);

    const char* readerName() const override { return "CommandChannel"; }
    bool runMethodHandler(JsonMessage* message, int method) override;
    void handleAnswer(JsonMessage* message, int id, const char* method) override;
    void handleErrorAnswer(JsonMessage* message, int id, const char* method) override;
    void failReading(int error) override { fail(error); }
    void onPacketHandlerError(CommandPacketHandler* handler, int error) override;
    void onPacketHandlerSendData(const uint8_t* data, int length, int* written) override;
    void onTCPClientDataReceived(TCPClient* client, uint8_t* data, int length, int* consumed) override;
    void onTCPClientReadTimeout(TCPClient* client) override;
    void onTCPClientError(TCPClient* client, int error) override;

    // Ends reading and tells the listener: the connection stays until the session closes the channel.
    void fail(int error);
    void logHandler(int method);
    // Reads a session-level notification whose parameters must all be there: a refused one ends reading with
    // an error report, otherwise report gets the record.
    template <typename Params, typename Parse, typename Report>
    void readRequired(JsonMessage* message, int method, void (*init)(Params*), Parse parse, Report report);
    void reportTimeout(const RequestTable::Request& request);

    void handleLogOnly(JsonMessage* message, int method);
    void handleNotSupported(JsonMessage* message, int method);
    void handleSetCapabilities(JsonMessage* message, int method);
    void handleUpdateServerInformations(JsonMessage* message, int method);
    void handleSetPinCodeConfig(JsonMessage* message, int method);
    void handleKeepAlive(JsonMessage* message, int method);
    void handleStreamReady(JsonMessage* message, int method);
    void handleStreamError(JsonMessage* message, int method);
    void handleStreamLayoutChanged(JsonMessage* message, int method);
    void handleLock(JsonMessage* message, int method);
    void handleSetRemoteViewEnable(JsonMessage* message, int method);
    void handleKickOut(JsonMessage* message, int method);
    void handleStreamRequest(JsonMessage* message, int method);
    void handleStreamPositionRequest(JsonMessage* message, int method);
    void handleNotifyRemoteViewCount(JsonMessage* message, int method);
    void handleNotifyModeratorInformations(JsonMessage* message, int method);
    void handleModeratorStream(JsonMessage* message, int method);
    void handleForwardServerMessage(JsonMessage* message, int method);
    void handleVCAvailable(JsonMessage* message, int method);
    void handleVCUnavailable(JsonMessage* message, int method);
    void handleNotifyChannelReset(JsonMessage* message, int method);

    Listener* mListener = nullptr;
    const char* mCaPem;
    const char* mCertificatePem;
    const char* mPrivateKeyPem;
    const char* mPrivateKeyPassword;
    const char* mDhPem;
    bool mVerifyPeer;
    std::unique_ptr<TCPClient> mTcpClient;
    std::atomic<bool> mOpened{false};
    SetCapabilitiesParams mCapabilities{};
    CommandPacketHandler mPacketHandler;
    std::mutex mChannelMutex;
    std::array<MethodHandler, kRpcMethodCount> mHandlers{};
    RequestTable mRequests;
};

} // namespace PLX
