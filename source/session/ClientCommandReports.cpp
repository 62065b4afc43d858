// The command channel's reports, on its reading and timer threads: each only copies what it needs into an event
// and queues it, so the channel never waits for the worker (which may be closing that very channel).
#include "source/Utils/Logger.h"
#include "source/Utils/PeerText.h"
#include "source/session/Client.h"
#include "source/session/ClientEvent.h"
#include "source/transport/RpcMethod.h"

#include <string.h>

#include <string_view>

namespace PLX {

void Client::onCommandChannelRequestTimeout(CommandChannel*, int id, const char* method) {
    post(eClientEventRequestTimeout, [&](Event& event) {
        event.id = id;
        event.text = method != nullptr ? method : "";
    });
}

void Client::onCommandChannelErrorResponse(CommandChannel*, int id, const char* method, int code, const char*) {
    post(eClientEventErrorResponse, [&](Event& event) {
        event.id = id;
        event.text = method != nullptr ? method : "";
        event.code = code;
    });
}

void Client::onCommandChannelResponse(CommandChannel*, int id, const char* method, JsonMessage* message) {
    if (method != nullptr && rpcMethodFromName(method) == eRpcMethodNop) {
        post(eClientEventResponse, [&](Event& event) {
            event.id = id;
            event.text = method;
        });
        return;
    }
    const char* text = message != nullptr && message->getText() != nullptr ? message->getText() : "";
    logger().log(Logger::kLevelError, "Client #%u: UNKNOWN RPC RESPONSE - METHOD=%s, ID=%d, JSON=%s", mUCID,
                 method != nullptr ? method : "", id, text);
}

void Client::onCommandChannelReadTimeout(CommandChannel*) {
    post(eClientEventReadTimeout);
}

void Client::onCommandChannelError(CommandChannel*, int error) {
    logger().logCallback("CommandChannel::Listener::onCommandChannelError() %p %d", static_cast<void*>(this), error);
    post(eClientEventChannelError, [&](Event& event) { event.code = error; });
}

void Client::onCommandChannelHandshakeFailed(CommandChannel*, int error) {
    post(eClientEventConnectFailed, [&](Event& event) { event.code = error; });
}

void Client::onCommandChannelHandshakeDone(CommandChannel*) {}

void Client::onCommandChannelConnectionFailed(CommandChannel*, int error) {
    post(eClientEventConnectFailed, [&](Event& event) { event.code = error; });
}

void Client::onCommandChannelConnected(CommandChannel*) {
    logger().logCallback("CommandChannel::Listener::onCommandChannelConnected() %p", static_cast<void*>(this));
    post(eClientEventConnected);
}

void Client::onCommandChannelDisconnected(CommandChannel*) {
    logger().logCallback("CommandChannel::Listener::onCommandChannelDisconnected() %p", static_cast<void*>(this));
    post(eClientEventDisconnected);
}

void Client::onCommandChannelSetCapabilities(CommandChannel*, const ServerSetCapabilitiesParams* params,
                                             const char* opt) {
    post(eClientEventServerCapabilities, [&](Event& event) {
        event.record = *params;
        if (opt != nullptr) {
            event.text = cleanPeerText(std::string_view(opt, strnlen(opt, kServerOptionCapacity - 1)),
                                       kServerOptionCapacity - 1);
        }
    });
}

// The receiver's name, MAC, model and vendor reach windows and log lines: they are cleaned here, where they enter.
void Client::onCommandChannelUpdateServerInformations(CommandChannel*, const UpdateServerInformationsParams* params) {
    UpdateServerInformationsParams informations = *params;
    cleanPeerField(informations.hostname);
    cleanPeerField(informations.mac);
    cleanPeerField(informations.model);
    cleanPeerField(informations.vendor);
    post(eClientEventServerInformations, [&](Event& event) { event.record = informations; });
}

void Client::onCommandChannelSetPinCodeConfig(CommandChannel*, const SetPinCodeConfigParams* params) {
    post(eClientEventPinCodeConfig, [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelLogInResult(CommandChannel*, const LogInResultParams* params) {
    post(eClientEventLogInResult, [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelOpenStreamResult(CommandChannel*, int id, const OpenStreamResultParams* params) {
    post(eClientEventOpenStreamResult, [&](Event& event) {
        event.id = id;
        event.record = *params;
    });
}

void Client::onCommandChannelStartStreamResult(CommandChannel*, int id, const StartStreamResultParams* params) {
    post(eClientEventStartStreamResult, [&](Event& event) {
        event.id = id;
        event.record = *params;
    });
}

void Client::onCommandChannelResumeStreamResult(CommandChannel*, int id, const ResumeStreamResultParams* params) {
    post(eClientEventResumeStreamResult, [&](Event& event) {
        event.id = id;
        event.record = *params;
    });
}

void Client::onCommandChannelUnmuteStreamResult(CommandChannel*, int id, int streamId, int errorCode) {
    post(eClientEventUnmuteStreamResult, [&](Event& event) {
        event.id = id;
        event.peerStreamId = streamId;
        event.code = errorCode;
    });
}

void Client::onCommandChannelStreamLayoutChanged(CommandChannel*, const StreamLayoutChangedParams* params) {
    post(eClientEventStreamLayoutChanged, [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelKeepAlive(CommandChannel*, const ServerKeepAliveParams* params) {
    post(eClientEventKeepAlive, [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelStreamReady(CommandChannel*, int streamId) {
    post(eClientEventStreamReady, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelStreamError(CommandChannel*, int streamId, int error) {
    post(eClientEventStreamError, [&](Event& event) {
        event.streamId = streamId;
        event.code = error;
    });
}

void Client::onCommandChannelLock(CommandChannel*) {
    post(eClientEventLock);
}

void Client::onCommandChannelUnlock(CommandChannel*) {
    post(eClientEventUnlock);
}

void Client::onCommandChannelSetRemoteViewEnable(CommandChannel*, bool enabled) {
    post(eClientEventSetRemoteViewEnable, [&](Event& event) { event.code = enabled ? 1 : 0; });
}

void Client::onCommandChannelKickOut(CommandChannel*, int reason) {
    post(eClientEventKickOut, [&](Event& event) { event.code = reason; });
}

void Client::onCommandChannelReqMuteStream(CommandChannel*, int streamId) {
    post(eClientEventReqMuteStream, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqUnmuteStream(CommandChannel*, int streamId) {
    post(eClientEventReqUnmuteStream, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqStartStream(CommandChannel*, int streamId, int position) {
    post(eClientEventReqStartStream, [&](Event& event) {
        event.peerStreamId = streamId;
        event.position = position;
    });
}

void Client::onCommandChannelReqStopStream(CommandChannel*, int streamId) {
    post(eClientEventReqStopStream, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqPauseStream(CommandChannel*, int streamId) {
    post(eClientEventReqPauseStream, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqResumeStream(CommandChannel*, int streamId) {
    post(eClientEventReqResumeStream, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqKeyFrame(CommandChannel*, int streamId) {
    post(eClientEventReqKeyFrame, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqSetStreamLayoutPosition(CommandChannel*, int streamId, int position) {
    post(eClientEventReqSetStreamLayoutPosition, [&](Event& event) {
        event.peerStreamId = streamId;
        event.position = position;
    });
}

void Client::onCommandChannelNotifyRemoteViewCount(CommandChannel*, int count) {
    post(eClientEventNotifyRemoteViewCount, [&](Event& event) { event.code = count; });
}

// The moderator reports are copied into the event, so the channel's reading thread never waits for the worker
// (which may be closing that very channel).
void Client::onCommandChannelNotifyModeratorInformations(CommandChannel*, const ModeratorInformations* informations) {
    post(eClientEventNotifyModeratorInformations, [&](Event& event) { event.record = *informations; });
}

void Client::onCommandChannelNotifyClientLogIn(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyClientLogIn, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyClientLogOut(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyClientLogOut, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamOpened(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamOpened, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamClosed(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamClosed, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamStarted(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamStarted, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamStopped(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamStopped, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamPaused(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamPaused, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamResumed(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamResumed, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamMuted(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamMuted, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamUnmuted(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamUnmuted, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamLayoutChanged(CommandChannel*, const ModeratorStream* stream) {
    post(eClientEventNotifyStreamLayoutChanged, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelForwardServerMessage(CommandChannel*, const char* message) {
    post(eClientEventForwardServerMessage, [&](Event& event) {
        if (message != nullptr) {
            event.text.assign(message, strnlen(message, kForwardMessageLimit - 1));
        }
    });
}

void Client::onCommandChannelVCAvailable(CommandChannel*, const VCAvailableParams* params) {
    post(eClientEventVCAvailable, [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelVCUnavailable(CommandChannel*) {
    post(eClientEventVCUnavailable);
}

void Client::onCommandChannelNotifyChannelReset(CommandChannel*, const NotifyChannelResetParams* params) {
    post(eClientEventResetChannel, [&](Event& event) {
        event.peerStreamId = static_cast<int32_t>(params->streamId);
        event.streamId = -1;
        event.code = params->reason;
        event.channelType = params->channelType;
    });
}

} // namespace PLX
