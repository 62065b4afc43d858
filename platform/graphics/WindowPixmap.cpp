#include "platform/graphics/WindowPixmap.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <utility>

#include "platform/graphics/XWait.h"

namespace platform {

namespace {

constexpr uint32_t kAllPlanes = ~0u;

// Bits per pixel of the server's ZPixmap layout at a depth; 0 when it has none.
int32_t bitsPerPixelAt(xcb_connection_t* connection, int32_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); formats.rem > 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            return formats.data->bits_per_pixel;
        }
    }
    return 0;
}

} // namespace

WindowPixmap::WindowPixmap(const XConnection& x, Transfer transfer) : mX(x), mTransfer(transfer) {}

WindowPixmap::~WindowPixmap() {
    release();
    // The segments go back to the server while the connection is still open; pictures held elsewhere stay valid.
    mPool.reset();
}

void WindowPixmap::release() {
    if (mPixmap != XCB_NONE) {
        xcb_free_pixmap(mX.get(), mPixmap);
        xcb_flush(mX.get());
        mPixmap = XCB_NONE;
    }
    mDrawable = XCB_NONE;
}

bool WindowPixmap::name(xcb_window_t window, Source source) {
    release();
    mHidden = false;
    xcb_connection_t* connection = mX.get();
    const bool offScreen = source == Source::OffScreen;
    const xcb_pixmap_t pixmap = offScreen ? xcb_generate_id(connection) : XCB_NONE;
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(connection, window);
    const xcb_void_cookie_t named = offScreen ? xcb_composite_name_window_pixmap_checked(connection, window, pixmap)
                                              : xcb_void_cookie_t{attributesCookie.sequence};
    // The window's border, and the size of the picture as named (the inside and the border on every side).
    const xcb_get_geometry_cookie_t windowCookie = xcb_get_geometry(connection, window);
    const xcb_get_geometry_cookie_t pixmapCookie = xcb_get_geometry(connection, offScreen ? pixmap : window);
    XReply<xcb_get_window_attributes_reply_t> attributes;
    XReply<xcb_get_geometry_reply_t> windowGeometry;
    XReply<xcb_get_geometry_reply_t> pixmapGeometry;
    XReply<xcb_generic_error_t> error;
    bool answered = waitForXReply(connection, attributesCookie.sequence, -1, kXAnswerTimeout, attributes, error) ==
                    XWaitResult::Ready;
    answered = answered && waitForXReply(connection, windowCookie.sequence, -1, kXAnswerTimeout, windowGeometry,
                                         error) == XWaitResult::Ready;
    answered = answered && waitForXReply(connection, pixmapCookie.sequence, -1, kXAnswerTimeout, pixmapGeometry,
                                         error) == XWaitResult::Ready;
    if (!answered) {
        // The server is not answering; whatever comes later is dropped unread.
        for (const unsigned int sequence : {windowCookie.sequence, pixmapCookie.sequence}) {
            xcb_discard_reply(connection, sequence);
        }
        if (offScreen) {
            xcb_discard_reply(connection, named.sequence);
        }
        return false;
    }
    // A window that is there but not viewable is refused a picture as one that has gone is; its attributes, asked
    // first, tell the two apart.
    mHidden = attributes && attributes->map_state != XCB_MAP_STATE_VIEWABLE;
    // Answered by now (a later request's reply has come), so this does not wait.
    if (offScreen) {
        if (XReply<xcb_generic_error_t> namingError{xcb_request_check(connection, named)}) {
            return false;
        }
    }
    // A pixmap was named: whatever else is wrong, it is given back.
    mPixmap = pixmap;
    mDrawable = offScreen ? pixmap : window;
    mNamedSequence = named.sequence;
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !windowGeometry || !pixmapGeometry) {
        release();
        return false;
    }
    mBorder = windowGeometry->border_width;
    // The window itself is read from its inside's corner; its off-screen picture holds the border too.
    mOffset = offScreen ? mBorder : 0;
    mWidth = pixmapGeometry->width - (offScreen ? 2 * mBorder : 0);
    mHeight = pixmapGeometry->height - (offScreen ? 2 * mBorder : 0);
    mDepth = pixmapGeometry->depth;
    mBitsPerPixel = bitsPerPixelAt(connection, mDepth);
    if (mWidth < 1 || mHeight < 1 || mBitsPerPixel == 0) {
        release();
        return false;
    }
    const bool shareable = mTransfer == Transfer::SharedMemory && mBitsPerPixel == 32 && (mDepth == 24 || mDepth == 32);
    if (!shareable) {
        mPool.reset();
    } else if (!mPool || mPool->width() != mWidth || mPool->height() != mHeight) {
        mPool = std::make_unique<XShmPicturePool>(connection, mWidth, mHeight, kPoolPictures);
    }
    return true;
}

WindowPixmap::Grab WindowPixmap::grab() {
    if (mDrawable == XCB_NONE) {
        return {};
    }
    XShmPicturePool::Picture target = mPool ? mPool->acquire() : XShmPicturePool::Picture{};
    if (!target.buffer) {
        return readThroughSocket();
    }
    xcb_connection_t* connection = mX.get();
    const unsigned int sequence =
        xcb_shm_get_image(connection, mDrawable, static_cast<int16_t>(mOffset), static_cast<int16_t>(mOffset),
                          static_cast<uint16_t>(mWidth), static_cast<uint16_t>(mHeight), kAllPlanes,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, target.segment, 0)
            .sequence;
    XReply<xcb_shm_get_image_reply_t> reply;
    XReply<xcb_generic_error_t> error;
    if (waitForXReply(connection, sequence, -1, kXAnswerTimeout, reply, error) != XWaitResult::Ready || !reply ||
        reply->depth != mDepth || reply->size != static_cast<uint32_t>(mWidth) * static_cast<uint32_t>(mHeight) * 4) {
        return {nullptr, sequence};
    }
    return {std::make_unique<WindowImage>(std::move(target.buffer), mDepth), sequence};
}

WindowPixmap::Grab WindowPixmap::readThroughSocket() {
    xcb_connection_t* connection = mX.get();
    const unsigned int sequence =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, mDrawable, static_cast<int16_t>(mOffset),
                      static_cast<int16_t>(mOffset), static_cast<uint16_t>(mWidth), static_cast<uint16_t>(mHeight),
                      kAllPlanes)
            .sequence;
    XReply<xcb_get_image_reply_t> reply;
    XReply<xcb_generic_error_t> error;
    if (waitForXReply(connection, sequence, -1, kXAnswerTimeout, reply, error) != XWaitResult::Ready || !reply) {
        return {nullptr, sequence};
    }
    const auto length = static_cast<size_t>(xcb_get_image_data_length(reply.get()));
    const size_t bytesPerRow = length / static_cast<size_t>(mHeight);
    if (bytesPerRow * 8 < static_cast<size_t>(mWidth) * static_cast<size_t>(mBitsPerPixel)) {
        return {nullptr, sequence};
    }
    const uint8_t* bytes = xcb_get_image_data(reply.get());
    const int32_t depth = reply->depth;
    std::shared_ptr<const void> owner(reply.release(), XFree());
    return {std::make_unique<WindowImage>(std::move(owner), bytes, mWidth, mHeight, depth, mBitsPerPixel, bytesPerRow),
            sequence};
}

} // namespace platform
