#include "platform/graphics/WindowService.h"

#include "platform/graphics/WindowQueries.h"
#include "platform/graphics/XConnection.h"

namespace platform {

std::vector<WindowDescription> WindowService::windows() {
    XConnection x;
    if (!x.ok()) {
        return {};
    }
    WindowQueries queries(x);
    return queries.describe(queries.clientWindows());
}

std::optional<WindowDescription> WindowService::window(uint32_t number) {
    XConnection x;
    if (!x.ok()) {
        return std::nullopt;
    }
    return WindowQueries(x).find(number);
}

bool WindowService::isDesktopElement(WindowType type) {
    switch (type) {
    case WindowType::Dock:
    case WindowType::Desktop:
    case WindowType::Notification:
    case WindowType::Tooltip:
    case WindowType::Menu:
    case WindowType::Splash:
        return true;
    case WindowType::Normal:
    case WindowType::Dialog:
    case WindowType::Utility:
    case WindowType::Toolbar:
    case WindowType::Other:
        return false;
    }
    return false;
}

std::unique_ptr<WindowImage> WindowService::image(uint32_t number) {
    XConnection x;
    if (!x.ok()) {
        return nullptr;
    }
    WindowQueries queries(x);
    if (!queries.find(number) || !queries.compositeAvailable() || !queries.redirect(number)) {
        return nullptr;
    }
    // Closing the connection gives the off-screen picture back.
    return queries.image(number);
}

std::shared_ptr<codec::PixelBuffer> WindowService::icon(uint32_t number) {
    XConnection x;
    if (!x.ok()) {
        return nullptr;
    }
    return WindowQueries(x).icon(number);
}

std::shared_ptr<codec::PixelBuffer> WindowService::applicationIcon(int32_t pid) {
    XConnection x;
    if (!x.ok() || pid == 0) {
        return nullptr;
    }
    WindowQueries queries(x);
    for (const WindowDescription& window : queries.describe(queries.clientWindows())) {
        if (window.ownerPid != pid) {
            continue;
        }
        if (std::shared_ptr<codec::PixelBuffer> icon = queries.icon(window.number)) {
            return icon;
        }
    }
    return nullptr;
}

bool WindowService::isApplicationActive(const WindowDescription& window) {
    XConnection x;
    if (!x.ok()) {
        return false;
    }
    return WindowQueries(x).isApplicationActive(window);
}

bool WindowService::bringToFront(int32_t pid) {
    XConnection x;
    if (!x.ok() || pid == 0) {
        return false;
    }
    WindowQueries queries(x);
    std::vector<uint32_t> own;
    for (const WindowDescription& window : queries.describe(queries.clientWindows())) {
        if (window.ownerPid == pid) {
            own.push_back(window.number);
        }
    }
    // Back to front, so the front-most window of the application ends on top and active.
    for (auto it = own.rbegin(); it != own.rend(); ++it) {
        queries.activate(*it);
    }
    return !own.empty();
}

} // namespace platform
