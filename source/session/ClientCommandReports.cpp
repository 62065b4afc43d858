// The command channel's reports, on its reading and timer threads: each only copies what it needs into an event
// and queues it, so the channel never waits for the worker (which may be closing that very channel). What a
// receiver's message stands for is queued within the session's bound, and a state notice replaces the waiting one of
// its kind (Client::postFromPeer); the answers to the session's own requests are as many as its requests.
#include "source/Utils/Logger.h"
#include "source/Utils/PeerText.h"
#include "source/session/Client.h"
#include "source/session/ClientEvent.h"
#include "source/transport/RpcMethod.h"

#include <string.h>

#include <string_view>

namespace PLX {

namespace {

// The kinds of state notice of which only the newest waits for the worker.
constexpr uint64_t kLockKey = 1; // Lock and Unlock
constexpr uint64_t kRemoteViewKey = 2;
constexpr uint64_t kRemoteViewCountKey = 3;
constexpr uint64_t kConferencingKey = 4; // VCAvailable and VCUnavailable
// One kind for each of the receiver's streams.
uint64_t layoutKey(uint32_t peerStreamId) {
    return (uint64_t{5} << 32) | peerStreamId;
}

} // namespace

void Client::postFromPeer(CommandChannel* channel, uint32_t type, uint64_t key) {
    postFromPeer(channel, type, key, [](Event&) {});
}

void Client::peerFlooded(CommandChannel* channel) {
    if (mPeerFlooded.exchange(true)) {
        return;
    }
    logger().logError("Client #%u: THE RECEIVER SENDS FASTER THAN THE SESSION ACTS: %zu EVENTS WAIT. SESSION ENDED.",
                      mUCID, kMaxPeerEvents);
    channel->abortReading(eErrorCodeOverflow);
}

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

void Client::onCommandChannelSetCapabilities(CommandChannel* channel, const ServerSetCapabilitiesParams* params,
                                             const char* opt) {
    postFromPeer(channel, eClientEventServerCapabilities, 0, [&](Event& event) {
        event.record = *params;
        if (opt != nullptr) {
            event.text = cleanPeerText(std::string_view(opt, strnlen(opt, kServerOptionCapacity - 1)),
                                       kServerOptionCapacity - 1);
        }
    });
}

// The receiver's name, MAC, model and vendor reach windows and log lines: they are cleaned here, where they enter.
void Client::onCommandChannelUpdateServerInformations(CommandChannel* channel,
                                                      const UpdateServerInformationsParams* params) {
    UpdateServerInformationsParams informations = *params;
    cleanPeerField(informations.hostname);
    cleanPeerField(informations.mac);
    cleanPeerField(informations.model);
    cleanPeerField(informations.vendor);
    postFromPeer(channel, eClientEventServerInformations, 0, [&](Event& event) { event.record = informations; });
}

void Client::onCommandChannelSetPinCodeConfig(CommandChannel* channel, const SetPinCodeConfigParams* params) {
    postFromPeer(channel, eClientEventPinCodeConfig, 0, [&](Event& event) { event.record = *params; });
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

void Client::onCommandChannelStreamLayoutChanged(CommandChannel* channel, const StreamLayoutChangedParams* params) {
    postFromPeer(channel, eClientEventStreamLayoutChanged, layoutKey(params->streamId),
                 [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelKeepAlive(CommandChannel* channel, const ServerKeepAliveParams* params) {
    postFromPeer(channel, eClientEventKeepAlive, 0, [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelStreamReady(CommandChannel* channel, int streamId) {
    postFromPeer(channel, eClientEventStreamReady, 0, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelStreamError(CommandChannel* channel, int streamId, int error) {
    postFromPeer(channel, eClientEventStreamError, 0, [&](Event& event) {
        event.streamId = streamId;
        event.code = error;
    });
}

void Client::onCommandChannelLock(CommandChannel* channel) {
    postFromPeer(channel, eClientEventLock, kLockKey);
}

void Client::onCommandChannelUnlock(CommandChannel* channel) {
    postFromPeer(channel, eClientEventUnlock, kLockKey);
}

void Client::onCommandChannelSetRemoteViewEnable(CommandChannel* channel, bool enabled) {
    postFromPeer(channel, eClientEventSetRemoteViewEnable, kRemoteViewKey,
                 [&](Event& event) { event.code = enabled ? 1 : 0; });
}

void Client::onCommandChannelKickOut(CommandChannel* channel, int reason) {
    postFromPeer(channel, eClientEventKickOut, 0, [&](Event& event) { event.code = reason; });
}

void Client::onCommandChannelReqMuteStream(CommandChannel* channel, int streamId) {
    postFromPeer(channel, eClientEventReqMuteStream, 0, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqUnmuteStream(CommandChannel* channel, int streamId) {
    postFromPeer(channel, eClientEventReqUnmuteStream, 0, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqStartStream(CommandChannel* channel, int streamId, int position) {
    postFromPeer(channel, eClientEventReqStartStream, 0, [&](Event& event) {
        event.peerStreamId = streamId;
        event.position = position;
    });
}

void Client::onCommandChannelReqStopStream(CommandChannel* channel, int streamId) {
    postFromPeer(channel, eClientEventReqStopStream, 0, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqPauseStream(CommandChannel* channel, int streamId) {
    postFromPeer(channel, eClientEventReqPauseStream, 0, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqResumeStream(CommandChannel* channel, int streamId) {
    postFromPeer(channel, eClientEventReqResumeStream, 0, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqKeyFrame(CommandChannel* channel, int streamId) {
    postFromPeer(channel, eClientEventReqKeyFrame, 0, [&](Event& event) { event.peerStreamId = streamId; });
}

void Client::onCommandChannelReqSetStreamLayoutPosition(CommandChannel* channel, int streamId, int position) {
    postFromPeer(channel, eClientEventReqSetStreamLayoutPosition, 0, [&](Event& event) {
        event.peerStreamId = streamId;
        event.position = position;
    });
}

void Client::onCommandChannelNotifyRemoteViewCount(CommandChannel* channel, int count) {
    postFromPeer(channel, eClientEventNotifyRemoteViewCount, kRemoteViewCountKey,
                 [&](Event& event) { event.code = count; });
}

// The moderator reports are copied into the event, so the channel's reading thread never waits for the worker
// (which may be closing that very channel).
void Client::onCommandChannelNotifyModeratorInformations(CommandChannel* channel,
                                                         const ModeratorInformations* informations) {
    postFromPeer(channel, eClientEventNotifyModeratorInformations, 0,
                 [&](Event& event) { event.record = *informations; });
}

void Client::onCommandChannelNotifyClientLogIn(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyClientLogIn, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyClientLogOut(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyClientLogOut, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamOpened(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamOpened, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamClosed(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamClosed, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamStarted(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamStarted, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamStopped(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamStopped, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamPaused(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamPaused, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamResumed(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamResumed, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamMuted(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamMuted, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamUnmuted(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamUnmuted, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelNotifyStreamLayoutChanged(CommandChannel* channel, const ModeratorStream* stream) {
    postFromPeer(channel, eClientEventNotifyStreamLayoutChanged, 0, [&](Event& event) { event.record = *stream; });
}

void Client::onCommandChannelForwardServerMessage(CommandChannel* channel, const char* message) {
    postFromPeer(channel, eClientEventForwardServerMessage, 0, [&](Event& event) {
        if (message != nullptr) {
            event.text.assign(message, strnlen(message, kForwardMessageLimit - 1));
        }
    });
}

void Client::onCommandChannelVCAvailable(CommandChannel* channel, const VCAvailableParams* params) {
    postFromPeer(channel, eClientEventVCAvailable, kConferencingKey, [&](Event& event) { event.record = *params; });
}

void Client::onCommandChannelVCUnavailable(CommandChannel* channel) {
    postFromPeer(channel, eClientEventVCUnavailable, kConferencingKey);
}

void Client::onCommandChannelNotifyChannelReset(CommandChannel* channel, const NotifyChannelResetParams* params) {
    postFromPeer(channel, eClientEventResetChannel, 0, [&](Event& event) {
        event.peerStreamId = static_cast<int32_t>(params->streamId);
        event.streamId = -1;
        event.code = params->reason;
        event.channelType = params->channelType;
    });
}

} // namespace PLX
