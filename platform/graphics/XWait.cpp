#include "platform/graphics/XWait.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <cerrno>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits on the connection's socket and the wake-up descriptor until `deadline` (none when `limited` is false).
XWaitResult pollSocket(xcb_connection_t* connection, int wakeFd, bool limited, Clock::time_point deadline) {
    pollfd descriptors[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        int timeoutMs = -1;
        if (limited) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int ready = ::poll(descriptors, count, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return XWaitResult::Broken;
        }
        if (count == 2 && descriptors[1].revents != 0) {
            return XWaitResult::Woken;
        }
        if (descriptors[0].revents != 0) {
            return XWaitResult::Ready;
        }
        return XWaitResult::TimedOut;
    }
}

} // namespace

XWaitResult waitForXInput(xcb_connection_t* connection, int wakeFd, std::chrono::milliseconds timeout) {
    if (xcb_flush(connection) <= 0 || xcb_connection_has_error(connection) != 0) {
        return XWaitResult::Broken;
    }
    return pollSocket(connection, wakeFd, timeout.count() >= 0, Clock::now() + timeout);
}

XWaitResult waitForXReply(xcb_connection_t* connection, unsigned int sequence, int wakeFd,
                          std::chrono::milliseconds timeout, void** reply, xcb_generic_error_t** error) {
    *reply = nullptr;
    *error = nullptr;
    const bool limited = timeout.count() >= 0;
    const Clock::time_point deadline = Clock::now() + timeout;
    if (xcb_flush(connection) <= 0) {
        return XWaitResult::Broken;
    }
    for (;;) {
        // Reads whatever the socket holds without blocking; events go to the connection's queue.
        if (xcb_poll_for_reply(connection, sequence, reply, error) != 0) {
            if (*reply == nullptr && *error == nullptr) {
                return XWaitResult::Broken; // the connection failed while the reply was due
            }
            return XWaitResult::Ready;
        }
        XWaitResult waited = pollSocket(connection, wakeFd, limited, deadline);
        if (waited == XWaitResult::Ready) {
            continue;
        }
        if (waited == XWaitResult::TimedOut && xcb_poll_for_reply(connection, sequence, reply, error) != 0) {
            return *reply == nullptr && *error == nullptr ? XWaitResult::Broken : XWaitResult::Ready;
        }
        if (waited != XWaitResult::Broken) {
            xcb_discard_reply(connection, sequence);
        }
        return waited;
    }
}

bool syncWithServer(xcb_connection_t* connection, std::chrono::milliseconds timeout) {
    XReply<xcb_get_input_focus_reply_t> reply;
    XReply<xcb_generic_error_t> error;
    return waitForXReply(connection, xcb_get_input_focus(connection).sequence, -1, timeout, reply, error) ==
           XWaitResult::Ready;
}

} // namespace platform
