#include "source/server/CommandChannelService.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/SignalWait.h"
#include "source/server/TCPServer.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/RpcCodec.h"

#include <algorithm>
#include <cstring>
#include <openssl/ssl.h>
#include <system_error>

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

// The layout position FullScreen and AutoLayout stand for.
constexpr int kFullScreenPosition = 2;
constexpr int kAutoLayoutPosition = 1;
// ByeBye without an integer reason; ReqSetRemoteView and Req2KickOutAll without an integer value.
constexpr int32_t kDefaultByeByeReason = 0;
constexpr int32_t kDefaultRequestValue = 1;

int moderatorPosition(int32_t position) {
    return position >= CommandChannelService::kFirstPosition && position <= kRpcPositionMaximum
               ? position
               : CommandChannelService::kFirstPosition;
}

} // namespace

CommandChannelService::CommandChannelService() : ChannelService(eChannelTypeCommand) {
    registerMethodHandlers();
}

CommandChannelService::~CommandChannelService() {
    close();
    logger().log(Logger::kLevelInfo, "CommandChannelService %p: RELEASED.", self(this));
}

int CommandChannelService::open(uint32_t clientId, uint32_t streamId, TCPClientService* service, SSL* ssl,
                                TCPServer* server) {
    if (service == nullptr || ssl == nullptr || server == nullptr) {
        SSL_free(ssl);
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mServiceMutex);
    if (mConnection != nullptr) {
        SSL_free(ssl);
        return eErrorCodeBusy;
    }
    mConnection = service;
    mServer = server;
    const int appType = service->getHandshakeDataLength() != 0 ? service->getHandshakeData()[0] : 0;
    setIds(clientId, streamId, appType);
    int result = mPacketHandler.init(this, kBufferSize, nullptr);
    if (result == eErrorCodeSuccess) {
        result = startRequestTimer();
    }
    if (result == eErrorCodeSuccess) {
        try {
            mWatchdogThread.start([this] { runWatchdog(); });
        } catch (const std::system_error&) {
            result = eErrorCodeNoMem;
        }
    }
    if (result == eErrorCodeSuccess) {
        result = service->open(ssl);
    } else {
        SSL_free(ssl);
    }
    if (result != eErrorCodeSuccess) {
        // The watchdog must be gone before the connection is handed back.
        endWatchdog();
        mConnection = nullptr;
        mServer = nullptr;
        logger().log(Logger::kLevelError, "CommandChannelService %p: OPEN FAILED. (%d)", self(this), result);
        return result;
    }
    // The connection is used from here on: the watchdog may no longer touch it. Its thread is joined at close,
    // not here, where the join would hold up the session's start.
    disarmWatchdog();
    logger().log(Logger::kLevelInfo, "CommandChannelService %p: OPENED. (%p, %u)", self(this), self(service),
                 service->getId());
    return eErrorCodeSuccess;
}

void CommandChannelService::runWatchdog() {
    if (waitForSignal(mWatchdogCondition, kWatchdogMs)) {
        return;
    }
    // Under the lock, so that an accept that ended just as the time ran out is never cut off afterwards.
    std::lock_guard<std::mutex> lock(mWatchdogMutex);
    if (mWatchdogDisarmed) {
        return;
    }
    logger().log(Logger::kLevelError, "CommandChannelService %p: TLS ACCEPT TOOK TOO LONG.", self(this));
    // Only the socket is shut down: the accepting thread is still inside the TLS session and frees it itself.
    mConnection->abort();
}

void CommandChannelService::disarmWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mWatchdogMutex);
        mWatchdogDisarmed = true;
    }
    mWatchdogCondition.signal();
}

void CommandChannelService::endWatchdog() {
    disarmWatchdog();
    if (mWatchdogThread.joinable()) {
        mWatchdogThread.join();
    }
}

int CommandChannelService::start(Listener* listener) {
    if (listener == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener.load() != nullptr) {
        return eErrorCodeBusy;
    }
    if (mConnection == nullptr) {
        return eErrorCodeNotInitialized;
    }
    mListener = listener;
    const int result = mConnection->start(this, kBufferSize, nullptr);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "CommandChannelService %p: START FAILED. (%d)", self(this), result);
        mListener = nullptr;
        return result;
    }
    logger().log(Logger::kLevelInfo, "CommandChannelService %p: STARTED.", self(this));
    return eErrorCodeSuccess;
}

