#pragma once

#include <memory>

#include "platform/codec/MediaClock.h"
#include "platform/codec/PixelBuffer.h"

namespace media {

// One decoded picture as the remote-view decoder hands it on: a 'BGRA' picture ready to paint, its presentation
// time (no duration and no decode time are known), and how it is to be shown. Shared: the decoder keeps the last
// one, a listener may keep it as long as it likes; nobody writes into it.
struct VideoSampleBuffer {
    std::shared_ptr<const platform::codec::PixelBuffer> picture;
    platform::codec::MediaTime presentationTime;
    // Show at once, without waiting for the presentation time.
    bool displayImmediately = true;
    bool notSync = true;
    bool isDependedOnByOthers = false;
};

// Receives the remote-view decoder's pictures: on the main queue, once per decoded picture, in decoding order.
class VideoDecodedDataListener {
public:
    virtual ~VideoDecodedDataListener() = default;

    virtual void onVideoDecodedData(const std::shared_ptr<const VideoSampleBuffer>& sampleBuffer) = 0;
};

} // namespace media
