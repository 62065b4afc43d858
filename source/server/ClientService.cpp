// The client service's life, its worker and event table, the helpers its handlers share, and the command channel's
// calls, each of which only posts.

#include "source/server/ClientService.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/ClientServiceEvent.h"
#include "source/server/StreamService.h"
#include "source/transport/RpcMethod.h"

#include <cstring>

namespace PLX {

const EventTable<ClientService, ClientService::Event, ClientService::kEventCount> ClientService::kEvents(
    &ClientService::handleNothing,
    {
        {eClientServiceEventRequestTimeout, &ClientService::handleRequestTimeout},
        {eClientServiceEventErrorResponse, &ClientService::handleResponse},
        {eClientServiceEventResponse, &ClientService::handleResponse},
        {eClientServiceEventReadTimeout, &ClientService::handleReadTimeout},
        {eClientServiceEventChannelError, &ClientService::handleChannelError},
        {eClientServiceEventSetCapabilities, &ClientService::handleSetCapabilities},
        {eClientServiceEventUpdateClientInformations, &ClientService::handleUpdateClientInformations},
        {eClientServiceEventLogIn, &ClientService::handleLogIn},
        {eClientServiceEventLogOut, &ClientService::handleLogOut},
        {eClientServiceEventByeBye, &ClientService::handleByeBye},
        {eClientServiceEventServerInformationsChanged, &ClientService::handleServerInformationsChanged},
        {eClientServiceEventKeepAlive, &ClientService::handleKeepAlive},
        {eClientServiceEventOpenStream, &ClientService::handleOpenStream},
        {eClientServiceEventSetStreamName, &ClientService::handleSetStreamName},
        {eClientServiceEventAddReadyStream, &ClientService::handleAddReadyStream},
        {eClientServiceEventLogOutStream, &ClientService::handleLogOutStream},
        {eClientServiceEventCloseStream, &ClientService::handleCloseStream},
        {eClientServiceEventStartStream, &ClientService::handleStartStream},
        {eClientServiceEventStopStream, &ClientService::handleStreamCommand},
        {eClientServiceEventPauseStream, &ClientService::handleStreamCommand},
        {eClientServiceEventResumeStream, &ClientService::handleResumeStream},
        {eClientServiceEventMuteStream, &ClientService::handleStreamCommand},
        {eClientServiceEventUnmuteStream, &ClientService::handleUnmuteStream},
        {eClientServiceEventLock, &ClientService::handleBareRequest, eRpcMethodLock},
        {eClientServiceEventUnlock, &ClientService::handleBareRequest, eRpcMethodUnlock},
        {eClientServiceEventSetRemoteViewEnable, &ClientService::handleSetRemoteViewEnable},
        {eClientServiceEventKickOut, &ClientService::handleKickOut},
        {eClientServiceEventReqMuteStream, &ClientService::handleStreamRequest, eRpcMethodReqMuteStream},
        {eClientServiceEventReqUnmuteStream, &ClientService::handleStreamRequest, eRpcMethodReqUnmuteStream},
        {eClientServiceEventReqStartStream, &ClientService::handleReqStartStream, eRpcMethodReqStartStream},
        {eClientServiceEventReqStopStream, &ClientService::handleStreamRequest, eRpcMethodReqStopStream},
        {eClientServiceEventReqPauseStream, &ClientService::handleStreamRequest, eRpcMethodReqPauseStream},
        {eClientServiceEventReqResumeStream, &ClientService::handleStreamRequest, eRpcMethodReqResumeStream},
        {eClientServiceEventReqKeyFrame, &ClientService::handleStreamRequest, eRpcMethodReqKeyFrame},
        {eClientServiceEventReqSetStreamLayoutPosition, &ClientService::handleReqSetStreamLayoutPosition,
         eRpcMethodReqSetStreamLayoutPosition},
        {eClientServiceEventSetStreamLayoutPosition, &ClientService::handleSetStreamLayoutPosition},
        {eClientServiceEventStreamLayoutChanged, &ClientService::handleStreamLayoutChanged},
        {eClientServiceEventForwardMessage, &ClientService::handleForwardMessage},
        {eClientServiceEventForwardServerMessage, &ClientService::handleForwardServerMessage},
        {eClientServiceEventSendImage, &ClientService::handleSendImage},
        {eClientServiceEventNotifyRemoteViewCount, &ClientService::handleNotifyRemoteViewCount,
         eRpcMethodNotifyRemoteViewCount},
        // The answer to the moderator's refresh is the informations notice with the stream list.
        {eClientServiceEventRefreshModeratorInformations, &ClientService::handleModeratorNotice,
         eRpcMethodNotifyModeratorInformations},
        {eClientServiceEventNotifyClientLogIn, &ClientService::handleModeratorNotice, eRpcMethodNotifyClientLogIn},
        {eClientServiceEventNotifyClientLogOut, &ClientService::handleModeratorNotice, eRpcMethodNotifyClientLogOut},
        {eClientServiceEventNotifyStreamOpened, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamOpened},
        {eClientServiceEventNotifyStreamClosed, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamClosed},
        {eClientServiceEventNotifyStreamStarted, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamStarted},
        {eClientServiceEventNotifyStreamStopped, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamStopped},
        {eClientServiceEventNotifyStreamPaused, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamPaused},
        {eClientServiceEventNotifyStreamResumed, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamResumed},
        {eClientServiceEventNotifyStreamMuted, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamMuted},
        {eClientServiceEventNotifyStreamUnmuted, &ClientService::handleModeratorNotice, eRpcMethodNotifyStreamUnmuted},
        {eClientServiceEventNotifyStreamLayoutChanged, &ClientService::handleModeratorNotice,
         eRpcMethodNotifyStreamLayoutChanged},
        {eClientServiceEventReqSetRemoteView, &ClientService::handleModeratorRequest, eRpcMethodReqSetRemoteView},
        {eClientServiceEventReqSwapStreamLayoutPosition, &ClientService::handleModeratorRequest,
         eRpcMethodReqSwapStreamLayoutPosition},
        {eClientServiceEventReq2KickOut, &ClientService::handleModeratorRequest, eRpcMethodReq2KickOut},
        {eClientServiceEventReq2StartStream, &ClientService::handleModeratorRequest, eRpcMethodReq2StartStream},
        {eClientServiceEventReq2StopStream, &ClientService::handleModeratorRequest, eRpcMethodReq2StopStream},
        {eClientServiceEventReq2PauseStream, &ClientService::handleModeratorRequest, eRpcMethodReq2PauseStream},
        {eClientServiceEventReq2ResumeStream, &ClientService::handleModeratorRequest, eRpcMethodReq2ResumeStream},
        {eClientServiceEventReq2MuteStream, &ClientService::handleModeratorRequest, eRpcMethodReq2MuteStream},
        {eClientServiceEventReq2UnmuteStream, &ClientService::handleModeratorRequest, eRpcMethodReq2UnmuteStream},
        {eClientServiceEventReq2SetStreamLayoutPosition, &ClientService::handleModeratorRequest,
         eRpcMethodReq2SetStreamLayoutPosition},
        {eClientServiceEventReq2KickOutAll, &ClientService::handleModeratorRequest, eRpcMethodReq2KickOutAll},
        {eClientServiceEventReq2StopAll, &ClientService::handleModeratorRequest, eRpcMethodReq2StopAll},
        {eClientServiceEventReq2MuteAll, &ClientService::handleModeratorRequest, eRpcMethodReq2MuteAll},
        {eClientServiceEventReq2UnmuteAll, &ClientService::handleModeratorRequest, eRpcMethodReq2UnmuteAll},
        {eClientServiceEventVCAvailable, &ClientService::handleVCAvailable},
        {eClientServiceEventVCUnavailable, &ClientService::handleVCUnavailable},
        {eClientServiceEventChannelReset, &ClientService::handleChannelReset},
    });

ClientService::ClientService() {
    mServerCapabilities.version = kVersion;
}

ClientService::~ClientService() {
    close();
    logger().log(Logger::kLevelInfo, "ClientService #%u: RELEASED", mClientId.load());
}

LogInParams ClientService::getLogInParams() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mLogIn;
}

