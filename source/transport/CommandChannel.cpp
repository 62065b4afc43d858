#include "source/transport/CommandChannel.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/transport/RpcCodec.h"

#include <cstring>

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

// A result the reader refuses is a failure of the request, never a success with half-read values: its result
// field then holds eErrorCodeInvalid.
template <typename Params>
Params readResult(JsonMessage* message, void (*init)(Params*), int (*parse)(const JsonMessage*, Params*),
                  int32_t Params::*result) {
    Params params;
    init(&params);
    if (parse(message, &params) != eErrorCodeSuccess) {
        params.*result = eErrorCodeInvalid;
    }
    return params;
}

// A KickOut without an integer reason.
constexpr int32_t kDefaultKickOutReason = 1;

} // namespace

CommandChannel::CommandChannel(const char* caPem, const char* certificatePem, const char* privateKeyPem,
                               const char* privateKeyPassword, const char* dhPem, bool verifyPeer)
    : Channel(eChannelTypeCommand), mCaPem(caPem), mCertificatePem(certificatePem), mPrivateKeyPem(privateKeyPem),
      mPrivateKeyPassword(privateKeyPassword), mDhPem(dhPem), mVerifyPeer(verifyPeer) {
    registerMethodHandlers();
}

CommandChannel::~CommandChannel() {
    close();
    logger().log(Logger::kLevelInfo, "CommandChannel %p: RELEASED.", self(this));
}

int CommandChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                         const SetCapabilitiesParams* capabilities, const UpdateClientInformationsParams* information) {
    if (listener == nullptr || host == nullptr || host[0] == '\0' || port == 0 || capabilities == nullptr ||
        information == nullptr) {
        return eErrorCodeInvalid;
    }
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        if (mTcpClient || mOpened.load()) {
            return eErrorCodeBusy;
        }
        mListener = listener;
        mCapabilities = *capabilities;
        mOpened = false;
    }
    int result = mPacketHandler.init(this, kBufferSize, nullptr);
    if (result == eErrorCodeSuccess) {
        result = startRequestTimer();
    }
    if (result == eErrorCodeSuccess) {
        // The application type travels as one raw byte; its NUL gives the length.
        const char appType[2] = {static_cast<char>(information->appType), '\0'};
        auto client = std::make_unique<TCPClient>();
        result =
            client->createSSLContext(mCaPem, mCertificatePem, mPrivateKeyPem, mPrivateKeyPassword, mDhPem, mVerifyPeer);
        if (result == eErrorCodeSuccess) {
            {
                std::lock_guard<std::mutex> lock(mChannelMutex);
                mTcpClient = std::move(client);
            }
            result = mTcpClient->connect(host, port, kChannelTypeCodeCommand, id1, id2, false, appType,
                                         static_cast<int>(std::strlen(appType)));
            if (result != eErrorCodeSuccess) {
                listener->onCommandChannelHandshakeFailed(this, result);
            } else {
                listener->onCommandChannelHandshakeDone(this);
                result = mTcpClient->start(this, kBufferSize, nullptr);
            }
        }
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "CommandChannel %p: OPEN FAILED. (%d)", self(this), result);
        listener->onCommandChannelConnectionFailed(this, result);
        close();
        return result;
    }
    mOpened = true;
    logger().log(Logger::kLevelInfo, "CommandChannel %p: OPENED. (%p)", self(this), self(mTcpClient.get()));
    listener->onCommandChannelConnected(this);
    return eErrorCodeSuccess;
}

void CommandChannel::close() {
    std::lock_guard<std::mutex> lock(mChannelMutex);
    if (mTcpClient) {
        mTcpClient->close();
        if (mOpened.load() && mListener != nullptr) {
            mListener->onCommandChannelDisconnected(this);
        }
        mTcpClient.reset();
    }
    mOpened = false;
    stopRequestTimer();
    mPacketHandler.release();
    logger().log(Logger::kLevelInfo, "CommandChannel %p: CLOSED.", self(this));
    mListener = nullptr;
}

