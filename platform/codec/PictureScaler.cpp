#include "platform/codec/PictureScaler.h"

#include <libyuv/scale_argb.h>

namespace platform::codec {

std::shared_ptr<PixelBuffer> PictureScaler::scale(const PixelBuffer& picture, int32_t width, int32_t height) {
    if (picture.planeCount() != 1) {
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> scaled = PixelBuffer::create(picture.format(), width, height);
    if (!scaled) {
        return nullptr;
    }
    // The four bytes of a pixel are scaled alike, whichever order they come in, so one call serves both 32-bit
    // layouts. libyuv's own filters for these pictures are bilinear, which at more than twice smaller skips pixels:
    // the picture is first halved, each pixel the average of four, while it stays at least twice the size asked.
    const PixelBuffer* from = &picture;
    std::shared_ptr<PixelBuffer> half;
    while (from->width() / 2 >= width && from->height() / 2 >= height) {
        std::shared_ptr<PixelBuffer> next =
            PixelBuffer::create(picture.format(), from->width() / 2, from->height() / 2);
        if (!next || libyuv::ARGBScale(from->baseAddress(0), static_cast<int>(from->bytesPerRow(0)), next->width() * 2,
                                       next->height() * 2, next->baseAddress(0), static_cast<int>(next->bytesPerRow(0)),
                                       next->width(), next->height(), libyuv::kFilterBox) != 0) {
            return nullptr;
        }
        half = std::move(next);
        from = half.get();
    }
    const int result = libyuv::ARGBScale(
        from->baseAddress(0), static_cast<int>(from->bytesPerRow(0)), from->width(), from->height(),
        scaled->baseAddress(0), static_cast<int>(scaled->bytesPerRow(0)), width, height, libyuv::kFilterBilinear);
    return result == 0 ? scaled : nullptr;
}

} // namespace platform::codec