std::string ClientService::getName() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return std::string(mLogIn.username, strnlen(mLogIn.username, sizeof(mLogIn.username)));
}

SetCapabilitiesParams ClientService::getClientCapabilities() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mClientCapabilities;
}

UpdateClientInformationsParams ClientService::getClientInformations() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mClientInformations;
}

ServerSetCapabilitiesParams ClientService::getServerCapabilities() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mServerCapabilities;
}

UpdateServerInformationsParams ClientService::getServerInformations() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mServerInformations;
}

std::string ClientService::getPeerAddress() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return std::string(mClientInformations.peerAddress,
                       strnlen(mClientInformations.peerAddress, sizeof(mClientInformations.peerAddress)));
}

int ClientService::open(uint32_t clientId, std::unique_ptr<CommandChannelService> channel, Listener* listener,
                        Delegate* delegate, HIDDataListener* hidListener, MediaDataListener* mediaListener) {
    if (clientId == kNoId || !channel || listener == nullptr || delegate == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener.load() != nullptr) {
        return eErrorCodeBusy;
    }
    CommandChannelService* command = channel.get();
    mClientId = clientId;
    mCommandChannel = std::move(channel);
    mListener = listener;
    mDelegate = delegate;
    {
        std::lock_guard<std::mutex> lock(mHIDListenerMutex);
        mHIDListener = hidListener;
    }
    {
        std::lock_guard<std::mutex> lock(mMediaListenerMutex);
        mMediaListener = mediaListener;
    }
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        mClientCapabilities = SetCapabilitiesParams{};
        mClientInformations = UpdateClientInformationsParams{};
        mServerCapabilities = ServerSetCapabilitiesParams{};
        mServerCapabilities.version = kVersion;
        mServerInformations = UpdateServerInformationsParams{};
        mLogIn = LogInParams{};
        std::memset(mSessionKey, 0, sizeof(mSessionKey));
        command->getLocalAddress(mServerInformations.localAddress, sizeof(mServerInformations.localAddress),
                                 &mServerInformations.localPort);
        command->getPeerAddress(mClientInformations.peerAddress, sizeof(mClientInformations.peerAddress),
                                &mClientInformations.peerPort);
    }
    mPinCodeConfig = SetPinCodeConfigParams{};
    mPinCodeConfig.pinCodeType = kPinCodeTypeNone;
    mLogInNonce = 0;
    mLogInTime = 0;
    mKeepAlive = KeepAliveParams{};
    mServerKeepAlive = ServerKeepAliveParams{};
    mState = eStateLoggedOut;
    mLastKeepAliveTime = uptimeMs();
    int result = start();
    if (result == eErrorCodeSuccess) {
        result = command->start(this);
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "ClientService #%u: OPEN FAILED. CMD=%p (%d)", clientId,
                     static_cast<const void*>(command), result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "ClientService #%u: OPENED. CMD=%p", clientId, static_cast<const void*>(command));
    return eErrorCodeSuccess;
}

