#pragma once

// The record the client service's worker takes from its queue, and its event types; only the client service's own
// sources include this header.

#include "source/server/ClientService.h"
#include "source/transport/ControlMessages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace PLX {

class StreamService;

// Each event's number; what it does is the event table's entry in ClientService.cpp.
enum ClientServiceEventType : uint32_t {
    eClientServiceEventNothing = 0,
    eClientServiceEventRequestTimeout = 1,
    eClientServiceEventErrorResponse = 2,
    eClientServiceEventResponse = 3,
    eClientServiceEventReadTimeout = 4,
    eClientServiceEventChannelError = 5,
    eClientServiceEventSetCapabilities = 6,
    eClientServiceEventUpdateClientInformations = 7,
    eClientServiceEventLogIn = 8,
    eClientServiceEventLogOut = 9,
    eClientServiceEventByeBye = 10,
    eClientServiceEventServerCapabilitiesChanged = 11,
    eClientServiceEventServerInformationsChanged = 12,
    eClientServiceEventPinCodeConfigChanged = 13,
    eClientServiceEventPinCodeChanged = 14,
    eClientServiceEventKeepAlive = 15,
    eClientServiceEventOpenStream = 16,
    eClientServiceEventSetStreamName = 17,
    eClientServiceEventAddReadyStream = 18,
    eClientServiceEventLogOutStream = 19,
    eClientServiceEventCloseStream = 20,
    eClientServiceEventStartStream = 21,
    eClientServiceEventStopStream = 22,
    eClientServiceEventPauseStream = 23,
    eClientServiceEventResumeStream = 24,
    eClientServiceEventMuteStream = 25,
    eClientServiceEventUnmuteStream = 26,
    eClientServiceEventLock = 27,
    eClientServiceEventUnlock = 28,
    eClientServiceEventSetRemoteViewEnable = 29,
    eClientServiceEventIsLoggedIn = 30,
    eClientServiceEventKickOut = 31,
    eClientServiceEventReqMuteStream = 32,
    eClientServiceEventReqUnmuteStream = 33,
    eClientServiceEventReqStartStream = 34,
    eClientServiceEventReqStopStream = 35,
    eClientServiceEventReqPauseStream = 36,
    eClientServiceEventReqResumeStream = 37,
    eClientServiceEventReqKeyFrame = 38,
    eClientServiceEventReqSetStreamLayoutPosition = 39,
    eClientServiceEventSetStreamLayoutPosition = 40,
    eClientServiceEventStreamLayoutChanged = 41,
    eClientServiceEventForwardMessage = 42,
    eClientServiceEventForwardServerMessage = 43,
    eClientServiceEventSendImage = 44,
    eClientServiceEventNotifyRemoteViewCount = 45,
    eClientServiceEventRefreshModeratorInformations = 46,
    eClientServiceEventNotifyClientLogIn = 47,
    eClientServiceEventNotifyClientLogOut = 48,
    eClientServiceEventNotifyStreamOpened = 49,
    eClientServiceEventNotifyStreamClosed = 50,
    eClientServiceEventNotifyStreamStarted = 51,
    eClientServiceEventNotifyStreamStopped = 52,
    eClientServiceEventNotifyStreamPaused = 53,
    eClientServiceEventNotifyStreamResumed = 54,
    eClientServiceEventNotifyStreamMuted = 55,
    eClientServiceEventNotifyStreamUnmuted = 56,
    eClientServiceEventNotifyStreamLayoutChanged = 57,
    eClientServiceEventReqSetRemoteView = 58,
    eClientServiceEventReqSwapStreamLayoutPosition = 59,
    eClientServiceEventReq2KickOut = 60,
    eClientServiceEventReq2StartStream = 61,
    eClientServiceEventReq2StopStream = 62,
    eClientServiceEventReq2PauseStream = 63,
    eClientServiceEventReq2ResumeStream = 64,
    eClientServiceEventReq2MuteStream = 65,
    eClientServiceEventReq2UnmuteStream = 66,
    eClientServiceEventReq2SetStreamLayoutPosition = 67,
    eClientServiceEventReq2KickOutAll = 68,
    eClientServiceEventReq2StopAll = 69,
    eClientServiceEventReq2MuteAll = 70,
    eClientServiceEventReq2UnmuteAll = 71,
    eClientServiceEventVCAvailable = 72,
    eClientServiceEventVCUnavailable = 73,
    eClientServiceEventChannelReset = 74,
};

struct ClientService::Event : WorkerEvent {
    int32_t id = 0;        // the sender's request an answer goes to
    int32_t code = 0;      // error, reason, value, count or flag
    uint32_t clientId = 0; // the client a moderator notice or request names
    uint32_t streamId = 0; // kNoId where the HID or media channel is meant
    int32_t position = 0;  // layout position
    std::string text;      // method name, stream name, forwarded JSON
    std::shared_ptr<StreamService> stream;
    // sendImage: a copy of the image, so that nobody waits for the worker.
    uint8_t flags = 0;
    uint64_t timestamp = 0;
    std::vector<uint8_t> data;

    std::variant<std::monostate, SetCapabilitiesParams, UpdateClientInformationsParams, LogInParams, LogOutParams,
                 KeepAliveParams, OpenStreamParams, StreamLayoutChangedParams, ReqSwapStreamLayoutPositionParams,
                 VCAvailableParams, NotifyChannelResetParams>
        record;
};

template <typename Fill> int ClientService::post(uint32_t type, Fill fill) {
    EventPointer event(new Event);
    event->type = type;
    fill(*event);
    return postEvent(event);
}

} // namespace PLX