int CommandChannel::send(const char* json) {
    if (json == nullptr) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mChannelMutex);
    if (!mTcpClient) {
        return eErrorCodeNotInitialized;
    }
    // strnlen stops one past the framing's limit: a longer text is refused whole, never cut.
    const size_t length = strnlen(json, CommandPacketHandler::kMaxJsonLength + 1);
    return mPacketHandler.send(json, static_cast<int>(length), nullptr, 0);
}

int CommandChannel::addRequest(const char* method) {
    const int id = mRequests.add(method);
    if (id > 0) {
        logger().log(Logger::kLevelInfo, "CommandChannel %p: REQ ADDED: %d %s", self(this), id, method);
    }
    return id;
}

const char* CommandChannel::removeRequest(int id) {
    const char* method = mRequests.remove(id);
    if (method != nullptr) {
        logger().log(Logger::kLevelInfo, "CommandChannel %p: REQ REMOVED: %d %s", self(this), id, method);
    }
    return method;
}

uint16_t CommandChannel::getHandshakeExtensionCode() {
    std::lock_guard<std::mutex> lock(mChannelMutex);
    return mTcpClient ? mTcpClient->getHandshakeExtensionCode() : 0;
}

uint64_t CommandChannel::getHandshakeExtensionTimestamp() {
    std::lock_guard<std::mutex> lock(mChannelMutex);
    return mTcpClient ? mTcpClient->getHandshakeExtensionTimestamp() : UINT64_MAX;
}

uint16_t CommandChannel::getHandshakeDataLength() {
    std::lock_guard<std::mutex> lock(mChannelMutex);
    return mTcpClient ? mTcpClient->getHandshakeDataLength() : 0;
}

const uint8_t* CommandChannel::getHandshakeData() {
    std::lock_guard<std::mutex> lock(mChannelMutex);
    return mTcpClient ? mTcpClient->getHandshakeData() : nullptr;
}

void CommandChannel::registerMethodHandlers() {
    mHandlers.fill(nullptr);
    auto set = [this](std::initializer_list<int> methods, MethodHandler handler) {
        for (int method : methods) {
            mHandlers[static_cast<size_t>(method)] = handler;
        }
    };
    set({eRpcMethodNop}, &CommandChannel::handleLogOnly);
    set({eRpcMethodSetCapabilities}, &CommandChannel::handleSetCapabilities);
    set({eRpcMethodUpdateServerInformations}, &CommandChannel::handleUpdateServerInformations);
    set({eRpcMethodSetPinCodeConfig}, &CommandChannel::handleSetPinCodeConfig);
    set({eRpcMethodLogIn, eRpcMethodLogOut, eRpcMethodByeBye, eRpcMethodOpenStream, eRpcMethodSetStreamName,
         eRpcMethodCloseStream, eRpcMethodStartStream, eRpcMethodStopStream, eRpcMethodPauseStream,
         eRpcMethodResumeStream, eRpcMethodMuteStream, eRpcMethodUnmuteStream, eRpcMethodFullScreen,
         eRpcMethodAutoLayout, eRpcMethodSetStreamLayoutPosition},
        &CommandChannel::handleNotSupported);
    set({eRpcMethodKeepAlive}, &CommandChannel::handleKeepAlive);
    set({eRpcMethodStreamReady}, &CommandChannel::handleStreamReady);
    set({eRpcMethodStreamError}, &CommandChannel::handleStreamError);
    set({eRpcMethodStreamLayoutChanged}, &CommandChannel::handleStreamLayoutChanged);
    set({eRpcMethodLock, eRpcMethodUnlock}, &CommandChannel::handleLock);
    set({eRpcMethodSetRemoteViewEnable}, &CommandChannel::handleSetRemoteViewEnable);
    set({eRpcMethodKickOut}, &CommandChannel::handleKickOut);
    set({eRpcMethodReqMuteStream, eRpcMethodReqUnmuteStream, eRpcMethodReqStopStream, eRpcMethodReqPauseStream,
         eRpcMethodReqResumeStream, eRpcMethodReqKeyFrame},
        &CommandChannel::handleStreamRequest);
    set({eRpcMethodReqStartStream, eRpcMethodReqSetStreamLayoutPosition}, &CommandChannel::handleStreamPositionRequest);
    set({eRpcMethodNotifyRemoteViewCount}, &CommandChannel::handleNotifyRemoteViewCount);
    set({eRpcMethodNotifyModeratorInformations}, &CommandChannel::handleNotifyModeratorInformations);
    set({eRpcMethodNotifyClientLogIn, eRpcMethodNotifyClientLogOut, eRpcMethodNotifyStreamOpened,
         eRpcMethodNotifyStreamClosed, eRpcMethodNotifyStreamStarted, eRpcMethodNotifyStreamStopped,
         eRpcMethodNotifyStreamPaused, eRpcMethodNotifyStreamResumed, eRpcMethodNotifyStreamMuted,
         eRpcMethodNotifyStreamUnmuted, eRpcMethodNotifyStreamLayoutChanged},
        &CommandChannel::handleModeratorStream);
    set({eRpcMethodForwardServerMessage}, &CommandChannel::handleForwardServerMessage);
    set({eRpcMethodVCAvailable}, &CommandChannel::handleVCAvailable);
    set({eRpcMethodVCUnavailable}, &CommandChannel::handleVCUnavailable);
    set({eRpcMethodNotifyChannelReset}, &CommandChannel::handleNotifyChannelReset);
}