void ClientService::preClose() {
    if (mCommandChannel) {
        mCommandChannel->preStop();
    }
    logger().log(Logger::kLevelInfo, "ClientService #%u: PRE-CLOSED", mClientId.load());
}

void ClientService::close() {
    stop();
    closeHIDChannel();
    closeMediaChannel();
    closeAllStreams();
    if (mCommandChannel) {
        mCommandChannel->close();
        mCommandChannel.reset();
    }
    mState = eStateClosed;
    if (mListener.exchange(nullptr) != nullptr) {
        logger().log(Logger::kLevelInfo, "ClientService #%u: CLOSED", mClientId.load());
    }
    mDelegate = nullptr;
}

int ClientService::start() {
    return mLoop.start([this](Event& event) { dispatchEvent(event); }, [this](uint32_t) { onTick(); });
}

void ClientService::stop() {
    mLoop.stop();
}

void ClientService::onTick() {
    answerHeldLogIn();
}

int ClientService::postEvent(EventPointer& event) {
    return mLoop.post(event);
}

int ClientService::post(uint32_t type) {
    return post(type, [](Event&) {});
}

template <typename Fill> void ClientService::postFromChannel(uint32_t type, bool quiet, Fill fill) {
    if (post(type, fill) != eErrorCodeSuccess && !quiet) {
        logger().log(Logger::kLevelError, "ClientService #%u: ****** COULD NOT POST EVENT. ******", mClientId.load());
    }
}

