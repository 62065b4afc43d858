#include "platform/graphics/MainDisplayWatch.h"

#include <xcb/randr.h>

#include <optional>
#include <vector>

#include "platform/graphics/DisplayService.h"
#include "platform/graphics/XConnection.h"
#include "platform/graphics/XWait.h"

namespace platform {

namespace {

constexpr uint32_t kRandrMajor = 1;
constexpr uint32_t kRandrMinor = 5;

} // namespace

struct MainDisplayWatch::Impl {
    // Reads the monitors on the watch's connection: the primary one, else the first; false when the server did not
    // answer.
    bool refresh() {
        xcb_connection_t* const c = connection.get();
        XReply<xcb_randr_get_monitors_reply_t> monitors;
        XReply<xcb_generic_error_t> error;
        if (waitForXReply(c, xcb_randr_get_monitors(c, connection.screen()->root, 1).sequence, -1, kXAnswerTimeout,
                          monitors, error) != XWaitResult::Ready ||
            !monitors) {
            return false;
        }
        std::optional<Rect> first;
        std::optional<Rect> primary;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const Rect rect{{static_cast<double>(it.data->x), static_cast<double>(it.data->y)},
                            {static_cast<double>(it.data->width), static_cast<double>(it.data->height)}};
            if (!first) {
                first = rect;
            }
            if (it.data->primary != 0 && !primary) {
                primary = rect;
            }
        }
        bounds = primary ? *primary : first.value_or(Rect{});
        return true;
    }

    XConnection connection;
    uint8_t randrEvent = 0;
    Rect bounds;
};

std::unique_ptr<MainDisplayWatch> MainDisplayWatch::open() {
    auto impl = std::make_unique<Impl>();
    xcb_connection_t* const c = impl->connection.get();
    if (!impl->connection.ok()) {
        return nullptr;
    }
    XReply<xcb_randr_query_version_reply_t> version;
    XReply<xcb_generic_error_t> error;
    if (waitForXReply(c, xcb_randr_query_version(c, kRandrMajor, kRandrMinor).sequence, -1, kXAnswerTimeout, version,
                      error) != XWaitResult::Ready ||
        !version || version->major_version < kRandrMajor ||
        (version->major_version == kRandrMajor && version->minor_version < kRandrMinor)) {
        return nullptr;
    }
    impl->randrEvent = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
    // Selected before the first reading: a change after it is reported, one before it is in it.
    xcb_randr_select_input(c, impl->connection.screen()->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    if (!impl->refresh()) {
        return nullptr;
    }
    return std::unique_ptr<MainDisplayWatch>(new MainDisplayWatch(std::move(impl)));
}

MainDisplayWatch::MainDisplayWatch(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

MainDisplayWatch::~MainDisplayWatch() = default;

Rect MainDisplayWatch::bounds() {
    if (const std::optional<std::vector<Display>> testing = DisplayService::displaysForTesting()) {
        return DisplayService::bounds(DisplayService::mainDisplayId()).value_or(Rect{});
    }
    std::lock_guard<std::mutex> lock(mMutex);
    xcb_connection_t* const c = mImpl->connection.get();
    // Reads what the socket holds, without waiting: the server writes its report out as it makes the change, so a
    // change made before this call is there.
    bool changed = false;
    while (XReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        const uint8_t type = event->response_type & 0x7F;
        changed = changed || type == static_cast<uint8_t>(mImpl->randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY) ||
                  type == static_cast<uint8_t>(mImpl->randrEvent + XCB_RANDR_NOTIFY);
    }
    if (xcb_connection_has_error(c) != 0 || (changed && !mImpl->refresh())) {
        return Rect{};
    }
    return mImpl->bounds;
}

} // namespace platform
