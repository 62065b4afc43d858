#include "platform/graphics/CursorOverlay.h"

#include <xcb/xfixes.h>

#include <algorithm>

namespace platform {

namespace {

// XFixes 2 brought cursor images with their position; ask for the newest we know.
constexpr uint32_t kXFixesMajor = 4;
constexpr uint32_t kXFixesMinor = 0;

// dst + src over it, per channel, with src premultiplied: src + dst × (255 − alpha) / 255, rounded.
inline uint8_t over(uint32_t source, uint8_t destination, uint32_t keep) {
    const uint32_t blended = source + (destination * keep + 127) / 255;
    return static_cast<uint8_t>(std::min<uint32_t>(blended, 255));
}

} // namespace

CursorOverlay::CursorOverlay(xcb_connection_t* connection) : mConnection(connection) {}

bool CursorOverlay::available() {
    if (mAvailable < 0) {
        mAvailable = 0;
        XReply<xcb_xfixes_query_version_reply_t> version;
        XReply<xcb_generic_error_t> error;
        xcb_prefetch_extension_data(mConnection, &xcb_xfixes_id);
        if (syncWithServer(mConnection)) {
            const xcb_query_extension_reply_t* extension = xcb_get_extension_data(mConnection, &xcb_xfixes_id);
            if (extension != nullptr && extension->present != 0 &&
                waitForXReply(mConnection, xcb_xfixes_query_version(mConnection, kXFixesMajor, kXFixesMinor).sequence,
                              -1, kXAnswerTimeout, version, error) == XWaitResult::Ready &&
                version && version->major_version >= 2) {
                mAvailable = 1;
            }
        }
    }
    return mAvailable == 1;
}

void CursorOverlay::request() {
    mPending = xcb_xfixes_get_cursor_image(mConnection).sequence;
    mRequested = true;
}

XWaitResult CursorOverlay::receive(int wakeFd, std::chrono::milliseconds timeout) {
    if (!mRequested) {
        request();
    }
    mRequested = false;
    XReply<xcb_xfixes_get_cursor_image_reply_t> reply;
    XReply<xcb_generic_error_t> error;
    const XWaitResult result = waitForXReply(mConnection, mPending, wakeFd, timeout, reply, error);
    if (result != XWaitResult::Ready || !reply) {
        return result;
    }
    const int32_t width = reply->width;
    const int32_t height = reply->height;
    const auto count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (width > kMaxCursorSide || height > kMaxCursorSide ||
        static_cast<size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(reply.get())) < count) {
        return result; // keeps the last good cursor
    }
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    mCursor.x = reply->x;
    mCursor.y = reply->y;
    mCursor.hotX = reply->xhot;
    mCursor.hotY = reply->yhot;
    mCursor.width = width;
    mCursor.height = height;
    mCursor.serial = reply->cursor_serial;
    mCursor.pixels.assign(pixels, pixels + count);
    return result;
}

bool CursorOverlay::refresh() {
    request();
    return receive() == XWaitResult::Ready;
}

void CursorOverlay::draw(const CursorImage& cursor, codec::PixelBuffer& picture, int32_t left, int32_t top) {
    // Byte positions of blue, green and red in a pixel of the picture.
    int blue = 0;
    int green = 1;
    int red = 2;
    if (picture.format() == codec::PixelFormat::ARGB32) {
        red = 1;
        green = 2;
        blue = 3;
    } else if (picture.format() != codec::PixelFormat::BGRA32) {
        return;
    }
    if (cursor.pixels.size() < static_cast<size_t>(cursor.width) * static_cast<size_t>(cursor.height)) {
        return;
    }
    // The cursor's rectangle in the picture's pixels, clipped to the picture (64-bit: positions come from outside).
    const int64_t originX = int64_t{cursor.x} - cursor.hotX - left;
    const int64_t originY = int64_t{cursor.y} - cursor.hotY - top;
    const int64_t firstX = std::max<int64_t>(0, -originX);
    const int64_t firstY = std::max<int64_t>(0, -originY);
    const int64_t endX = std::min<int64_t>(cursor.width, int64_t{picture.width()} - originX);
    const int64_t endY = std::min<int64_t>(cursor.height, int64_t{picture.height()} - originY);
    uint8_t* const base = picture.baseAddress(0);
    const size_t stride = picture.bytesPerRow(0);
    for (int64_t row = firstY; row < endY; ++row) {
        const uint32_t* source = cursor.pixels.data() + row * cursor.width;
        uint8_t* target = base + static_cast<size_t>(originY + row) * stride;
        for (int64_t column = firstX; column < endX; ++column) {
            const uint32_t pixel = source[column];
            const uint32_t alpha = pixel >> 24;
            if (alpha == 0) {
                continue;
            }
            uint8_t* out = target + static_cast<size_t>(originX + column) * 4;
            const uint32_t keep = 255 - alpha;
            out[red] = over((pixel >> 16) & 0xFF, out[red], keep);
            out[green] = over((pixel >> 8) & 0xFF, out[green], keep);
            out[blue] = over(pixel & 0xFF, out[blue], keep);
        }
    }
}

} // namespace platform