void ClientService::dispatchEvent(Event& event) {
    kEvents.dispatch(*this, event);
}

void ClientService::handleNothing(Event&) {}

int ClientService::sendMessage(const char* text, int length) {
    int result = length;
    if (length > 0) {
        result = mCommandChannel ? mCommandChannel->send(text) : eErrorCodeNotInitialized;
    }
    if (result < 0) {
        logger().log(Logger::kLevelError, "ClientService #%u: Send RPC command failed. (%d)", mClientId.load(), result);
        sessionFailed(result);
        return result;
    }
    return eErrorCodeSuccess;
}

void ClientService::sessionFailed(int code) {
    if (Listener* listener = mListener.load()) {
        listener->onClientServiceClosed(this, code);
    }
}

const char* ClientService::stateWord(int32_t state) {
    return state == eStateClosed ? "closed" : "logged out";
}

bool ClientService::expectState(int32_t wanted, const char* closedLine, const char* otherLine, int otherLevel) {
    const int32_t state = mState.load();
    if (state == wanted) {
        return true;
    }
    if (state == eStateClosed) {
        logger().log(Logger::kLevelError, closedLine, mClientId.load());
    } else {
        logger().log(otherLevel, otherLine, mClientId.load());
    }
    return false;
}

bool ClientService::expectLoggedIn(const char* method) {
    const int32_t state = mState.load();
    if (state == eStateLoggedIn) {
        return true;
    }
    logger().log(Logger::kLevelError, "ClientService #%u: %s on the %s state.", mClientId.load(), method,
                 stateWord(state));
    return false;
}

std::shared_ptr<StreamService> ClientService::findStream(uint32_t streamId) {
    const auto found = mStreams.find(streamId);
    if (found == mStreams.end()) {
        logger().log(Logger::kLevelWarning, "ClientService #%u: ****** STREAM #%u IS NOT EXIST. ******",
                     mClientId.load(), streamId);
        return nullptr;
    }
    return found->second;
}

void ClientService::onCommandChannelServiceSetCapabilities(CommandChannelService*,
                                                           const SetCapabilitiesParams* params) {
    postFromChannel(eClientServiceEventSetCapabilities, false, [&](Event& event) { event.record = *params; });
}

void ClientService::onCommandChannelServiceUpdateClientInformations(CommandChannelService*,
                                                                    const UpdateClientInformationsParams* params) {
    postFromChannel(eClientServiceEventUpdateClientInformations, false, [&](Event& event) { event.record = *params; });
}

void ClientService::onCommandChannelServiceLogIn(CommandChannelService*, int requestId, const LogInParams* params) {
    postFromChannel(eClientServiceEventLogIn, false, [&](Event& event) {
        event.id = requestId;
        event.record = *params;
    });
}

void ClientService::onCommandChannelServiceLogOut(CommandChannelService*, const LogOutParams* params) {
    postFromChannel(eClientServiceEventLogOut, false, [&](Event& event) { event.record = *params; });
}

void ClientService::onCommandChannelServiceByeBye(CommandChannelService*, int reason) {
    postFromChannel(eClientServiceEventByeBye, true, [&](Event& event) { event.code = reason; });
}

