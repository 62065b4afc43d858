#pragma once

#include <cstdint>

namespace media {

class Source;

// Receives what one stream source sends towards its receiver.
class SourceListener {
public:
    virtual ~SourceListener() = default;

    // One encoded H.264 frame in Annex B form (flags bit 0: key frame; time in host-clock ticks), on the source's
    // video sender; the bytes are valid only during the call, which may block while the frame is sent.
    virtual void onSourceVideoData(Source* source, const uint8_t* data, int32_t size, int32_t width, int32_t height,
                                   uint32_t flags, uint64_t timestamp) = 0;
    // One sound buffer of numOfSamples sample frames, on the source's audio sender.
    virtual void onSourceAudioData(Source* source, const uint8_t* data, int32_t size, int32_t numOfSamples,
                                   uint32_t flags, uint64_t timestamp) = 0;
    // The unit's capture error, on the main thread.
    virtual void onSourceError(Source* source, int32_t code) = 0;
};

} // namespace media
