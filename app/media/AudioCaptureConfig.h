#pragma once

#include <cstdint>
#include <functional>

namespace media {

// Sound bytes with their byte count, number of sample frames, flags and host time; only the capture-session
// capturer delivers this way.
using AudioHandler =
    std::function<void(const uint8_t* data, uint32_t byteCount, uint32_t sampleCount, uint32_t flags, uint64_t time)>;

// What a caller asks of a sound capturer.
struct AudioCaptureConfig {
    // System sound through the loopback device, falling back to the built-in microphone.
    static constexpr int32_t kSourceLoopbackOrMicrophone = 0;
    static constexpr int32_t kSourceMicrophone = 1;
    // System sound through the loopback device only; what the application uses.
    static constexpr int32_t kSourceLoopback = 2;

    int32_t source = 0;
    int32_t sampleRate = 0;    // above 0
    int32_t numOfChannels = 0; // 1 or 2
    int32_t bitsPerSample = 0; // 16 or 32
    // Linear-PCM format flags (AudioStreamBasicDescription.h); the non-interleaved flag must be clear.
    uint32_t formatFlags = 0;
    AudioHandler handler;
};

} // namespace media
