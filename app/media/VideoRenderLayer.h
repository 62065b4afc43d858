#pragma once

#include <cstdint>
#include <memory>

#include "app/media/VideoDecodedDataListener.h"
#include "platform/codec/PixelBuffer.h"

namespace media {

// The picture layer of a host view that the earlier renderers show decoded pictures in: it shows the newest
// picture it was given, fitted whole into its bounds.
class VideoRenderLayer {
public:
    virtual ~VideoRenderLayer() = default;

    // Takes one picture to show; any thread.
    virtual void enqueue(const std::shared_ptr<const VideoSampleBuffer>& sample) = 0;
    // Drops the picture shown.
    virtual void flush() = 0;
    // The layer can show nothing more and is to be made again.
    virtual bool failed() const = 0;
    // What the layer shows, drawn into a 'BGRA' picture of that size (bars where the proportions differ); null
    // before the first picture. Main thread.
    virtual std::shared_ptr<platform::codec::PixelBuffer> renderInContext(int32_t width, int32_t height) = 0;
};

} // namespace media
