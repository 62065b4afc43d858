#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/codec/PixelBuffer.h"

namespace platform::codec {

// Pictures to PNG files (libpng): thumbnails sent to receivers and remote-view snapshots.
class PngEncoder {
public:
    // An 8-bit RGB PNG of a 'BGRA' or 32-bit ARGB picture. The alpha bytes are left out: pictures of an X screen
    // carry no meaningful alpha, and keeping it would make them transparent. Empty for another layout or when the
    // library fails.
    static std::optional<std::vector<uint8_t>> encode(const PixelBuffer& picture);
};

} // namespace platform::codec
