#pragma once

#include <cstdint>

namespace media {

class AudioCaptureAU;

// Receives every buffer the sound capturer records.
class AudioPacketAvailableDelegate {
public:
    virtual ~AudioPacketAvailableDelegate() = default;

    // Interleaved linear PCM in the capturer's configured layout, valid only during the call: dataSize bytes
    // holding numSamples sample frames, flags (always 0) and the host time of the capture. Called on the
    // capturer's thread.
    virtual void audioCaptureAU(AudioCaptureAU* capturer, const uint8_t* data, int32_t dataSize, int32_t numSamples,
                                uint32_t flags, uint64_t timestamp) = 0;
};

} // namespace media