int CommandChannel::startRequestTimer() {
    return mRequests.startTimer([this](const RequestTable::Request& request) { reportTimeout(request); });
}

void CommandChannel::stopRequestTimer() {
    mRequests.stopTimer();
}

void CommandChannel::reportTimeout(const RequestTable::Request& request) {
    logger().log(Logger::kLevelWarning, "CommandChannel %p: REQUEST TIMEOUT: %d %s", self(this), request.id,
                 request.method);
    Listener* listener = mListener;
    if (listener == nullptr) {
        return;
    }
    switch (rpcMethodFromName(request.method)) {
    case eRpcMethodLogIn: {
        LogInResultParams params;
        initLogInResultParams(&params);
        params.result = eErrorCodeTimeout;
        listener->onCommandChannelLogInResult(this, &params);
        break;
    }
    case eRpcMethodOpenStream: {
        OpenStreamResultParams params;
        initOpenStreamResultParams(&params);
        params.result = eErrorCodeTimeout;
        listener->onCommandChannelOpenStreamResult(this, request.id, &params);
        break;
    }
    case eRpcMethodStartStream: {
        StartStreamResultParams params;
        initStartStreamResultParams(&params);
        params.errorCode = eErrorCodeTimeout;
        listener->onCommandChannelStartStreamResult(this, request.id, &params);
        break;
    }
    default:
        listener->onCommandChannelRequestTimeout(this, request.id, request.method);
        break;
    }
}

void CommandChannel::fail(int error) {
    if (mTcpClient) {
        mTcpClient->preStop();
    }
    mListener->onCommandChannelError(this, error);
}

void CommandChannel::onTCPClientDataReceived(TCPClient*, uint8_t* data, int length, int* consumed) {
    const int result = mPacketHandler.parse(data, length);
    if (result < 0) {
        fail(result);
        *consumed = result;
        return;
    }
    *consumed = length;
}

void CommandChannel::onTCPClientReadTimeout(TCPClient*) {
    mListener->onCommandChannelReadTimeout(this);
}

void CommandChannel::onTCPClientError(TCPClient*, int error) {
    switch (error) {
    case eErrorCodeTimeout:
        logger().log(Logger::kLevelError, "CommandChannel %p: ERROR: TIMEOUT.", self(this));
        break;
    case eErrorCodeIO:
        logger().log(Logger::kLevelError, "CommandChannel %p: ERROR: IO.", self(this));
        break;
    case eErrorCodeEof:
        logger().log(Logger::kLevelError, "CommandChannel %p: ERROR: EOF.", self(this));
        break;
    default:
        logger().log(Logger::kLevelError, "CommandChannel %p: ERROR: %d.", self(this), error);
        break;
    }
    fail(error);
}

