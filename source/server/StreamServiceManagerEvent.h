#pragma once

// The record the stream-service manager's event thread takes from its queue, and its event types; only the manager's
// own sources include this header.

#include "source/server/ChannelService.h"
#include "source/server/StreamServiceManager.h"
#include "source/transport/ControlMessages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace PLX {

// Each event's number; what it does is the event table's entry in StreamServiceManager.cpp.
enum StreamServiceManagerEventType : uint32_t {
    eManagerEventNothing = 0,
    eManagerEventSetCapabilities = 1,
    eManagerEventGetCapabilities = 2,
    eManagerEventSetServerInformations = 3,
    eManagerEventGetServerInformations = 4,
    eManagerEventSetPinCodeConfig = 5,
    eManagerEventGetPinCodeConfig = 6,
    eManagerEventSetPinCode = 7,
    eManagerEventGetPinCode = 8,
    eManagerEventClientInformations = 9,
    eManagerEventLoginFailed = 10,
    eManagerEventLoggedIn = 11,
    eManagerEventLoggedOut = 12,
    eManagerEventByeBye = 13,
    eManagerEventCommandChannel = 14,
    eManagerEventClientClosed = 15,
    eManagerEventOpenStream = 16,
    eManagerEventDataChannel = 17,
    eManagerEventSetStreamName = 18,
    eManagerEventCloseStream = 19,
    eManagerEventStartStream = 20,
    eManagerEventStreamStarted = 21,
    eManagerEventStopStream = 22,
    eManagerEventStreamStopped = 23,
    eManagerEventPauseStream = 24,
    eManagerEventStreamPaused = 25,
    eManagerEventResumeStream = 26,
    eManagerEventStreamResumed = 27,
    eManagerEventMuteStream = 28,
    eManagerEventStreamMuted = 29,
    eManagerEventUnmuteStream = 30,
    eManagerEventStreamUnmuted = 31,
    eManagerEventSetStreamLayoutPosition = 32,
    eManagerEventSetStreamLayout = 33,
    eManagerEventKickOutClient = 34,
    eManagerEventForwardMessage = 35,
    eManagerEventForwardServerMessage = 36,
    eManagerEventModeratorLoginFailed = 37,
    eManagerEventModeratorLoggedIn = 38,
    eManagerEventModeratorLoggedOut = 39,
    eManagerEventStreamInformation = 40,
    eManagerEventStreamList = 41,
    eManagerEventAddNativeClient = 42,
    eManagerEventNotifyNativeClientLogOut = 43,
    eManagerEventNativeClientLogOut = 44,
    eManagerEventSendImage = 45,
    eManagerEventReqSetRemoteView = 46,
    eManagerEventReqSwapStreamLayoutPosition = 47,
    eManagerEventReq2KickOut = 48,
    eManagerEventReq2StartStream = 49,
    eManagerEventReq2StopStream = 50,
    eManagerEventReq2PauseStream = 51,
    eManagerEventReq2ResumeStream = 52,
    eManagerEventReq2MuteStream = 53,
    eManagerEventReq2UnmuteStream = 54,
    eManagerEventReq2SetStreamLayoutPosition = 55,
    eManagerEventReq2KickOutAll = 56,
    eManagerEventReq2StopAll = 57,
    eManagerEventReq2MuteAll = 58,
    eManagerEventReq2UnmuteAll = 59,
    eManagerEventAssignClientName = 60,
    eManagerEventSetRemoteViewState = 61,
    eManagerEventSetVCAvailable = 62,
};

struct StreamServiceManager::Event : WorkerEvent {
    // The server's capabilities, with the option text in text.
    struct Capabilities {
        uint64_t features = 0;
        uint32_t flags = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    struct ServerTexts {
        std::string hostName;
        std::string mac;
        std::string model;
        std::string vendor;
    };
    struct PinCodeConfig {
        int32_t type = 0;
        int32_t length = 0;
    };
    struct Layout {
        StreamService::LayoutRect rect;
        int32_t numOfProjectings = 0;
        int32_t fpsMaximum = 0;
    };

    // Where a caller that waits wants the handler's answer; valid while it waits.
    struct CapabilitiesAnswer {
        uint64_t* features;
        uint32_t* flags;
        uint32_t* width;
        uint32_t* height;
        char* option;
        int capacity;
    };
    struct ServerTextsAnswer {
        char* hostName;
        char* mac;
        char* model;
        char* vendor;
    };
    struct PinCodeConfigAnswer {
        int32_t* type;
        int32_t* length;
    };
    struct PinCodeAnswer {
        uint8_t* code;
        int32_t* length;
    };
    struct TextAnswer {
        char* text;
        int capacity;
    };
    struct OpenStreamCall {
        const uint8_t* key;
        const OpenStreamParams* params;
        OpenStreamResultParams* result;
    };
    struct NameAnswer {
        LogInParams* params;
    };

    // The client service that called; kNoId for the server's and the host's calls.
    uint32_t callerId = kNoId;
    // The client (or native client) and the stream the event is about.
    uint32_t clientId = 0;
    uint32_t streamId = 0;
    int32_t position = 0;
    int32_t code = 0; // reason, error, value, state or application type
    std::string text;
    // The login code, or an image record for the moderator.
    std::vector<uint8_t> bytes;
    std::unique_ptr<ChannelService> channel;

    std::variant<std::monostate, Capabilities, ServerTexts, PinCodeConfig, Layout, UpdateClientInformationsParams,
                 ReqSwapStreamLayoutPositionParams, VCAvailableParams>
        record;
    std::variant<std::monostate, CapabilitiesAnswer, ServerTextsAnswer, PinCodeConfigAnswer, PinCodeAnswer, TextAnswer,
                 OpenStreamCall, NameAnswer>
        answer;
};

template <typename Fill> int StreamServiceManager::post(uint32_t type, ClientService* caller, Fill fill) {
    EventPointer event(new Event);
    event->type = type;
    if (caller != nullptr) {
        event->callerId = caller->getClientId();
    }
    fill(*event);
    const int result = postEvent(event);
    // A refused record is released here: it has no poster to answer.
    if (result != eErrorCodeSuccess && event) {
        event->completion = nullptr;
    }
    return result;
}

template <typename Fill> int StreamServiceManager::postAndWait(uint32_t type, ClientService* caller, Fill fill) {
    ConditionVariable done;
    const int result = post(type, caller, [&](Event& event) {
        event.completion = &done;
        fill(event);
    });
    if (result != eErrorCodeSuccess) {
        return result;
    }
    done.wait();
    return done.getIntArg1();
}

} // namespace PLX