void CommandChannelService::preStop() {
    if (mConnection != nullptr) {
        mConnection->preStop();
    }
    logger().log(Logger::kLevelInfo, "CommandChannelService %p: PRE-STOPPED.", self(this));
}

void CommandChannelService::stop() {
    if (mConnection != nullptr) {
        mConnection->stop();
    }
    mListener = nullptr;
    // Waits for a time-out report that read the listener before it was cleared.
    std::lock_guard<std::mutex> report(mReportMutex);
    logger().log(Logger::kLevelInfo, "CommandChannelService %p: STOPPED.", self(this));
}

void CommandChannelService::close() {
    endWatchdog();
    stop();
    // A sender blocked in a write of another thread gives up at once instead of holding the mutex.
    if (mConnection != nullptr) {
        mConnection->abort();
    }
    std::lock_guard<std::mutex> lock(mServiceMutex);
    if (mServer != nullptr && mConnection != nullptr) {
        mServer->recycleClientService(mConnection->getId());
    }
    mServer = nullptr;
    mConnection = nullptr;
    stopRequestTimer();
    mPacketHandler.release();
    logger().log(Logger::kLevelInfo, "CommandChannelService %p: CLOSED.", self(this));
}

int CommandChannelService::send(const char* json) {
    if (json == nullptr) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mServiceMutex);
    if (mConnection == nullptr) {
        return eErrorCodeNotInitialized;
    }
    // strnlen stops one past the framing's limit: a longer text is refused whole, never cut.
    const size_t length = strnlen(json, CommandPacketHandler::kMaxJsonLength + 1);
    return mPacketHandler.send(json, static_cast<int>(length), nullptr, 0);
}

int CommandChannelService::addRequest(const char* method) {
    return mRequests.add(method);
}

const char* CommandChannelService::removeRequest(int id) {
    return mRequests.remove(id);
}

int CommandChannelService::getLocalAddress(char* text, int size, uint16_t* port) {
    return mConnection != nullptr ? mConnection->getLocalAddress(text, size, port) : eErrorCodeFault;
}

int CommandChannelService::getPeerAddress(char* text, int size, uint16_t* port) {
    return mConnection != nullptr ? mConnection->getPeerAddress(text, size, port) : eErrorCodeFault;
}

void CommandChannelService::registerMethodHandlers() {
    mHandlers.fill(nullptr);
    auto set = [this](std::initializer_list<int> methods, MethodHandler handler) {
        for (int method : methods) {
            mHandlers[static_cast<size_t>(method)] = handler;
        }
    };
    set({eRpcMethodNop, eRpcMethodReqKeyFrame}, &CommandChannelService::handleLogOnly);
    set({eRpcMethodSetCapabilities}, &CommandChannelService::handleSetCapabilities);
    set({eRpcMethodUpdateClientInformations}, &CommandChannelService::handleUpdateClientInformations);
    set({eRpcMethodUpdateServerInformations, eRpcMethodSetPinCodeConfig, eRpcMethodStreamReady, eRpcMethodStreamError,
         eRpcMethodStreamLayoutChanged, eRpcMethodLock, eRpcMethodUnlock, eRpcMethodSetRemoteViewEnable,
         eRpcMethodKickOut, eRpcMethodReqMuteStream, eRpcMethodReqUnmuteStream, eRpcMethodReqStartStream,
         eRpcMethodReqStopStream, eRpcMethodReqPauseStream, eRpcMethodReqResumeStream,
         eRpcMethodReqSetStreamLayoutPosition},
        &CommandChannelService::handleNotSupported);
    set({eRpcMethodLogIn}, &CommandChannelService::handleLogIn);
    set({eRpcMethodLogOut}, &CommandChannelService::handleLogOut);
    set({eRpcMethodByeBye}, &CommandChannelService::handleByeBye);
    set({eRpcMethodKeepAlive}, &CommandChannelService::handleKeepAlive);
    set({eRpcMethodOpenStream}, &CommandChannelService::handleOpenStream);
    set({eRpcMethodSetStreamName}, &CommandChannelService::handleSetStreamName);
    set({eRpcMethodCloseStream}, &CommandChannelService::handleCloseStream);
    set({eRpcMethodStartStream}, &CommandChannelService::handleStartStream);
    set({eRpcMethodStopStream, eRpcMethodPauseStream, eRpcMethodMuteStream}, &CommandChannelService::handleStreamOnly);
    set({eRpcMethodResumeStream}, &CommandChannelService::handleResumeStream);
    set({eRpcMethodUnmuteStream}, &CommandChannelService::handleUnmuteStream);
    set({eRpcMethodFullScreen, eRpcMethodAutoLayout, eRpcMethodSetStreamLayoutPosition},
        &CommandChannelService::handleLayoutPosition);
    set({eRpcMethodForwardMessage}, &CommandChannelService::handleForwardMessage);
    set({eRpcMethodRefreshModeratorInformations}, &CommandChannelService::handleRefreshModeratorInformations);
    set({eRpcMethodReqSetRemoteView}, &CommandChannelService::handleReqSetRemoteView);
    set({eRpcMethodReqSwapStreamLayoutPosition}, &CommandChannelService::handleReqSwapStreamLayoutPosition);
    set({eRpcMethodReq2KickOut}, &CommandChannelService::handleReq2KickOut);
    set({eRpcMethodReq2StartStream}, &CommandChannelService::handleReq2StreamPosition);
    set({eRpcMethodReq2StopStream, eRpcMethodReq2PauseStream, eRpcMethodReq2ResumeStream},
        &CommandChannelService::handleReq2Stream);
    set({eRpcMethodReq2MuteStream, eRpcMethodReq2UnmuteStream}, &CommandChannelService::handleReq2ClientStream);
    set({eRpcMethodReq2SetStreamLayoutPosition}, &CommandChannelService::handleReq2ClientStreamPosition);
    set({eRpcMethodReq2KickOutAll}, &CommandChannelService::handleReq2KickOutAll);
    set({eRpcMethodReq2StopAll, eRpcMethodReq2MuteAll, eRpcMethodReq2UnmuteAll}, &CommandChannelService::handleReq2All);
}

