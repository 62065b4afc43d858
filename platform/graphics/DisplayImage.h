#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/PixelBuffer.h"

namespace platform {

// One picture of a display, taken at once: for still pictures of the screen (thumbnails), where a display stream
// would be too much.
class DisplayImage {
public:
    // An opaque 'BGRA' picture of the display (an identifier of DisplayService) at its size in pixels; null when
    // the display is unknown, there is no X server, or its screen is not 24- or 32-bit true colour.
    static std::shared_ptr<codec::PixelBuffer> capture(uint32_t displayId);
};

} // namespace platform
