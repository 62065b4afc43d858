#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/codec/PixelBuffer.h"

namespace platform::codec {

// Pictures to JPEG files (libjpeg-turbo): the thumbnails of displays and windows.
class JpegEncoder {
public:
    // libjpeg's own default, which the thumbnails use.
    static constexpr int kDefaultQuality = 75;

    // A baseline JPEG (4:2:0 chroma) of a 'BGRA' or 32-bit ARGB picture; the alpha bytes are left out. Empty for
    // another layout or when the library fails. quality: 1 to 100.
    static std::optional<std::vector<uint8_t>> encode(const PixelBuffer& picture, int quality = kDefaultQuality);
};

} // namespace platform::codec