int CommandChannelService::startRequestTimer() {
    return mRequests.startTimer([this](const RequestTable::Request& request) { reportTimeout(request); });
}

void CommandChannelService::stopRequestTimer() {
    mRequests.stopTimer();
}

void CommandChannelService::reportTimeout(const RequestTable::Request& request) {
    logger().log(Logger::kLevelWarning, "CommandChannelService %p: REQUEST TIMEOUT: %d %s", self(this), request.id,
                 request.method);
    if (rpcMethodFromName(request.method) == eRpcMethodNop) {
        return;
    }
    std::lock_guard<std::mutex> report(mReportMutex);
    Listener* listener = mListener.load();
    if (listener != nullptr) {
        listener->onCommandChannelServiceRequestTimeout(this, request.id, request.method);
    }
}

void CommandChannelService::fail(int error) {
    if (mConnection != nullptr) {
        mConnection->preStop();
    }
    Listener* listener = mListener.load();
    if (listener != nullptr) {
        listener->onCommandChannelServiceError(this, error);
    }
}

void CommandChannelService::onTCPClientServiceDataReceived(TCPClientService*, uint8_t* data, int length,
                                                           int* consumed) {
    int taken = 0;
    while (taken < length) {
        const int result = mPacketHandler.parse(data + taken, length - taken);
        if (result <= 0) {
            fail(result);
            *consumed = result;
            return;
        }
        taken += result;
    }
    *consumed = length;
}

void CommandChannelService::onTCPClientServiceReadTimeout(TCPClientService*) {
    Listener* listener = mListener.load();
    if (listener != nullptr) {
        listener->onCommandChannelServiceReadTimeout(this);
    }
}

void CommandChannelService::onTCPClientServiceError(TCPClientService*, int error) {
    logConnectionError("CommandChannelService", error);
    fail(error);
}

void CommandChannelService::onPacketHandlerError(CommandPacketHandler*, int error) {
    logger().logCallback("PacketHandler::Listener::onPacketHandlerError() %p %d", self(this), error);
    fail(error);
}

void CommandChannelService::onPacketHandlerSendData(const uint8_t* data, int length, int* written) {
    // Runs inside send, under the service mutex, so the connection cannot go away meanwhile.
    *written = mConnection != nullptr ? mConnection->send(data, length, kSendTimeoutMs) : eErrorCodeNotInitialized;
}

bool CommandChannelService::runMethodHandler(JsonMessage* message, int method) {
    const MethodHandler handler = mHandlers[static_cast<size_t>(method)];
    if (handler == nullptr) {
        return false;
    }
    (this->*handler)(message, method);
    return true;
}

void CommandChannelService::handleAnswer(JsonMessage* message, int id, const char* method) {
    Listener* listener = mListener.load();
    if (rpcMethodFromName(method) != eRpcMethodNop && listener != nullptr) {
        listener->onCommandChannelServiceResponse(this, id, method, message);
    }
}

