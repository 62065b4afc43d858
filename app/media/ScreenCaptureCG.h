#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/media/ScreenCaptureBase.h"
#include "app/media/VideoCaptureConfig.h"
#include "app/media/VideoCaptureDelegate.h"
#include "platform/codec/MediaClock.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/DisplayStream.h"
#include "source/Utils/ConditionVariable.h"

namespace media {

// Projects one whole display: runs the display stream of the display the configuration names and hands every new
// picture to videoHandler, on the stream's thread. A still screen delivers nothing (the stream only reports that
// it is idle); when a further consumer starts, insertLastImageIfNeed() has a small worker deliver the last picture
// again a few times as a key frame.
//
// When the display changes size (a new mode), the pictures take the stream size of the new size at once; the
// completed configuration and the sizes follow.
//
// Pictures come from the display stream's pool: each delivery is a picture nobody else holds, so a consumer may keep
// the reference past the call (the last picture is also kept here for re-delivery).
class ScreenCaptureCG : public ScreenCaptureBase, public VideoCaptureDelegate {
public:
    // Display-stream settings.
    static constexpr int32_t kQueueDepth = 3;
    static constexpr double kMinimumFrameTime = 0.033;
    // The worker's period, the re-deliveries one request asks for, and the age below which the last picture counts
    // as fresh (pictures are flowing, so none is re-delivered).
    static constexpr uint32_t kWorkerTickMs = 33;
    static constexpr int32_t kInsertionsPerRequest = 4;
    static constexpr double kInsertMinimumAgeSeconds = 0.1;

    ScreenCaptureCG();
    ~ScreenCaptureCG() override;

    // VideoCaptureDelegate. open() adds to the base's codes: eErrorCodeBusy when already open, eErrorCodeFault when
    // the picture buffers cannot be made, eErrorCodeNoMem when the display stream cannot be made.
    int32_t open(const VideoCaptureConfig& config) override;
    void close() override;
    int32_t start() override;
    void stop() override;
    int32_t pause() override;
    int32_t resume() override;
    const VideoCaptureConfig& config() const override { return conf(); }
    // The display's size as last seen (it follows a change of mode).
    VideoSize videoPixelSize() const override;
    VideoSize videoSize() const override;
    void insertLastImageIfNeed() override;

    void resetToDefault() override;

private:
    // The display stream's handler, on its thread.
    void onFrame(platform::DisplayStream::FrameStatus status, uint64_t displayTime,
                 const std::shared_ptr<platform::codec::PixelBuffer>& picture);
    // Re-delivers the last picture while requests are pending; runs on captureDispatchQueue until stop().
    void workerLoop();
    // The display changed size and the stream follows it: the sizes and the completed configuration take the new
    // values. Called with mPixelBufferMutex held.
    void followDisplaySize(int32_t outputWidth, int32_t outputHeight);

    uint32_t mDisplayId = 0;

    std::unique_ptr<platform::DisplayStream> mDisplayStream;
    // The last complete picture (the display stream's; kept for re-delivery).
    std::shared_ptr<platform::codec::PixelBuffer> mPixelBuffer;
    // Guards the delivery of pictures, the picture above, the times, the request count and the sizes once running.
    mutable std::mutex mPixelBufferMutex;
    uint64_t mLastDisplayTime = 0;
    uint64_t mCaptureCounter = 0;
    platform::codec::MediaTime mCaptureTimestamp;
    platform::codec::MediaTime mCaptureDuration;
    int32_t mRequestInsertLastImage = 0;
    // Wakes the worker for a request or the stop.
    std::condition_variable mInsertRequested;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mCaptureDispatchQueueKeepAlive{false};
    std::atomic<bool> mFinished{true};
    std::unique_ptr<platform::dispatch::Group> mDispatchGroup;
    std::unique_ptr<platform::dispatch::Queue> mCaptureDispatchQueue;
    // Signalled when the display stream reports that it stopped.
    PLX::ConditionVariable mFinishedCond;
};

} // namespace media