void CommandChannel::onPacketHandlerError(CommandPacketHandler*, int error) {
    logger().logCallback("PacketHandler::Listener::onPacketHandlerError() %p %d", self(this), error);
}

void CommandChannel::onPacketHandlerSendData(const uint8_t* data, int length, int* written) {
    // Runs inside send, under the channel mutex, so the client cannot go away meanwhile.
    *written = mTcpClient ? mTcpClient->send(data, length, kSendTimeoutMs) : eErrorCodeNotInitialized;
}

bool CommandChannel::runMethodHandler(JsonMessage* message, int method) {
    const MethodHandler handler = mHandlers[static_cast<size_t>(method)];
    if (handler == nullptr) {
        return false;
    }
    (this->*handler)(message, method);
    return true;
}

void CommandChannel::handleAnswer(JsonMessage* message, int id, const char* method) {
    switch (rpcMethodFromName(method)) {
    case eRpcMethodLogIn: {
        const auto params = readResult(message, initLogInResultParams, parseLogInResult, &LogInResultParams::result);
        mListener->onCommandChannelLogInResult(this, &params);
        break;
    }
    case eRpcMethodOpenStream: {
        const auto params =
            readResult(message, initOpenStreamResultParams, parseOpenStreamResult, &OpenStreamResultParams::result);
        mListener->onCommandChannelOpenStreamResult(this, id, &params);
        break;
    }
    case eRpcMethodStartStream: {
        const auto params = readResult(message, initStartStreamResultParams, parseStartStreamResult,
                                       &StartStreamResultParams::errorCode);
        mListener->onCommandChannelStartStreamResult(this, id, &params);
        break;
    }
    case eRpcMethodResumeStream: {
        const auto params = readResult(message, initResumeStreamResultParams, parseResumeStreamResult,
                                       &ResumeStreamResultParams::errorCode);
        mListener->onCommandChannelResumeStreamResult(this, id, &params);
        break;
    }
    case eRpcMethodUnmuteStream: {
        const auto params = readResult(message, initUnmuteStreamResultParams, parseUnmuteStreamResult,
                                       &UnmuteStreamResultParams::errorCode);
        mListener->onCommandChannelUnmuteStreamResult(this, id, static_cast<int>(params.streamId), params.errorCode);
        break;
    }
    default:
        mListener->onCommandChannelResponse(this, id, method, message);
        break;
    }
}

void CommandChannel::handleErrorAnswer(JsonMessage* message, int id, const char* method) {
    mListener->onCommandChannelErrorResponse(this, id, method, message->getErrorCode(), message->getErrorMessage());
}

void CommandChannel::logHandler(int method) {
    switch (method) {
    case eRpcMethodKeepAlive:
        logger().log(Logger::kLevelVerbose, "CommandChannel %p: methodHandlerKeepAlive()", self(this));
        break;
    case eRpcMethodForwardServerMessage:
        logger().log(Logger::kLevelInfo, "CommandChannel %p: ForwardServerMessage", self(this));
        break;
    case eRpcMethodNotifyChannelReset:
        logger().log(Logger::kLevelInfo, "CommandChannel %p: methodHandlerNotifyChannelReset", self(this));
        break;
    case eRpcMethodSetStreamLayoutPosition:
        // The handler's own name is spelt right, unlike the method's wire name.
        logger().log(Logger::kLevelInfo, "CommandChannel %p: methodHandlerSetStreamLayoutPosition()", self(this));
        break;
    default:
        logger().log(Logger::kLevelInfo, "CommandChannel %p: methodHandler%s()", self(this), rpcMethodName(method));
        break;
    }
}

template <typename Params, typename Parse, typename Report>
void CommandChannel::readRequired(JsonMessage* message, int method, void (*init)(Params*), Parse parse, Report report) {
    logHandler(method);
    Params params;
    init(&params);
    const int result = parse(message, &params);
    if (result != eErrorCodeSuccess) {
        fail(result);
        return;
    }
    report(params);
}