void CommandChannelService::handleErrorAnswer(JsonMessage* message, int id, const char* method) {
    Listener* listener = mListener.load();
    if (listener == nullptr) {
        return;
    }
    listener->onCommandChannelServiceErrorResponse(this, id, method, message->getErrorCode(),
                                                   message->getErrorMessage());
}

void CommandChannelService::logHandler(int method) {
    switch (method) {
    case eRpcMethodKeepAlive:
        logger().log(Logger::kLevelVerbose, "CommandChannelService %p: methodHandlerKeepAlive()", self(this));
        break;
    case eRpcMethodSetStreamLayoutPosition:
        // The handler's own name is spelt right, unlike the method's wire name.
        logger().log(Logger::kLevelInfo, "CommandChannelService %p: methodHandlerSetStreamLayoutPosition()",
                     self(this));
        break;
    default:
        logger().log(Logger::kLevelInfo, "CommandChannelService %p: methodHandler%s()", self(this),
                     rpcMethodName(method));
        break;
    }
}

template <typename Params, typename Report>
void CommandChannelService::readSession(JsonMessage* message, int method, int (*parse)(const JsonMessage*, Params*),
                                        Report report) {
    logHandler(method);
    Params params{};
    const int result = parse(message, &params);
    if (result != eErrorCodeSuccess) {
        fail(result);
        return;
    }
    if (Listener* listener = mListener.load()) {
        report(listener, params);
    }
}

template <typename Params, typename Report>
void CommandChannelService::readStream(JsonMessage* message, int method, int (*parse)(const JsonMessage*, Params*),
                                       Report report) {
    logHandler(method);
    Params params{};
    const int result = parse(message, &params);
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelWarning, "CommandChannelService %p: IGNORE RPC %s. (%d).", self(this),
                     rpcMethodName(method), result);
        return;
    }
    if (Listener* listener = mListener.load()) {
        report(listener, params);
    }
}

void CommandChannelService::handleLogOnly(JsonMessage*, int method) {
    logHandler(method);
}

void CommandChannelService::handleNotSupported(JsonMessage*, int method) {
    logHandler(method);
    logger().log(Logger::kLevelError, "CommandChannelService %p: ****** NOT SUPPORT THIS METHOD - %s ******",
                 self(this), rpcMethodName(method));
}

void CommandChannelService::handleSetCapabilities(JsonMessage* message, int method) {
    readSession(message, method, parseSetCapabilitiesNotification,
                [this](Listener* listener, const SetCapabilitiesParams& params) {
                    listener->onCommandChannelServiceSetCapabilities(this, &params);
                });
}

void CommandChannelService::handleUpdateClientInformations(JsonMessage* message, int method) {
    readSession(message, method, parseUpdateClientInformationsNotification,
                [this](Listener* listener, const UpdateClientInformationsParams& read) {
                    UpdateClientInformationsParams params = read;
                    // The message carries no address: the receiver adds the connection's own.
                    getPeerAddress(params.peerAddress, sizeof(params.peerAddress), &params.peerPort);
                    listener->onCommandChannelServiceUpdateClientInformations(this, &params);
                });
}

void CommandChannelService::handleLogIn(JsonMessage* message, int method) {
    if (message->getType() != JsonMessage::eTypeRequest) {
        logHandler(method);
        fail(eErrorCodeSuccess);
        return;
    }
    readSession(message, method, parseLogInRequest, [this, message](Listener* listener, const LogInParams& params) {
        listener->onCommandChannelServiceLogIn(this, message->getId(), &params);
    });
}

void CommandChannelService::handleLogOut(JsonMessage* message, int method) {
    readSession(message, method, parseLogOutNotification, [this](Listener* listener, const LogOutParams& params) {
        listener->onCommandChannelServiceLogOut(this, &params);
    });
}

void CommandChannelService::handleByeBye(JsonMessage* message, int method) {
    logHandler(method);
    if (Listener* listener = mListener.load()) {
        listener->onCommandChannelServiceByeBye(this, getIntParams(message, kDefaultByeByeReason));
    }
}

void CommandChannelService::handleKeepAlive(JsonMessage* message, int method) {
    readStream(message, method, parseKeepAliveNotification, [this](Listener* listener, const KeepAliveParams& params) {
        listener->onCommandChannelServiceKeepAlive(this, &params);
    });
}

