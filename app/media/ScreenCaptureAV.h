#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/media/ScreenCaptureBase.h"
#include "app/media/VideoCaptureConfig.h"
#include "app/media/VideoCaptureDelegate.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/DisplayStream.h"

namespace media {

// A second display capturer that the pipeline can use in place of ScreenCaptureCG: the same display stream, run as a
// plain capture session. Every picture is delivered as it comes, at most fps a second, with the time since the one
// before as its duration; nothing is re-delivered (insertLastImageIfNeed does nothing). Pictures are the stream's
// pooled buffers, so a consumer may keep one past the call. Nothing in the application creates it.
class ScreenCaptureAV : public ScreenCaptureBase, public VideoCaptureDelegate {
public:
    static constexpr int32_t kQueueDepth = 3;

    ScreenCaptureAV();
    ~ScreenCaptureAV() override;

    // VideoCaptureDelegate. open() adds to the base's codes: eErrorCodeBusy when already open, eErrorCodeFault when
    // the display cannot be captured (no X server with shared memory and damage reports, a refused output size).
    // The mouseClick setting has no effect: X servers draw no click marks.
    int32_t open(const VideoCaptureConfig& config) override;
    void close() override;
    int32_t start() override;
    // Returns once the stream has stopped: no picture is delivered afterwards.
    void stop() override;
    int32_t pause() override;
    int32_t resume() override;
    const VideoCaptureConfig& config() const override { return conf(); }
    VideoSize videoPixelSize() const override { return displayPixelSize(); }
    VideoSize videoSize() const override { return displaySize(); }
    void insertLastImageIfNeed() override {}

    void resetToDefault() override;

private:
    // The stream's handler, on its thread: a picture, a dropped one, or the stream's end.
    void onFrame(platform::DisplayStream::FrameStatus status, uint64_t displayTime,
                 const std::shared_ptr<platform::codec::PixelBuffer>& picture);

    std::unique_ptr<platform::DisplayStream> mCaptureSession;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mPaused{false};
    // The stream thread's own: the time of the picture before, 0 before the first.
    uint64_t mLastDisplayTime = 0;
};

} // namespace media
