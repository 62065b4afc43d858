#pragma once

#include <cstdint>
#include <memory>

#include "app/media/VideoEncoderConfig.h"
#include "platform/codec/MediaClock.h"
#include "platform/codec/PixelBuffer.h"

namespace media {

// A video encoder. Lifecycle: open → encode ... → close; a new picture size means a new encoder. Destroying one
// closes it.
class VideoEncoderDelegate {
public:
    virtual ~VideoEncoderDelegate() = default;

    // Validates and copies the configuration and starts the encoder: 0 or a result code; a failed open leaves the
    // encoder closed.
    virtual int32_t open(const VideoEncoderConfig& config) = 0;
    // Hands the frames still inside the encoder to the handler and returns to the defaults; harmless when closed.
    virtual void close() = 0;
    // Submits one picture with its presentation time and duration (host clock); flags bit 0 asks for a key frame.
    // 0, or eErrorCodeFault.
    virtual int32_t encode(const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                           const platform::codec::MediaTime& timestamp, const platform::codec::MediaTime& duration,
                           uint32_t flags) = 0;
};

} // namespace media