void CommandChannelService::handleOpenStream(JsonMessage* message, int method) {
    readStream(message, method, parseOpenStreamRequest,
               [this, message](Listener* listener, const OpenStreamParams& params) {
                   listener->onCommandChannelServiceOpenStream(this, message->getId(), &params);
               });
}

void CommandChannelService::handleSetStreamName(JsonMessage* message, int method) {
    readStream(message, method, parseSetStreamNameNotification,
               [this](Listener* listener, const SetStreamNameParams& params) {
                   listener->onCommandChannelServiceSetStreamName(this, params.streamId, params.name);
               });
}

void CommandChannelService::handleCloseStream(JsonMessage* message, int method) {
    readStream(message, method, parseCloseStreamNotification,
               [this](Listener* listener, const CloseStreamParams& params) {
                   listener->onCommandChannelServiceCloseStream(this, params.streamId, params.reason);
               });
}

void CommandChannelService::handleStartStream(JsonMessage* message, int method) {
    readStream(
        message, method, parseStartStreamRequest, [this, message](Listener* listener, const StartStreamParams& params) {
            listener->onCommandChannelServiceStartStream(this, message->getId(), params.streamId, params.position);
        });
}

void CommandChannelService::handleStreamOnly(JsonMessage* message, int method) {
    switch (method) {
    case eRpcMethodStopStream:
        readStream(message, method, parseStopStreamNotification,
                   [this](Listener* listener, const StopStreamParams& params) {
                       listener->onCommandChannelServiceStopStream(this, params.streamId);
                   });
        break;
    case eRpcMethodPauseStream:
        readStream(message, method, parsePauseStreamNotification,
                   [this](Listener* listener, const PauseStreamParams& params) {
                       listener->onCommandChannelServicePauseStream(this, params.streamId);
                   });
        break;
    default:
        readStream(message, method, parseMuteStreamNotification,
                   [this](Listener* listener, const MuteStreamParams& params) {
                       listener->onCommandChannelServiceMuteStream(this, params.streamId);
                   });
        break;
    }
}

void CommandChannelService::handleResumeStream(JsonMessage* message, int method) {
    readStream(message, method, parseResumeStreamRequest,
               [this, message](Listener* listener, const ResumeStreamParams& params) {
                   listener->onCommandChannelServiceResumeStream(this, message->getId(), params.streamId,
                                                                 params.position);
               });
}

void CommandChannelService::handleUnmuteStream(JsonMessage* message, int method) {
    readStream(message, method, parseUnmuteStreamRequest,
               [this, message](Listener* listener, const UnmuteStreamParams& params) {
                   listener->onCommandChannelServiceUnmuteStream(this, message->getId(), params.streamId);
               });
}

void CommandChannelService::handleLayoutPosition(JsonMessage* message, int method) {
    switch (method) {
    case eRpcMethodFullScreen:
        readStream(
            message, method, parseFullScreenNotification, [this](Listener* listener, const FullScreenParams& params) {
                listener->onCommandChannelServiceSetStreamLayoutPosition(this, params.streamId, kFullScreenPosition);
            });
        break;
    case eRpcMethodAutoLayout:
        readStream(
            message, method, parseAutoLayoutNotification, [this](Listener* listener, const AutoLayoutParams& params) {
                listener->onCommandChannelServiceSetStreamLayoutPosition(this, params.streamId, kAutoLayoutPosition);
            });
        break;
    default:
        readStream(message, method, parseSetStreamLayoutPositionNotification,
                   [this](Listener* listener, const SetStreamLayoutPositionParams& params) {
                       listener->onCommandChannelServiceSetStreamLayoutPosition(this, params.streamId, params.position);
                   });
        break;
    }
}

void CommandChannelService::handleForwardMessage(JsonMessage* message, int method) {
    logHandler(method);
    char text[kForwardMessageCapacity];
    const int result = parseForwardMessageNotification(message, text, sizeof(text));
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelWarning, "CommandChannelService %p: IGNORE RPC %s. (%d).", self(this),
                     rpcMethodName(method), result);
        return;
    }
    if (Listener* listener = mListener.load()) {
        listener->onCommandChannelServiceForwardMessage(this, text);
    }
}

void CommandChannelService::handleRefreshModeratorInformations(JsonMessage*, int) {
    if (Listener* listener = mListener.load()) {
        listener->onCommandChannelServiceRefreshModeratorInformations(this);
    }
}

