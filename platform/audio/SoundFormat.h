#pragma once

#include <cstdint>

namespace platform::audio {

// Interleaved linear PCM as a device runs it or as a recording asks for it.
struct SoundFormat {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    bool isFloat = false;
    bool isSigned = true;
    bool isBigEndian = false;

    uint32_t bytesPerFrame() const { return channels * (bitsPerSample / 8); }
    friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};

} // namespace platform::audio
