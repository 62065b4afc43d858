#pragma once

#include <cstdint>

#include "app/media/VideoCaptureConfig.h"

namespace media {

// A width and height in whole pixels or points.
struct VideoSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// A picture capturer (a display or one window). Lifecycle: open → start → pause/resume → stop → close; a closed
// capturer may be opened again. Destroying one closes it.
class VideoCaptureDelegate {
public:
    virtual ~VideoCaptureDelegate() = default;

    // Validates and copies the configuration, completes it and prepares the source. 0, eErrorCodeBusy when already
    // open, or another result code; a failed open leaves the capturer closed.
    virtual int32_t open(const VideoCaptureConfig& config) = 0;
    // Stops, releases the source and every resource, returns to the defaults; harmless when not open.
    virtual void close() = 0;
    // Begins delivering pictures through videoHandler: 0, eErrorCodeNotInitialized when not open, eErrorCodeBusy
    // when already started.
    virtual int32_t start() = 0;
    // Stops delivering; returns once the capturer's own worker has finished.
    virtual void stop() = 0;
    // Drops pictures until resume(): 0, or eErrorCodeFault when not started.
    virtual int32_t pause() = 0;
    virtual int32_t resume() = 0;
    // The configuration as open() completed it.
    virtual const VideoCaptureConfig& config() const = 0;
    // The source's size in pixels and in points.
    virtual VideoSize videoPixelSize() const = 0;
    virtual VideoSize videoSize() const = 0;
    // A further consumer has just started: deliver the last picture again soon, even if the source is still.
    virtual void insertLastImageIfNeed() = 0;
};

} // namespace media
