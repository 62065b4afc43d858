#include "platform/codec/PictureScaler.h"

#include "platform/codec/LibavOwners.h"

namespace platform::codec {

std::shared_ptr<PixelBuffer> PictureScaler::scale(const PixelBuffer& picture, int32_t width, int32_t height) {
    if (picture.planeCount() != 1) {
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> scaled = PixelBuffer::create(picture.format(), width, height);
    if (!scaled) {
        return nullptr;
    }
    // Both 32-bit layouts keep their bytes where they are, so one byte order serves for both.
    libav::ScalerPtr scaler(sws_getContext(picture.width(), picture.height(), AV_PIX_FMT_BGRA, width, height,
                                           AV_PIX_FMT_BGRA, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                           nullptr, nullptr, nullptr));
    if (!scaler) {
        return nullptr;
    }
    const uint8_t* source[4] = {picture.baseAddress(0), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(picture.bytesPerRow(0)), 0, 0, 0};
    uint8_t* target[4] = {scaled->baseAddress(0), nullptr, nullptr, nullptr};
    const int targetStride[4] = {static_cast<int>(scaled->bytesPerRow(0)), 0, 0, 0};
    if (sws_scale(scaler.get(), source, sourceStride, 0, picture.height(), target, targetStride) != height) {
        return nullptr;
    }
    return scaled;
}

} // namespace platform::codec
