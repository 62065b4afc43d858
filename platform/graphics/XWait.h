#pragma once

// Inside platform/ only: bounded waits on an XCB connection.

#include <xcb/xcb.h>

#include <chrono>

#include "platform/graphics/XConnection.h"

namespace platform {

// How long an answer from the X server is waited for before the server counts as gone. Generous: a loaded machine
// may delay a large picture by a good part of a second.
constexpr std::chrono::milliseconds kXAnswerTimeout{3000};

// How a wait on the X server ended.
enum class XWaitResult {
    Ready,    // input arrived (or the reply, or an X error for the request)
    TimedOut, // the time passed first
    Woken,    // the wake-up descriptor became readable
    Broken,   // the connection failed
};

// Sends what is queued and waits until the connection has input to read, `wakeFd` (-1 for none) becomes readable
// or `timeout` passes (negative: no limit). Events already read from the socket are not waited for: take them
// with xcb_poll_for_event first, until it gives none.
XWaitResult waitForXInput(xcb_connection_t* connection, int wakeFd, std::chrono::milliseconds timeout);

// The answer to one request that has a reply: Ready with `reply` or `error` set. The server is never waited for
// past `timeout` or a wake-up; a reply given up is discarded when it comes. Events that arrive meanwhile stay
// queued for xcb_poll_for_event.
XWaitResult waitForXReply(xcb_connection_t* connection, unsigned int sequence, int wakeFd,
                          std::chrono::milliseconds timeout, void** reply, xcb_generic_error_t** error);

// The same for a typed reply.
template <typename Reply>
XWaitResult waitForXReply(xcb_connection_t* connection, unsigned int sequence, int wakeFd,
                          std::chrono::milliseconds timeout, XReply<Reply>& reply, XReply<xcb_generic_error_t>& error) {
    void* answer = nullptr;
    xcb_generic_error_t* failure = nullptr;
    const XWaitResult result = waitForXReply(connection, sequence, wakeFd, timeout, &answer, &failure);
    reply.reset(static_cast<Reply*>(answer));
    error.reset(failure);
    return result;
}

// Waits until the server has handled everything sent so far (a round trip of its own): true when it answered in
// time. Afterwards replies to earlier requests, and the extension data they prefetched, are at hand without a wait.
bool syncWithServer(xcb_connection_t* connection, std::chrono::milliseconds timeout = kXAnswerTimeout);

// Whether an event was generated before the server handled the request `sequence` of this client: events carry
// the low 16 bits of the last request the server had handled, compared here with wrap-around.
inline bool generatedBefore(uint16_t eventSequence, unsigned int sequence) {
    return static_cast<int16_t>(static_cast<uint16_t>(eventSequence - static_cast<uint16_t>(sequence))) < 0;
}

} // namespace platform