void CommandChannel::handleLogOnly(JsonMessage*, int method) {
    logHandler(method);
}

void CommandChannel::handleNotSupported(JsonMessage*, int method) {
    logHandler(method);
    // The receiver sends as many as it likes: through a limit, so that they never wipe the log.
    static LogRateLimit limit;
    logger().logLimited(limit, Logger::kLevelError, "CommandChannel %p: ****** NOT SUPPORT THIS METHOD - %s ******",
                        self(this), rpcMethodName(method));
}

void CommandChannel::handleSetCapabilities(JsonMessage* message, int method) {
    char opt[kCapabilitiesOptionCapacity];
    readRequired(
        message, method, initServerSetCapabilitiesParams,
        [&opt](const JsonMessage* received, ServerSetCapabilitiesParams* params) {
            return parseServerSetCapabilitiesNotification(received, params, opt, sizeof(opt));
        },
        [this, &opt](const ServerSetCapabilitiesParams& params) {
            mListener->onCommandChannelSetCapabilities(this, &params, opt);
        });
}

void CommandChannel::handleUpdateServerInformations(JsonMessage* message, int method) {
    readRequired(message, method, initUpdateServerInformationsParams, parseUpdateServerInformationsNotification,
                 [this](const UpdateServerInformationsParams& params) {
                     mListener->onCommandChannelUpdateServerInformations(this, &params);
                 });
}

void CommandChannel::handleSetPinCodeConfig(JsonMessage* message, int method) {
    readRequired(
        message, method, initSetPinCodeConfigParams, parseSetPinCodeConfigNotification,
        [this](const SetPinCodeConfigParams& params) { mListener->onCommandChannelSetPinCodeConfig(this, &params); });
}

void CommandChannel::handleKeepAlive(JsonMessage* message, int method) {
    readRequired(message, method, initServerKeepAliveParams, parseServerKeepAliveNotification,
                 [this](const ServerKeepAliveParams& params) { mListener->onCommandChannelKeepAlive(this, &params); });
}

void CommandChannel::handleStreamReady(JsonMessage* message, int method) {
    readRequired(message, method, initStreamReadyParams, parseStreamReadyNotification,
                 [this](const StreamReadyParams& params) {
                     mListener->onCommandChannelStreamReady(this, static_cast<int>(params.streamId));
                 });
}

void CommandChannel::handleStreamError(JsonMessage* message, int method) {
    readRequired(message, method, initStreamErrorParams, parseStreamErrorNotification,
                 [this](const StreamErrorParams& params) {
                     mListener->onCommandChannelStreamError(this, static_cast<int>(params.streamId), params.errorCode);
                 });
}

void CommandChannel::handleStreamLayoutChanged(JsonMessage* message, int method) {
    readRequired(message, method, initStreamLayoutChangedParams, parseStreamLayoutChangedNotification,
                 [this](const StreamLayoutChangedParams& params) {
                     mListener->onCommandChannelStreamLayoutChanged(this, &params);
                 });
}

void CommandChannel::handleLock(JsonMessage*, int method) {
    logHandler(method);
    if (method == eRpcMethodLock) {
        mListener->onCommandChannelLock(this);
    } else {
        mListener->onCommandChannelUnlock(this);
    }
}

void CommandChannel::handleSetRemoteViewEnable(JsonMessage* message, int method) {
    logHandler(method);
    mListener->onCommandChannelSetRemoteViewEnable(this, getBoolParams(message));
}

void CommandChannel::handleKickOut(JsonMessage* message, int method) {
    logHandler(method);
    mListener->onCommandChannelKickOut(this, getIntParams(message, kDefaultKickOutReason));
}

