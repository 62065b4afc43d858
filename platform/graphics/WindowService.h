#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/WindowDescription.h"
#include "platform/graphics/WindowImage.h"

namespace platform {

// The windows of the X server that $DISPLAY names: the list a user would see, front to back, their descriptions,
// icons and pictures, and bringing an application to the front. With an EWMH window manager the list is its
// stacking list; without one it is the root's viewable children that are not override-redirect. Every call asks
// the server afresh over a connection of its own; without a server the answers are empty.
class WindowService {
public:
    // Every window of the list with its description, front to back.
    static std::vector<WindowDescription> windows();
    // The window's description when the list holds that number exactly once, else none.
    static std::optional<WindowDescription> window(uint32_t number);
    // Whether a window of this type is a part of the desktop rather than one of an application's windows: docks and
    // panels, the desktop itself, notifications, tooltips, menus and splash screens.
    static bool isDesktopElement(WindowType type);

    // A picture of the window alone: its inside as the application drew it, without frame or border, whole even
    // where other windows cover it. Null when the window is not on screen, has gone or the server has no Composite
    // extension.
    static std::unique_ptr<WindowImage> image(uint32_t number);
    // The window's largest icon as a 'BGRA' picture with straight alpha; null when it has none.
    static std::shared_ptr<codec::PixelBuffer> icon(uint32_t number);
    // An application's icon: the first icon found among its windows, front to back; null when none has one.
    static std::shared_ptr<codec::PixelBuffer> applicationIcon(int32_t pid);

    // Whether the window's application is the active one (see WindowImageSource::isApplicationActive).
    static bool isApplicationActive(const WindowDescription& window);
    // Brings back and raises every window of the process, keeping their order, and makes its front-most window
    // the active one, whatever application was active before. False, with nothing done, when no window of the
    // list belongs to the process.
    static bool bringToFront(int32_t pid);
};

} // namespace platform
