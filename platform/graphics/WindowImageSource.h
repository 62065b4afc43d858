#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/WindowDescription.h"
#include "platform/graphics/WindowImage.h"

namespace platform {

class CursorOverlay;
class WindowPixmap;
class WindowQueries;
class WindowWatch;
class XConnection;

// Pictures of one window, taken again and again over one connection of its own: made when a capture starts and
// dropped when it ends. While another window covers part of it (or part lies off the screen) the server keeps the
// window's picture off screen, so that covered parts can be read; while nothing covers it, for a second at least,
// pictures are read from the window itself, which spares the server a copy of every change to the screen. What it knows
// of the window (its description, its off-screen picture, the active window) it keeps until the server reports a
// change, so a picture costs one request in the usual case: the window's pixels copied by the server into memory this
// process shares. Used by one thread at a time.
class WindowImageSource {
public:
    // A source for the window; null when there is no X server to connect to or it has no Composite extension. The
    // window need not exist (yet): while it does not, every call asks afresh.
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
    // The window's picture, without frame or border; null when the window has gone or is not on screen, or changed
    // under every one of kGrabAttempts reads. The picture is the window's as it was when the server read it, never
    // an earlier one: a change reported before the read is taken into account first. Pictures are handed on without a
    // copy (WindowImage::toPixelBuffer); one a consumer holds is never written again. What isApplicationActive needs
    // without a window manager (the input focus), and with `withCursor` the cursor for the drawCursor that follows,
    // travel in the same round trip.
    std::unique_ptr<WindowImage> image(bool withCursor = false);
    // Whether the last image() gave none because the window is there but not shown: minimised, on another desktop
    // or otherwise unmapped, from where it may come back. A window that has gone is not hidden.
    bool hidden() const { return mHidden; }
    // Draws the mouse cursor, as the server showed it with the last picture (or, when it was not asked for then,
    // shows it now), into a picture whose top-left pixel shows the root position (left, top), clipped to the
    // picture: nothing is drawn unless the cursor's image overlaps it. The cursor's size; none when the server gives
    // no cursor.
    std::optional<Size> drawCursor(codec::PixelBuffer& picture, int32_t left, int32_t top);

    // Reads of a picture that a change made stale are made again, this many times at the most.
    static constexpr int kGrabAttempts = 3;
    // How long nothing must have covered the window before its pictures are read from the window itself again: a
    // menu or a window passing over it does not make the server give up and make again the off-screen picture each
    // time.
    static constexpr std::chrono::milliseconds kUncoveredDelay{1000};

    // Whether pictures are read from the window's off-screen picture at the moment (else from the window itself).
    bool offScreen() const { return mRedirected; }

private:
    WindowImageSource(uint32_t number, std::unique_ptr<XConnection> x);
    // Watches the window once it exists, and keeps its off-screen picture: false while it does not.
    bool watching();
    // Reads the events that have arrived and asks again what they made outdated; false when the window has gone.
    bool catchUp();
    // Lets go of everything known of a window that has gone.
    void forget();
    // Keeps the window's picture off screen while something may cover it, and lets the server show it as usual once
    // nothing has covered it for kUncoveredDelay; false when the window cannot be redirected (it has gone).
    bool followCover();
    // The newest picture of the window, read again while a change the server handled first may have made it stale.
    std::unique_ptr<WindowImage> grabLatest();

    uint32_t mNumber;
    std::unique_ptr<XConnection> mX;
    std::unique_ptr<WindowQueries> mQueries;
    std::unique_ptr<WindowWatch> mWatch;
    std::unique_ptr<WindowPixmap> mPixmap;
    std::optional<WindowDescription> mDescription;
    bool mWindowManager = false;
    // Without a window manager: the input focus last seen, and the top-level window that holds it; whether the
    // focus came with the last picture and is still to be used.
    uint32_t mFocus = 0;
    uint32_t mFocusWithPicture = 0;
    bool mFocusFresh = false;
    // The active window last seen, and its process.
    uint32_t mActive = 0;
    int32_t mActivePid = 0;
    // Made at the first cursor asked for; whether it came with the last picture and is still to be drawn.
    std::unique_ptr<CursorOverlay> mCursor;
    bool mCursorFresh = false;
    bool mRedirected = false;
    // Since when nothing has covered the window, as last asked; none while something does.
    std::optional<std::chrono::steady_clock::time_point> mUncoveredSince;
    bool mHidden = false;
};

} // namespace platform
