#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/PixelBuffer.h"

namespace platform::codec {

// Scales 32-bit pictures with high-quality interpolation (libswscale, Lanczos).
class PictureScaler {
public:
    // A new picture of the same 32-bit layout at the size; null for '420f', a refused size, or when the library
    // fails.
    static std::shared_ptr<PixelBuffer> scale(const PixelBuffer& picture, int32_t width, int32_t height);
};

} // namespace platform::codec