void ClientService::onCommandChannelServiceKeepAlive(CommandChannelService*, const KeepAliveParams* params) {
    postFromChannel(eClientServiceEventKeepAlive, false, [&](Event& event) { event.record = *params; });
}

void ClientService::onCommandChannelServiceOpenStream(CommandChannelService*, int requestId,
                                                      const OpenStreamParams* params) {
    postFromChannel(eClientServiceEventOpenStream, false, [&](Event& event) {
        event.id = requestId;
        event.record = *params;
    });
}

void ClientService::onCommandChannelServiceSetStreamName(CommandChannelService*, uint32_t streamId, const char* name) {
    postFromChannel(eClientServiceEventSetStreamName, true, [&](Event& event) {
        event.streamId = streamId;
        event.text.assign(name != nullptr ? name : "", name != nullptr ? strnlen(name, kMaxNameLength) : 0);
    });
}

void ClientService::onCommandChannelServiceCloseStream(CommandChannelService*, uint32_t streamId, int reason) {
    postFromChannel(eClientServiceEventCloseStream, true, [&](Event& event) {
        event.streamId = streamId;
        event.code = reason;
    });
}

void ClientService::onCommandChannelServiceStartStream(CommandChannelService*, int requestId, uint32_t streamId,
                                                       int position) {
    postFromChannel(eClientServiceEventStartStream, true, [&](Event& event) {
        event.id = requestId;
        event.streamId = streamId;
        event.position = position;
    });
}

void ClientService::onCommandChannelServiceStopStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eClientServiceEventStopStream, true, [&](Event& event) { event.streamId = streamId; });
}

void ClientService::onCommandChannelServicePauseStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eClientServiceEventPauseStream, true, [&](Event& event) { event.streamId = streamId; });
}

void ClientService::onCommandChannelServiceResumeStream(CommandChannelService*, int requestId, uint32_t streamId,
                                                        int position) {
    postFromChannel(eClientServiceEventResumeStream, true, [&](Event& event) {
        event.id = requestId;
        event.streamId = streamId;
        event.position = position;
    });
}

void ClientService::onCommandChannelServiceMuteStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eClientServiceEventMuteStream, true, [&](Event& event) { event.streamId = streamId; });
}

void ClientService::onCommandChannelServiceUnmuteStream(CommandChannelService*, int requestId, uint32_t streamId) {
    postFromChannel(eClientServiceEventUnmuteStream, true, [&](Event& event) {
        event.id = requestId;
        event.streamId = streamId;
    });
}

void ClientService::onCommandChannelServiceSetStreamLayoutPosition(CommandChannelService*, uint32_t streamId,
                                                                   int position) {
    postFromChannel(eClientServiceEventSetStreamLayoutPosition, true, [&](Event& event) {
        event.streamId = streamId;
        event.position = position;
    });
}

void ClientService::onCommandChannelServiceForwardMessage(CommandChannelService*, const char* message) {
    postFromChannel(eClientServiceEventForwardMessage, false,
                    [&](Event& event) { event.text = message != nullptr ? message : ""; });
}

void ClientService::onCommandChannelServiceRequestTimeout(CommandChannelService*, int requestId, const char* method) {
    postFromChannel(eClientServiceEventRequestTimeout, false, [&](Event& event) {
        event.id = requestId;
        event.text = method != nullptr ? method : "";
    });
}

void ClientService::onCommandChannelServiceErrorResponse(CommandChannelService*, int requestId, const char*, int code,
                                                         const char*) {
    postFromChannel(eClientServiceEventErrorResponse, false, [&](Event& event) {
        event.id = requestId;
        event.code = code;
    });
}

void ClientService::onCommandChannelServiceResponse(CommandChannelService*, int requestId, const char*, JsonMessage*) {
    postFromChannel(eClientServiceEventResponse, false, [&](Event& event) { event.id = requestId; });
}

