#pragma once

// The record the client's worker takes from its queue; only the client's own sources include this header.

#include "source/Utils/ErrorCode.h"
#include "source/session/Client.h"

#include <array>
#include <cstdint>
#include <string.h>
#include <string>
#include <variant>

namespace PLX {

struct Client::Event : WorkerEvent {
    // The login code leaves no trace in freed memory.
    ~Event() { explicit_bzero(secret.data(), secret.size()); }

    int32_t id = 0;            // request id
    int32_t code = 0;          // error or result code, reason, count, flag, value
    int32_t streamId = 0;      // SID; -1 where a channel of the session is meant
    int32_t peerStreamId = -1; // the receiver's stream number; -1 when the SID is given
    int32_t position = 0;
    int32_t channelType = 0;
    // A reset that follows a failure of the channel (tried again later) rather than a request for one.
    bool afterFailure = false;
    uint16_t port = 0;
    std::string text; // host, user name, method name, JSON text, the capability option
    // The login code: wiped when the record is freed.
    std::array<uint8_t, kPinCodeMaxLength> secret{};
    // The moderator requests' numbers, in the order of their operation's arguments.
    std::array<uint32_t, 4> values{};

    Stream::VideoDataListener* videoListener = nullptr;
    Stream::AudioDataListener* audioListener = nullptr;

    // sendImage: the caller's bytes, valid while the caller waits.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t imageType = 0;
    int32_t width = 0;
    int32_t height = 0;

    std::variant<std::monostate, ServerSetCapabilitiesParams, UpdateServerInformationsParams, SetPinCodeConfigParams,
                 LogInResultParams, OpenStreamParams, OpenStreamResultParams, StartStreamResultParams,
                 ResumeStreamResultParams, StreamLayoutChangedParams, ServerKeepAliveParams, ModeratorInformations,
                 ModeratorStream, VCAvailableParams>
        record;
};

// Every source of the client posts through this; defined here so that each can.
template <typename Fill> int Client::post(uint32_t type, Fill fill) {
    if (!isRunning()) {
        return eErrorCodeNotInitialized;
    }
    auto* event = new Event;
    event->type = type;
    fill(*event);
    const int result = postEvent(event);
    if (result != eErrorCodeSuccess) {
        event->completion = nullptr;
        delete event;
    }
    return result;
}

template <typename Fill> void Client::postFromPeer(CommandChannel* channel, uint32_t type, uint64_t key, Fill fill) {
    if (!isRunning()) {
        return;
    }
    EventLoop<Event, WorkerEventRelease<Event>>::Pointer event(new Event);
    event->type = type;
    fill(*event);
    if (mLoop.postBounded(event, kMaxPeerEvents, key, key != 0 ? kStateNoticeSpacingMs : 0) == eErrorCodeOverflow) {
        peerFlooded(channel);
    }
}

} // namespace PLX
