#include "platform/graphics/DisplayService.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "platform/graphics/XConnection.h"

namespace platform {

namespace {

constexpr uint32_t kRandrMajor = 1;
constexpr uint32_t kRandrMinor = 5;

std::mutex gTestingMutex;
std::optional<std::vector<Display>> gTestingDisplays;

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    XReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

bool askServer(std::vector<Display>& displays) {
    XConnection x;
    if (!x.ok()) {
        return false;
    }
    XReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(x.get(), xcb_randr_query_version(x.get(), kRandrMajor, kRandrMinor), nullptr));
    if (!version || version->major_version < kRandrMajor ||
        (version->major_version == kRandrMajor && version->minor_version < kRandrMinor)) {
        return false;
    }
    XReply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(x.get(), xcb_randr_get_monitors(x.get(), x.screen()->root, 1), nullptr));
    if (!monitors) {
        return false;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get());
         it.rem > 0 && displays.size() < DisplayService::kMaxDisplays; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        // Names are interned atoms, above the predefined ones; this keeps the promise that no identifier is small.
        if (monitor.name < DisplayService::kMinimumDisplayId) {
            continue;
        }
        displays.push_back(Display{monitor.name, atomName(x.get(), monitor.name), monitor.primary != 0,
                                   Rect{{static_cast<double>(monitor.x), static_cast<double>(monitor.y)},
                                        {static_cast<double>(monitor.width), static_cast<double>(monitor.height)}}});
    }
    return true;
}

std::optional<Display> findDisplay(uint32_t displayId) {
    std::vector<Display> displays;
    DisplayService::onlineDisplays(displays);
    for (const Display& display : displays) {
        if (display.id == displayId) {
            return display;
        }
    }
    return std::nullopt;
}

} // namespace

bool DisplayService::onlineDisplays(std::vector<Display>& displays) {
    displays.clear();
    {
        std::lock_guard<std::mutex> lock(gTestingMutex);
        if (gTestingDisplays) {
            displays.assign(gTestingDisplays->begin(),
                            gTestingDisplays->begin() +
                                static_cast<std::ptrdiff_t>(std::min(gTestingDisplays->size(), kMaxDisplays)));
            return true;
        }
    }
    if (!askServer(displays)) {
        displays.clear();
        return false;
    }
    return true;
}

uint32_t DisplayService::mainDisplayId() {
    std::vector<Display> displays;
    if (!onlineDisplays(displays) || displays.empty()) {
        return 0;
    }
    for (const Display& display : displays) {
        if (display.primary) {
            return display.id;
        }
    }
    return displays.front().id;
}

std::optional<DisplayMode> DisplayService::currentMode(uint32_t displayId) {
    const std::optional<Display> display = findDisplay(displayId);
    if (!display) {
        return std::nullopt;
    }
    const auto width = static_cast<int32_t>(display->bounds.size.width);
    const auto height = static_cast<int32_t>(display->bounds.size.height);
    return DisplayMode{width, height, width, height};
}

std::optional<Rect> DisplayService::bounds(uint32_t displayId) {
    const std::optional<Display> display = findDisplay(displayId);
    if (!display) {
        return std::nullopt;
    }
    return display->bounds;
}

std::optional<std::vector<Display>> DisplayService::displaysForTesting() {
    std::lock_guard<std::mutex> lock(gTestingMutex);
    return gTestingDisplays;
}

void DisplayService::setDisplaysForTesting(std::optional<std::vector<Display>> displays) {
    std::lock_guard<std::mutex> lock(gTestingMutex);
    gTestingDisplays = std::move(displays);
}

} // namespace platform
