// What the session does with the receiver's control messages, its requests about the client's own stream, the
// forwarded messages and the moderator reports, and how it sends the moderator's requests.

#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/session/Client.h"
#include "source/session/ClientEvent.h"
#include "source/transport/RpcMethod.h"

namespace PLX {

namespace {

// The stream handler each of the receiver's stream requests runs.
uint32_t targetOf(uint32_t type) {
    switch (type) {
    case Client::eClientEventReqMuteStream:
        return Client::eClientEventMuteStream;
    case Client::eClientEventReqUnmuteStream:
        return Client::eClientEventUnmuteStream;
    case Client::eClientEventReqStartStream:
        return Client::eClientEventStartStream;
    case Client::eClientEventReqStopStream:
        return Client::eClientEventStopStream;
    case Client::eClientEventReqPauseStream:
        return Client::eClientEventPauseStream;
    case Client::eClientEventReqResumeStream:
        return Client::eClientEventResumeStream;
    default:
        return Client::eClientEventSetStreamLayoutPosition;
    }
}

} // namespace

void Client::handleLock(Event&) {
    mListener->onClientLocked(this);
}

void Client::handleUnlock(Event&) {
    mListener->onClientUnlocked(this);
}

void Client::handleSetRemoteViewEnable(Event& event) {
    mListener->onClientRemoteViewEnabled(this, event.code != 0);
}

void Client::handleKickOut(Event& event) {
    mKickedOut = true;
    mListener->onClientKickOut(this, event.code);
}

void Client::handleVCAvailable(Event& event) {
    const VCAvailableParams& params = std::get<VCAvailableParams>(event.record);
    mListener->onClientVCAvailable(this, params.uvc != 0, params.uac != 0, params.speaker != 0);
}

void Client::handleVCUnavailable(Event&) {
    mListener->onClientVCUnavailable(this);
}

// The receiver names the stream by its own number; a number the client does not have means its screen stream.
void Client::handleReceiverStreamRequest(Event& event) {
    const uint32_t streamId = streamIdOfPeer(static_cast<uint32_t>(event.peerStreamId));
    const int32_t position = event.type == eClientEventReqResumeStream ? 0 : event.position;
    dispatchNested(targetOf(event.type), static_cast<int32_t>(streamId), position);
}

void Client::handleForwardMessage(Event& event) {
    if (!mCommandChannel) {
        return;
    }
    char buffer[kForwardMessageBufferSize];
    int result = buildForwardMessageNotification(event.text.c_str(), buffer, sizeof(buffer));
    if (result >= 0) {
        result = sendMessage(buffer);
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "Client #%u: ForwardMessage send failed. (%d)", mUCID, result);
    }
}

// The moderator reports reach the listener while logging in or logged in only.
bool Client::refuseModeratorReport(uint32_t type) {
    const int32_t state = mState.load();
    if (state == eClientStateLoggingIn || state == eClientStateLoggedIn) {
        return false;
    }
    // The receiver sends its reports as it likes: through a limit, so that they never wipe the log.
    static LogRateLimit limit;
    logger().logLimited(limit, Logger::kLevelError, "Client #%u: %s on the %s state.", mUCID,
                        rpcMethodName(kEvents.method(type)), state == eClientStateClosed ? "closed" : "logged-out");
    return true;
}

void Client::handleForwardServerMessage(Event& event) {
    if (!refuseModeratorReport(event.type)) {
        mListener->onClientForwardServerMessage(this, event.text.c_str());
    }
}

void Client::handleNotifyRemoteViewCount(Event& event) {
    if (!refuseModeratorReport(event.type)) {
        mListener->onClientNotifyRemoteViewCount(this, event.code);
    }
}

void Client::handleNotifyModeratorInformations(Event& event) {
    if (!refuseModeratorReport(event.type)) {
        mListener->onClientNotifyModeratorInformations(this, &std::get<ModeratorInformations>(event.record));
    }
}

void Client::handleModeratorStream(Event& event) {
    if (refuseModeratorReport(event.type)) {
        return;
    }
    const ModeratorStream* stream = &std::get<ModeratorStream>(event.record);
    switch (event.type) {
    case eClientEventNotifyClientLogIn:
        mListener->onClientNotifyClientLogIn(this, stream);
        break;
    case eClientEventNotifyClientLogOut:
        mListener->onClientNotifyClientLogOut(this, stream);
        break;
    case eClientEventNotifyStreamOpened:
        mListener->onClientNotifyStreamOpened(this, stream);
        break;
    case eClientEventNotifyStreamClosed:
        mListener->onClientNotifyStreamClosed(this, stream);
        break;
    case eClientEventNotifyStreamStarted:
        mListener->onClientNotifyStreamStarted(this, stream);
        break;
    case eClientEventNotifyStreamStopped:
        mListener->onClientNotifyStreamStopped(this, stream);
        break;
    case eClientEventNotifyStreamPaused:
        mListener->onClientNotifyStreamPaused(this, stream);
        break;
    case eClientEventNotifyStreamResumed:
        mListener->onClientNotifyStreamResumed(this, stream);
        break;
    case eClientEventNotifyStreamMuted:
        mListener->onClientNotifyStreamMuted(this, stream);
        break;
    case eClientEventNotifyStreamUnmuted:
        mListener->onClientNotifyStreamUnmuted(this, stream);
        break;
    default:
        mListener->onClientNotifyStreamLayoutChanged(this, stream);
        break;
    }
}

// The moderator's requests pass the receiver's numbers through unchanged; a failed send is only logged.
void Client::handleModeratorRequest(Event& event) {
    if (!mCommandChannel) {
        return;
    }
    const uint32_t* values = event.values.data();
    const int method = kEvents.method(event.type);
    char buffer[kMessageCapacity];
    int result = eErrorCodeInvalid;
    switch (event.type) {
    case eClientEventReqSetRemoteView:
    case eClientEventReq2KickOutAll:
        result = buildIntNotification(method, event.code, buffer, sizeof(buffer));
        break;
    case eClientEventReqSwapStreamLayoutPosition: {
        const ReqSwapStreamLayoutPositionParams params{values[0], values[1], values[2], values[3]};
        result = buildReqSwapStreamLayoutPositionNotification(&params, buffer, sizeof(buffer));
        break;
    }
    case eClientEventReq2KickOut: {
        const Req2KickOutParams params{values[0], event.code};
        result = buildReq2KickOutNotification(&params, buffer, sizeof(buffer));
        break;
    }
    case eClientEventReq2StartStream:
        result = buildStreamPositionNotification(method, values[0], event.position, buffer, sizeof(buffer));
        break;
    case eClientEventReq2StopStream:
    case eClientEventReq2PauseStream:
    case eClientEventReq2ResumeStream:
        result = buildStreamNotification(method, values[0], buffer, sizeof(buffer));
        break;
    case eClientEventReq2MuteStream:
    case eClientEventReq2UnmuteStream:
        result = buildClientStreamNotification(method, values[0], values[1], buffer, sizeof(buffer));
        break;
    case eClientEventReq2SetStreamLayoutPosition:
        result =
            buildClientStreamPositionNotification(method, values[0], values[1], event.position, buffer, sizeof(buffer));
        break;
    default:
        // RefreshModeratorInformations and the requests to all at once carry no parameters.
        result = buildBareNotification(method, buffer, sizeof(buffer));
        break;
    }
    if (result >= 0) {
        result = sendMessage(buffer);
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "Client #%u: %s send failed. (%d)", mUCID, rpcMethodName(method), result);
    }
}

} // namespace PLX