void ClientService::onCommandChannelServiceReadTimeout(CommandChannelService*) {
    postFromChannel(eClientServiceEventReadTimeout, false, [](Event&) {});
}

void ClientService::onCommandChannelServiceError(CommandChannelService*, int error) {
    postFromChannel(eClientServiceEventChannelError, false, [&](Event& event) { event.code = error; });
}

void ClientService::onCommandChannelServiceRefreshModeratorInformations(CommandChannelService*) {
    postFromChannel(eClientServiceEventRefreshModeratorInformations, false, [](Event&) {});
}

void ClientService::onCommandChannelServiceReqSetRemoteView(CommandChannelService*, int value) {
    postFromChannel(eClientServiceEventReqSetRemoteView, false, [&](Event& event) { event.code = value; });
}

void ClientService::onCommandChannelServiceReqSwapStreamLayoutPosition(CommandChannelService*, uint32_t fromClientId,
                                                                       uint32_t fromStreamId, uint32_t toClientId,
                                                                       uint32_t toStreamId) {
    postFromChannel(eClientServiceEventReqSwapStreamLayoutPosition, false, [&](Event& event) {
        event.record = ReqSwapStreamLayoutPositionParams{fromClientId, fromStreamId, toClientId, toStreamId};
    });
}

void ClientService::onCommandChannelServiceReq2KickOut(CommandChannelService*, uint32_t clientId, int reason) {
    postFromChannel(eClientServiceEventReq2KickOut, false, [&](Event& event) {
        event.clientId = clientId;
        event.code = reason;
    });
}

void ClientService::onCommandChannelServiceReq2StartStream(CommandChannelService*, uint32_t streamId, int position) {
    postFromChannel(eClientServiceEventReq2StartStream, false, [&](Event& event) {
        event.streamId = streamId;
        event.position = position;
    });
}

void ClientService::onCommandChannelServiceReq2StopStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eClientServiceEventReq2StopStream, false, [&](Event& event) { event.streamId = streamId; });
}

void ClientService::onCommandChannelServiceReq2PauseStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eClientServiceEventReq2PauseStream, false, [&](Event& event) { event.streamId = streamId; });
}

void ClientService::onCommandChannelServiceReq2ResumeStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eClientServiceEventReq2ResumeStream, false, [&](Event& event) { event.streamId = streamId; });
}

void ClientService::onCommandChannelServiceReq2MuteStream(CommandChannelService*, uint32_t clientId,
                                                          uint32_t streamId) {
    postFromChannel(eClientServiceEventReq2MuteStream, false, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
    });
}

void ClientService::onCommandChannelServiceReq2UnmuteStream(CommandChannelService*, uint32_t clientId,
                                                            uint32_t streamId) {
    postFromChannel(eClientServiceEventReq2UnmuteStream, false, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
    });
}

void ClientService::onCommandChannelServiceReq2SetStreamLayoutPosition(CommandChannelService*, uint32_t clientId,
                                                                       uint32_t streamId, int position) {
    postFromChannel(eClientServiceEventReq2SetStreamLayoutPosition, false, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
        event.position = position;
    });
}

void ClientService::onCommandChannelServiceReq2KickOutAll(CommandChannelService*, int value) {
    postFromChannel(eClientServiceEventReq2KickOutAll, false, [&](Event& event) { event.code = value; });
}

void ClientService::onCommandChannelServiceReq2StopAll(CommandChannelService*) {
    postFromChannel(eClientServiceEventReq2StopAll, false, [](Event&) {});
}

void ClientService::onCommandChannelServiceReq2MuteAll(CommandChannelService*) {
    postFromChannel(eClientServiceEventReq2MuteAll, false, [](Event&) {});
}

void ClientService::onCommandChannelServiceReq2UnmuteAll(CommandChannelService*) {
    postFromChannel(eClientServiceEventReq2UnmuteAll, false, [](Event&) {});
}

} // namespace PLX
