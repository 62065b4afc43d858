// The moderator's side of the session: the notices it is sent about every sender and stream, and the requests it
// makes, which go to the manager.

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/ClientService.h"
#include "source/server/ClientServiceEvent.h"
#include "source/transport/RpcMethod.h"

#include <vector>

namespace PLX {

int ClientService::notifyRemoteViewCount(int32_t count) {
    return post(eClientServiceEventNotifyRemoteViewCount, [&](Event& event) { event.code = count; });
}

// A notice names the client and the stream it is about; a log-in or log-out names no stream.
int ClientService::notifyModerator(uint32_t type, uint32_t clientId, uint32_t streamId) {
    return post(type, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
    });
}

int ClientService::notifyClientLogIn(uint32_t clientId) {
    return notifyModerator(eClientServiceEventNotifyClientLogIn, clientId, kNoId);
}

int ClientService::notifyClientLogOut(uint32_t clientId) {
    return notifyModerator(eClientServiceEventNotifyClientLogOut, clientId, kNoId);
}

int ClientService::notifyStreamOpened(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamOpened, clientId, streamId);
}

int ClientService::notifyStreamClosed(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamClosed, clientId, streamId);
}

int ClientService::notifyStreamStarted(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamStarted, clientId, streamId);
}

int ClientService::notifyStreamStopped(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamStopped, clientId, streamId);
}

int ClientService::notifyStreamPaused(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamPaused, clientId, streamId);
}

int ClientService::notifyStreamResumed(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamResumed, clientId, streamId);
}

int ClientService::notifyStreamMuted(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamMuted, clientId, streamId);
}

int ClientService::notifyStreamUnmuted(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamUnmuted, clientId, streamId);
}

int ClientService::notifyStreamLayoutChanged(uint32_t clientId, uint32_t streamId) {
    return notifyModerator(eClientServiceEventNotifyStreamLayoutChanged, clientId, streamId);
}

void ClientService::handleNotifyRemoteViewCount(Event& event) {
    if (!expectLoggedIn("NotifyRemoteViewCount")) {
        return;
    }
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildIntNotification(kEvents.method(event.type), event.code, buffer, sizeof(buffer)));
}
void ClientService::handleModeratorNotice(Event& event) {
    const int method = kEvents.method(event.type);
    if (!expectLoggedIn(rpcMethodName(method))) {
        return;
    }
    std::vector<char> text(kTextCapacity, '\0');
    if (event.type == eClientServiceEventRefreshModeratorInformations) {
        mDelegate->getStreamList(this, text.data(), kTextCapacity);
    } else {
        if (event.type == eClientServiceEventNotifyClientLogOut) {
            if (Listener* listener = mListener.load()) {
                listener->onClientServiceNativeClientLogOut(this, event.clientId);
            }
        }
        mDelegate->getStreamInformation(this, event.clientId, event.streamId, text.data(), kTextCapacity);
    }
    text.back() = '\0';
    std::vector<char> buffer(kTextCapacity);
    const int length = buildJsonParamsNotification(method, text.data(), buffer.data(), kTextCapacity);
    if (length < 0) {
        // A list too long for one message is left out; the session itself is sound and goes on.
        logger().log(Logger::kLevelError, "ClientService #%u: %s NOT SENT. (%d)", mClientId.load(),
                     rpcMethodName(method), length);
        return;
    }
    sendMessage(buffer.data(), length);
}

void ClientService::handleModeratorRequest(Event& event) {
    const int method = kEvents.method(event.type);
    const int32_t state = mState.load();
    if (state != eStateLoggedIn) {
        logger().log(state == eStateClosed ? Logger::kLevelError : Logger::kLevelWarning,
                     "ClientService #%u: %s on the %s state.", mClientId.load(), rpcMethodName(method),
                     stateWord(state));
        return;
    }
    Listener* listener = mListener.load();
    if (listener == nullptr) {
        return;
    }
    switch (event.type) {
    case eClientServiceEventReqSetRemoteView:
        listener->onClientServiceReqSetRemoteView(this, event.code);
        break;
    case eClientServiceEventReqSwapStreamLayoutPosition: {
        const ReqSwapStreamLayoutPositionParams& swap = std::get<ReqSwapStreamLayoutPositionParams>(event.record);
        listener->onClientServiceReqSwapStreamLayoutPosition(this, swap.fromClientId, swap.fromStreamId,
                                                             swap.toClientId, swap.toStreamId);
        break;
    }
    case eClientServiceEventReq2KickOut:
        listener->onClientServiceReq2KickOut(this, event.clientId, event.code);
        break;
    case eClientServiceEventReq2StartStream:
        listener->onClientServiceReq2StartStream(this, event.streamId, event.position);
        break;
    case eClientServiceEventReq2StopStream:
        listener->onClientServiceReq2StopStream(this, event.streamId);
        break;
    case eClientServiceEventReq2PauseStream:
        listener->onClientServiceReq2PauseStream(this, event.streamId);
        break;
    case eClientServiceEventReq2ResumeStream:
        listener->onClientServiceReq2ResumeStream(this, event.streamId);
        break;
    case eClientServiceEventReq2MuteStream:
        listener->onClientServiceReq2MuteStream(this, event.clientId, event.streamId);
        break;
    case eClientServiceEventReq2UnmuteStream:
        listener->onClientServiceReq2UnmuteStream(this, event.clientId, event.streamId);
        break;
    case eClientServiceEventReq2SetStreamLayoutPosition:
        listener->onClientServiceReq2SetStreamLayoutPosition(this, event.clientId, event.streamId, event.position);
        break;
    case eClientServiceEventReq2KickOutAll:
        listener->onClientServiceReq2KickOutAll(this, event.code);
        break;
    case eClientServiceEventReq2StopAll:
        listener->onClientServiceReq2StopAll(this);
        break;
    case eClientServiceEventReq2MuteAll:
        listener->onClientServiceReq2MuteAll(this);
        break;
    default:
        listener->onClientServiceReq2UnmuteAll(this);
        break;
    }
}

} // namespace PLX
