#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/WindowDescription.h"
#include "platform/graphics/WindowImage.h"

namespace platform {

class CursorOverlay;
class WindowQueries;
class XConnection;

// Pictures of one window, taken again and again over one connection of its own: made when a capture starts and
// dropped when it ends. While it lives the server keeps the window's picture off screen, so that covered parts
// can be read. Used by one thread at a time.
class WindowImageSource {
public:
    // A source for the window; null when there is no X server to connect to or it has no Composite extension. The
    // window need not exist (yet): every picture asks afresh.
    static std::unique_ptr<WindowImageSource> open(uint32_t number);
    // Gives the off-screen picture back and closes the connection.
    ~WindowImageSource();
    WindowImageSource(const WindowImageSource&) = delete;
    WindowImageSource& operator=(const WindowImageSource&) = delete;

    uint32_t number() const { return mNumber; }
    // The window's description when the window list holds it exactly once, else none.
    std::optional<WindowDescription> description();
    // Whether the window's application is the active one: the active window (the window manager's, or without one
    // the window that holds the input focus) belongs to the same process, or, for a window that names no process,
    // is this very window.
    bool isApplicationActive(const WindowDescription& window);
    // The window's picture, without frame or border; null when the window has gone or is not on screen.
    std::unique_ptr<WindowImage> image();
    // Draws the mouse cursor, as the server shows it now, into a picture whose top-left pixel shows the root
    // position (left, top), clipped to the picture: nothing is drawn unless the cursor's image overlaps it. The
    // cursor's size; none when the server gives no cursor.
    std::optional<Size> drawCursor(codec::PixelBuffer& picture, int32_t left, int32_t top);

private:
    WindowImageSource(uint32_t number, std::unique_ptr<XConnection> x);

    uint32_t mNumber;
    std::unique_ptr<XConnection> mX;
    std::unique_ptr<WindowQueries> mQueries;
    // Made at the first cursor drawn.
    std::unique_ptr<CursorOverlay> mCursor;
    bool mRedirected = false;
};

} // namespace platform
