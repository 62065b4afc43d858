#pragma once

#include <cstdint>

namespace media {

// One buffer of sound: its interleaved channel count, its size in bytes and the bytes (borrowed).
struct AudioBuffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// The buffers of one stretch of sound; interleaved sound needs one.
struct AudioBufferList {
    uint32_t numberBuffers = 0;
    AudioBuffer buffers[1];
};

} // namespace media
