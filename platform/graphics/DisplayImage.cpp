#include "platform/graphics/DisplayImage.h"

#include "platform/graphics/DisplayService.h"
#include "platform/graphics/WindowImage.h"
#include "platform/graphics/XConnection.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<codec::PixelBuffer> DisplayImage::capture(uint32_t displayId) {
    const std::optional<Rect> bounds = DisplayService::bounds(displayId);
    if (!bounds || bounds->isEmpty()) {
        return nullptr;
    }
    XConnection x;
    if (!x.ok()) {
        return nullptr;
    }
    xcb_screen_t* screen = x.screen();
    // The part of the display that lies on the X screen.
    const auto left = static_cast<int32_t>(std::max(0.0, std::floor(bounds->minX())));
    const auto top = static_cast<int32_t>(std::max(0.0, std::floor(bounds->minY())));
    const auto right = static_cast<int32_t>(std::min<double>(screen->width_in_pixels, std::floor(bounds->maxX())));
    const auto bottom = static_cast<int32_t>(std::min<double>(screen->height_in_pixels, std::floor(bounds->maxY())));
    if (right <= left || bottom <= top) {
        return nullptr;
    }
    const auto width = static_cast<uint16_t>(right - left);
    const auto height = static_cast<uint16_t>(bottom - top);
    std::shared_ptr<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(x.get(),
                            xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(left),
                                          static_cast<int16_t>(top), width, height, ~0u),
                            nullptr),
        XFree());
    if (!reply) {
        return nullptr;
    }
    int32_t bitsPerPixel = 0;
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == reply->depth) {
            bitsPerPixel = formats.data->bits_per_pixel;
        }
    }
    const auto length = static_cast<size_t>(xcb_get_image_data_length(reply.get()));
    const size_t bytesPerRow = length / height;
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || bitsPerPixel != 32 || bytesPerRow < width * 4u) {
        return nullptr;
    }
    const uint8_t* bytes = xcb_get_image_data(reply.get());
    const int32_t depth = reply->depth;
    const WindowImage image(std::move(reply), bytes, width, height, depth, bitsPerPixel, bytesPerRow);
    return image.toPixelBuffer();
}

} // namespace platform