void CommandChannel::handleStreamRequest(JsonMessage* message, int method) {
    logHandler(method);
    uint32_t streamId = 0;
    if (parseStreamParams(message, &streamId) != eErrorCodeSuccess) {
        return;
    }
    const int id = static_cast<int>(streamId);
    switch (method) {
    case eRpcMethodReqMuteStream:
        mListener->onCommandChannelReqMuteStream(this, id);
        break;
    case eRpcMethodReqUnmuteStream:
        mListener->onCommandChannelReqUnmuteStream(this, id);
        break;
    case eRpcMethodReqStopStream:
        mListener->onCommandChannelReqStopStream(this, id);
        break;
    case eRpcMethodReqPauseStream:
        mListener->onCommandChannelReqPauseStream(this, id);
        break;
    case eRpcMethodReqResumeStream:
        mListener->onCommandChannelReqResumeStream(this, id);
        break;
    default:
        mListener->onCommandChannelReqKeyFrame(this, id);
        break;
    }
}

void CommandChannel::handleStreamPositionRequest(JsonMessage* message, int method) {
    logHandler(method);
    uint32_t streamId = 0;
    int32_t position = 0;
    if (parseStreamPositionParams(message, &streamId, &position) != eErrorCodeSuccess) {
        return;
    }
    if (method == eRpcMethodReqStartStream) {
        mListener->onCommandChannelReqStartStream(this, static_cast<int>(streamId), position);
    } else {
        mListener->onCommandChannelReqSetStreamLayoutPosition(this, static_cast<int>(streamId), position);
    }
}

void CommandChannel::handleNotifyRemoteViewCount(JsonMessage* message, int method) {
    logHandler(method);
    mListener->onCommandChannelNotifyRemoteViewCount(this, getIntParams(message, 0));
}

void CommandChannel::handleNotifyModeratorInformations(JsonMessage* message, int method) {
    logHandler(method);
    ModeratorInformations informations;
    if (parseModeratorInformations(message, &informations) != eErrorCodeSuccess) {
        return;
    }
    mListener->onCommandChannelNotifyModeratorInformations(this, &informations);
}

void CommandChannel::handleModeratorStream(JsonMessage* message, int method) {
    logHandler(method);
    ModeratorStream stream;
    if (parseModeratorStream(message, &stream) != eErrorCodeSuccess) {
        return;
    }
    using Report = void (Listener::*)(CommandChannel*, const ModeratorStream*);
    static constexpr Report kReports[] = {
        &Listener::onCommandChannelNotifyClientLogIn,         &Listener::onCommandChannelNotifyClientLogOut,
        &Listener::onCommandChannelNotifyStreamOpened,        &Listener::onCommandChannelNotifyStreamClosed,
        &Listener::onCommandChannelNotifyStreamStarted,       &Listener::onCommandChannelNotifyStreamStopped,
        &Listener::onCommandChannelNotifyStreamPaused,        &Listener::onCommandChannelNotifyStreamResumed,
        &Listener::onCommandChannelNotifyStreamMuted,         &Listener::onCommandChannelNotifyStreamUnmuted,
        &Listener::onCommandChannelNotifyStreamLayoutChanged,
    };
    (mListener->*kReports[method - eRpcMethodNotifyClientLogIn])(this, &stream);
}

void CommandChannel::handleForwardServerMessage(JsonMessage* message, int method) {
    logHandler(method);
    char text[kForwardMessageCapacity];
    if (parseForwardMessageNotification(message, text, sizeof(text)) != eErrorCodeSuccess) {
        return;
    }
    mListener->onCommandChannelForwardServerMessage(this, text);
}

void CommandChannel::handleVCAvailable(JsonMessage* message, int method) {
    logHandler(method);
    VCAvailableParams params{};
    if (parseVCAvailableNotification(message, &params) != eErrorCodeSuccess) {
        return;
    }
    mListener->onCommandChannelVCAvailable(this, &params);
}

void CommandChannel::handleVCUnavailable(JsonMessage*, int method) {
    logHandler(method);
    mListener->onCommandChannelVCUnavailable(this);
}

void CommandChannel::handleNotifyChannelReset(JsonMessage* message, int method) {
    logHandler(method);
    NotifyChannelResetParams params{};
    if (parseNotifyChannelResetNotification(message, &params) != eErrorCodeSuccess) {
        return;
    }
    mListener->onCommandChannelNotifyChannelReset(this, &params);
}

} // namespace PLX
