#include "platform/graphics/DisplayImage.h"

#include "platform/graphics/DisplayService.h"
#include "platform/graphics/WindowImage.h"
#include "platform/graphics/XConnection.h"
#include "platform/graphics/XShmPicturePool.h"
#include "platform/graphics/XShmSegment.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
// Pictures of shared memory that may be held at once; a capture while both are held reads through the socket.
constexpr size_t kSharedPictures = 2;

// The area of the X screen a display covers, in whole pixels; empty when none of it lies on the screen.
struct Area {
    int16_t left = 0;
    int16_t top = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

Area areaOf(const Rect& bounds, const xcb_screen_t& screen) {
    const auto left = static_cast<int32_t>(std::max(0.0, std::floor(bounds.minX())));
    const auto top = static_cast<int32_t>(std::max(0.0, std::floor(bounds.minY())));
    const auto right = static_cast<int32_t>(std::min<double>(screen.width_in_pixels, std::floor(bounds.maxX())));
    const auto bottom = static_cast<int32_t>(std::min<double>(screen.height_in_pixels, std::floor(bounds.maxY())));
    if (right <= left || bottom <= top) {
        return {};
    }
    return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<uint16_t>(right - left),
            static_cast<uint16_t>(bottom - top)};
}

int32_t bitsPerPixelOf(xcb_connection_t* connection, uint8_t depth) {
    int32_t bitsPerPixel = 0;
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); formats.rem > 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            bitsPerPixel = formats.data->bits_per_pixel;
        }
    }
    return bitsPerPixel;
}

// The picture through the socket: the server's reply copied into a picture of our own.
std::shared_ptr<codec::PixelBuffer> captureThroughSocket(const XConnection& x, const Area& area) {
    std::shared_ptr<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(x.get(),
                            xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen()->root, area.left, area.top,
                                          area.width, area.height, ~0u),
                            nullptr),
        XFree());
    if (!reply) {
        return nullptr;
    }
    const int32_t bitsPerPixel = bitsPerPixelOf(x.get(), reply->depth);
    const auto length = static_cast<size_t>(xcb_get_image_data_length(reply.get()));
    const size_t bytesPerRow = length / area.height;
    if (xcb_get_setup(x.get())->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || bitsPerPixel != 32 ||
        bytesPerRow < area.width * 4u) {
        return nullptr;
    }
    const uint8_t* bytes = xcb_get_image_data(reply.get());
    const int32_t depth = reply->depth;
    const WindowImage image(std::move(reply), bytes, area.width, area.height, depth, bitsPerPixel, bytesPerRow);
    return image.toPixelBuffer();
}

// What display pictures are taken through, kept from one picture to the next while $DISPLAY names the same server:
// a connection and a shared segment made for each picture cost several times the picture itself. The server writes
// the picture straight into memory this process reads.
class SharedGrab {
public:
    std::shared_ptr<codec::PixelBuffer> capture(uint32_t displayId) {
        const std::lock_guard<std::mutex> lock(mMutex);
        const char* display = std::getenv("DISPLAY");
        const std::string name = display != nullptr ? display : "";
        if (!mConnection || !mConnection->ok() || name != mDisplay) {
            mPool.reset();
            mConnection = std::make_unique<XConnection>();
            mDisplay = name;
            mShared = mConnection->ok() &&
                      xcb_get_setup(mConnection->get())->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
                      XShmSegment::available(mConnection->get());
        }
        if (!mConnection->ok()) {
            return nullptr;
        }
        const std::optional<Rect> bounds = DisplayService::bounds(displayId);
        if (!bounds || bounds->isEmpty()) {
            return nullptr;
        }
        const Area area = areaOf(*bounds, *mConnection->screen());
        if (area.width == 0) {
            return nullptr;
        }
        if (std::shared_ptr<codec::PixelBuffer> picture = captureShared(area)) {
            return picture;
        }
        return captureThroughSocket(*mConnection, area);
    }

private:
    std::shared_ptr<codec::PixelBuffer> captureShared(const Area& area) {
        if (!mShared) {
            return nullptr;
        }
        xcb_connection_t* connection = mConnection->get();
        if (!mPool || mPool->width() != area.width || mPool->height() != area.height) {
            mPool = std::make_unique<XShmPicturePool>(connection, area.width, area.height, kSharedPictures);
        }
        XShmPicturePool::Picture target = mPool->acquire();
        if (!target.buffer) {
            return nullptr;
        }
        XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, mConnection->screen()->root, area.left, area.top, area.width, area.height,
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, target.segment, 0),
            nullptr));
        if (!reply || (reply->depth != 24 && reply->depth != 32) || bitsPerPixelOf(connection, reply->depth) != 32) {
            return nullptr;
        }
        // The server leaves the fourth byte as it was; the picture is opaque.
        codec::PixelBuffer& picture = *target.buffer;
        for (int32_t row = 0; row < picture.height(); ++row) {
            uint8_t* pixels = picture.baseAddress(0) + static_cast<size_t>(row) * picture.bytesPerRow(0);
            for (int32_t column = 0; column < picture.width(); ++column) {
                uint32_t pixel;
                std::memcpy(&pixel, pixels + static_cast<size_t>(column) * 4, 4);
                pixel |= kOpaque;
                std::memcpy(pixels + static_cast<size_t>(column) * 4, &pixel, 4);
            }
        }
        return target.buffer;
    }

    std::mutex mMutex;
    std::string mDisplay;
    // The pool goes before the connection its segments are attached through.
    std::unique_ptr<XConnection> mConnection;
    std::unique_ptr<XShmPicturePool> mPool;
    bool mShared = false;
};

} // namespace

std::shared_ptr<codec::PixelBuffer> DisplayImage::capture(uint32_t displayId) {
    static SharedGrab grab;
    return grab.capture(displayId);
}

} // namespace platform