void CommandChannelService::handleReqSetRemoteView(JsonMessage* message, int method) {
    logHandler(method);
    if (Listener* listener = mListener.load()) {
        listener->onCommandChannelServiceReqSetRemoteView(this, getIntParams(message, kDefaultRequestValue));
    }
}

void CommandChannelService::handleReqSwapStreamLayoutPosition(JsonMessage* message, int method) {
    logHandler(method);
    ReqSwapStreamLayoutPositionParams params{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    Listener* listener = mListener.load();
    if (parseReqSwapStreamLayoutPositionNotification(message, &params) == eErrorCodeSuccess && listener != nullptr) {
        listener->onCommandChannelServiceReqSwapStreamLayoutPosition(this, params.fromClientId, params.fromStreamId,
                                                                     params.toClientId, params.toStreamId);
    }
}

void CommandChannelService::handleReq2KickOut(JsonMessage* message, int method) {
    logHandler(method);
    Req2KickOutParams params{UINT32_MAX, 0};
    Listener* listener = mListener.load();
    if (parseReq2KickOutNotification(message, &params) == eErrorCodeSuccess && listener != nullptr) {
        listener->onCommandChannelServiceReq2KickOut(this, params.clientId, params.reason);
    }
}

void CommandChannelService::handleReq2Stream(JsonMessage* message, int method) {
    logHandler(method);
    uint32_t streamId = UINT32_MAX;
    Listener* listener = mListener.load();
    if (parseStreamParams(message, &streamId) != eErrorCodeSuccess || listener == nullptr) {
        return;
    }
    switch (method) {
    case eRpcMethodReq2StopStream:
        listener->onCommandChannelServiceReq2StopStream(this, streamId);
        break;
    case eRpcMethodReq2PauseStream:
        listener->onCommandChannelServiceReq2PauseStream(this, streamId);
        break;
    default:
        listener->onCommandChannelServiceReq2ResumeStream(this, streamId);
        break;
    }
}

void CommandChannelService::handleReq2StreamPosition(JsonMessage* message, int method) {
    logHandler(method);
    uint32_t streamId = UINT32_MAX;
    int32_t position = 0;
    Listener* listener = mListener.load();
    if (parseStreamPositionParams(message, &streamId, &position) == eErrorCodeSuccess && listener != nullptr) {
        listener->onCommandChannelServiceReq2StartStream(this, streamId, moderatorPosition(position));
    }
}

void CommandChannelService::handleReq2ClientStream(JsonMessage* message, int method) {
    logHandler(method);
    uint32_t clientId = UINT32_MAX;
    uint32_t streamId = UINT32_MAX;
    Listener* listener = mListener.load();
    if (parseClientStreamParams(message, &clientId, &streamId) != eErrorCodeSuccess || listener == nullptr) {
        return;
    }
    if (method == eRpcMethodReq2MuteStream) {
        listener->onCommandChannelServiceReq2MuteStream(this, clientId, streamId);
    } else {
        listener->onCommandChannelServiceReq2UnmuteStream(this, clientId, streamId);
    }
}

void CommandChannelService::handleReq2ClientStreamPosition(JsonMessage* message, int method) {
    logHandler(method);
    uint32_t clientId = UINT32_MAX;
    uint32_t streamId = UINT32_MAX;
    int32_t position = 0;
    Listener* listener = mListener.load();
    if (parseClientStreamPositionParams(message, &clientId, &streamId, &position) == eErrorCodeSuccess &&
        listener != nullptr) {
        listener->onCommandChannelServiceReq2SetStreamLayoutPosition(this, clientId, streamId,
                                                                     moderatorPosition(position));
    }
}

void CommandChannelService::handleReq2KickOutAll(JsonMessage* message, int method) {
    logHandler(method);
    if (Listener* listener = mListener.load()) {
        listener->onCommandChannelServiceReq2KickOutAll(this, getIntParams(message, kDefaultRequestValue));
    }
}

void CommandChannelService::handleReq2All(JsonMessage*, int method) {
    logHandler(method);
    Listener* listener = mListener.load();
    if (listener == nullptr) {
        return;
    }
    switch (method) {
    case eRpcMethodReq2StopAll:
        listener->onCommandChannelServiceReq2StopAll(this);
        break;
    case eRpcMethodReq2MuteAll:
        listener->onCommandChannelServiceReq2MuteAll(this);
        break;
    default:
        listener->onCommandChannelServiceReq2UnmuteAll(this);
        break;
    }
}

} // namespace PLX
