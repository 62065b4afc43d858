#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/PixelBuffer.h"

namespace platform::codec {

// Scales 32-bit pictures with high-quality interpolation (libyuv): a picture more than twice the size asked is first
// halved, each pixel the average of four, as often as it stays at least twice that size, and then scaled the rest of
// the way bilinearly, so that no pixel is skipped. A screen's thumbnail of 944 × 531 costs about a millisecond.
class PictureScaler {
public:
    // A new picture of the same 32-bit layout at the size; null for '420f', a refused size, or when the library
    // fails.
    static std::shared_ptr<PixelBuffer> scale(const PixelBuffer& picture, int32_t width, int32_t height);
};

} // namespace platform::codec
