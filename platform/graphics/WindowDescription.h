#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Geometry.h"

namespace platform {

// What a window is for, as its _NET_WM_WINDOW_TYPE says; a window that names no type is a normal one.
enum class WindowType { Normal, Dialog, Utility, Toolbar, Menu, Dock, Desktop, Notification, Tooltip, Splash, Other };

// One top-level window as a user sees it: the application's own window, without the frame a window manager puts
// around it.
struct WindowDescription {
    // The window's X identifier.
    uint32_t number = 0;
    // The process that owns it (_NET_WM_PID); 0 when the window names none.
    int32_t ownerPid = 0;
    // The application's name: the class half of WM_CLASS (its instance half when the class is empty); empty when
    // the window has none. Texts come from other programs: data, never formats.
    std::string ownerName;
    // The title (_NET_WM_NAME, else WM_NAME), as UTF-8; may be empty.
    std::string name;
    // The window's inside in the X screen's coordinates (origin top left, y downward), in pixels, which are also
    // points: X11 has no scale factor.
    Rect bounds;
    // Mapped and not hidden behind an unmapped ancestor (the X server calls it viewable); a minimised window, or one
    // on another desktop, is not.
    bool onScreen = false;
    WindowType type = WindowType::Normal;
};

} // namespace platform
