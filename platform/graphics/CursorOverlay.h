#pragma once

// Inside platform/ only: callers of the platform layer never see XCB types.

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/XWait.h"

namespace platform {

// The pointer's picture as XFixes hands it out: where the pointer is, and the image drawn around it.
struct CursorImage {
    // The pointer's position (the hot spot) in root-window coordinates.
    int32_t x = 0;
    int32_t y = 0;
    // The hot spot inside the image.
    int32_t hotX = 0;
    int32_t hotY = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Changes whenever the cursor's shape changes.
    uint32_t serial = 0;
    // width × height pixels, rows top down, each a 32-bit 0xAARRGGBB value with the colour premultiplied by alpha.
    std::vector<uint32_t> pixels;
};

// The mouse cursor, drawn into pictures of the screen or of a window: X servers leave the cursor out of what
// GetImage returns. Fetches the current cursor from XFixes and blends it into a 'BGRA' or 32-bit ARGB picture at
// any offset, clipped to the picture. One object per connection; used on one thread.
class CursorOverlay {
public:
    // Largest cursor side taken from the server; a larger one is not drawn.
    static constexpr int32_t kMaxCursorSide = 1024;

    explicit CursorOverlay(xcb_connection_t* connection);

    // Whether the server offers XFixes cursor images; a bounded wait, asked once.
    bool available();
    // Asks for the current cursor; pair with receive(), so that other requests can travel in the same round trip.
    void request();
    // Takes the answer to request() (asking first when nothing was asked): Ready once the server answered, or how
    // the wait ended instead (see waitForXReply). An answer that is an X error, or a cursor larger than
    // kMaxCursorSide, keeps the last good cursor.
    XWaitResult receive(int wakeFd = -1, std::chrono::milliseconds timeout = kXAnswerTimeout);
    // request() and receive() in one: true when the server answered.
    bool refresh();

    const CursorImage& cursor() const { return mCursor; }

    // Blends the cursor over a picture whose top-left pixel shows the root-window position (left, top): a screen
    // picture of a monitor at (left, top), or a window's picture at the window's position. The picture's fourth
    // byte is left as it is. Nothing happens for another layout.
    void draw(codec::PixelBuffer& picture, int32_t left, int32_t top) const { draw(mCursor, picture, left, top); }
    static void draw(const CursorImage& cursor, codec::PixelBuffer& picture, int32_t left, int32_t top);

private:
    xcb_connection_t* mConnection;
    int mAvailable = -1; // not yet asked
    unsigned int mPending = 0;
    bool mRequested = false;
    CursorImage mCursor;
};

} // namespace platform
