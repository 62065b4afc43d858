#pragma once

#include <cstdint>

namespace platform::codec {

// Picture layouts, by the four-character codes pictures are tagged with along the media road.
enum class PixelFormat : uint32_t {
    // '420f': 8-bit 4:2:0 Y'CbCr, full range, two planes: luma, then Cb Cr pairs at half width and half height
    // (the layout FFmpeg calls NV12).
    BiPlanar420FullRange = 0x34323066,
    // 'BGRA': one plane of 32-bit pixels, bytes blue, green, red, alpha (little-endian 0xAARRGGBB words, as X11
    // hands out 24- and 32-bit pictures).
    BGRA32 = 0x42475241,
    // 32: one plane of 32-bit pixels, bytes alpha, red, green, blue.
    ARGB32 = 0x00000020,
};

} // namespace platform::codec
