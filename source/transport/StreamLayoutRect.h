#pragma once

#include <cstdint>

namespace PLX {

// Where a projected stream sits on the receiver's screen, in the receiver's pixels.
struct StreamLayoutRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace PLX
