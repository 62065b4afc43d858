#pragma once

// Inside platform/ only: callers of the platform layer never see XCB types.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics/WindowImage.h"
#include "platform/graphics/XConnection.h"
#include "platform/graphics/XShmPicturePool.h"

namespace platform {

// The off-screen picture the Composite extension keeps of one redirected window, named once and read again and
// again until the window is resized, mapped or unmapped (then the server replaces it, and it must be named anew);
// or, while nothing covers the window, the window itself as the screen shows it (which spares the server the copy
// to the screen of every change that a redirected window costs).
// Pictures can go straight into memory shared with the server, from a small pool, so a picture costs the server
// one copy and this process none; when the server has no MIT-SHM, or every picture of the pool is still held, they
// come through the socket instead. Used on the thread that owns the connection.
class WindowPixmap {
public:
    // Shared pictures that may exist at once: the one being filled and those consumers still hold.
    static constexpr size_t kPoolPictures = 4;

    // How pictures travel: through shared memory where it can, or always through the socket (for a single picture,
    // where setting up shared memory would cost more than it saves).
    enum class Transfer { SharedMemory, Socket };

    // The connection must outlive this object.
    WindowPixmap(const XConnection& x, Transfer transfer);
    // Gives the named picture and the pool back.
    ~WindowPixmap();
    WindowPixmap(const WindowPixmap&) = delete;
    WindowPixmap& operator=(const WindowPixmap&) = delete;

    // Where pictures are read: the window's off-screen picture, or the window itself (what the screen shows of it,
    // which is the whole window only while nothing covers it and no part lies off the screen).
    enum class Source { OffScreen, Window };

    // Names the window's current off-screen picture (or, from the window itself, takes its size), giving back the
    // one named before: false, with none named, when the window has gone, is not viewable or is not redirected.
    bool name(xcb_window_t window, Source source = Source::OffScreen);
    // Whether the last name() found the window there but not viewable: unmapped, or inside a window that is (a
    // window manager's frame, when it minimises the window or shows another desktop).
    bool hidden() const { return mHidden; }
    // Gives the named picture back.
    void release();
    bool named() const { return mDrawable != XCB_NONE; }
    // The window's inside as named: its size, and the border around it in the off-screen picture.
    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }
    int32_t border() const { return mBorder; }
    // The request that named it.
    unsigned int namedSequence() const { return mNamedSequence; }

    // What the named picture holds now, and the sequence number of the request that read it (events generated
    // before it show changes the picture may predate). image is null when nothing is named or the server gave no
    // picture.
    struct Grab {
        std::unique_ptr<WindowImage> image;
        unsigned int sequence = 0;
    };
    Grab grab();

private:
    Grab readThroughSocket();

    const XConnection& mX;
    Transfer mTransfer;
    xcb_pixmap_t mPixmap = XCB_NONE;
    // What pictures are read from: the named picture or the window; and where the window's inside begins in it.
    xcb_drawable_t mDrawable = XCB_NONE;
    int32_t mOffset = 0;
    bool mHidden = false;
    unsigned int mNamedSequence = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBorder = 0;
    int32_t mDepth = 0;
    int32_t mBitsPerPixel = 0;
    // Of the named size; made again when the size changes.
    std::unique_ptr<XShmPicturePool> mPool;
};

} // namespace platform
