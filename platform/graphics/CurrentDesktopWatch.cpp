#include "platform/graphics/CurrentDesktopWatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/graphics/XConnection.h"
#include "platform/graphics/XWait.h"

namespace platform {

struct CurrentDesktopWatch::Impl {
    std::function<void()> changed;
    XConnection connection;
    xcb_atom_t currentDesktop = XCB_ATOM_NONE;
    int wakeFd = -1;
    std::atomic<bool> running{false};
    std::thread thread;

    bool start() {
        if (!connection.ok()) {
            return false;
        }
        xcb_connection_t* c = connection.get();
        constexpr const char* kName = "_NET_CURRENT_DESKTOP";
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kName)), kName);
        XReply<xcb_intern_atom_reply_t> atom;
        XReply<xcb_generic_error_t> error;
        if (waitForXReply(c, cookie.sequence, -1, kXAnswerTimeout, atom, error) != XWaitResult::Ready || !atom) {
            return false;
        }
        currentDesktop = atom->atom;
        // Other clients may select these on the root as well; the server tells each of them. The root's structure
        // changes are those of the top-level windows (a window manager's frames).
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, connection.screen()->root, XCB_CW_EVENT_MASK, &mask);
        if (!syncWithServer(c)) {
            return false;
        }
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            return false;
        }
        running = true;
        thread = std::thread([this] { run(); });
        return true;
    }

    void run() {
        using Clock = std::chrono::steady_clock;
        xcb_connection_t* c = connection.get();
        // Following a switch until then; a report due then, once the maps and unmaps have been quiet.
        std::optional<Clock::time_point> followUntil;
        std::optional<Clock::time_point> reportAt;
        while (running) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const uint8_t type = event->response_type & 0x7F;
                const bool desktopChanged =
                    type == XCB_PROPERTY_NOTIFY &&
                    reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == currentDesktop;
                std::free(event);
                const Clock::time_point now = Clock::now();
                if (desktopChanged) {
                    followUntil = now + kFollow;
                    reportAt = now + kSettle;
                } else if ((type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) && followUntil && now < *followUntil) {
                    reportAt = now + kSettle;
                }
            }
            auto timeout = std::chrono::milliseconds(-1);
            if (reportAt) {
                const Clock::time_point now = Clock::now();
                if (now >= *reportAt) {
                    reportAt.reset();
                    if (running) {
                        changed();
                    }
                    continue;
                }
                // Rounded up, so that the wait does not end just short of the time and spin.
                timeout = std::chrono::ceil<std::chrono::milliseconds>(*reportAt - now);
            }
            const XWaitResult result = waitForXInput(c, wakeFd, timeout);
            if (result == XWaitResult::Woken || result == XWaitResult::Broken) {
                return;
            }
        }
    }

    ~Impl() {
        running = false;
        if (thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof(one));
            thread.join();
        }
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }
};

CurrentDesktopWatch::CurrentDesktopWatch(std::function<void()> changed) : mImpl(std::make_unique<Impl>()) {
    mImpl->changed = std::move(changed);
    (void)mImpl->start();
}

CurrentDesktopWatch::~CurrentDesktopWatch() = default;

bool CurrentDesktopWatch::watching() const {
    return mImpl->running;
}

} // namespace platform
