#include "app/media/ScreenCaptureCG.h"

#include <chrono>
#include <thread>

#include "app/media/SourceProvider.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/DisplayService.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Logger.h"

namespace media {

using platform::DisplayStream;
using platform::codec::MediaClock;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;
using FrameStatus = DisplayStream::FrameStatus;

ScreenCaptureCG::ScreenCaptureCG() {
    ScreenCaptureCG::resetToDefault();
}

ScreenCaptureCG::~ScreenCaptureCG() {
    ScreenCaptureCG::close();
}

void ScreenCaptureCG::resetToDefault() {
    ScreenCaptureBase::resetToDefault();
    mDisplayStream.reset();
    mDisplayId = 0;
    {
        std::lock_guard<std::mutex> lock(mPixelBufferMutex);
        mPixelBuffer.reset();
        mLastDisplayTime = 0;
        mCaptureCounter = 0;
        mCaptureTimestamp = MediaTime::invalid();
        mCaptureDuration = MediaTime::invalid();
        mRequestInsertLastImage = 0;
    }
    mRunning = false;
    mPaused = false;
    mCaptureDispatchQueueKeepAlive = false;
    mFinished = true;
    mDispatchGroup.reset();
    mCaptureDispatchQueue.reset();
}

int32_t ScreenCaptureCG::open(const VideoCaptureConfig& config) {
    if (mConf.videoHandler) {
        return PLX::eErrorCodeBusy;
    }
    const int32_t result = ScreenCaptureBase::open(config);
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    // The display stream fills its own pooled buffers of the output size; a size no buffer can have fails here.
    if (mConf.outputWidth < 1 || mConf.outputHeight < 1 || mConf.outputWidth > PixelBuffer::kMaxDimension ||
        mConf.outputHeight > PixelBuffer::kMaxDimension) {
        close();
        return PLX::eErrorCodeFault;
    }
    DisplayStream::Properties properties;
    properties.showCursor = mConf.cursor;
    properties.queueDepth = kQueueDepth;
    properties.preserveAspectRatio = mConf.keepAspectRatio;
    properties.minimumFrameTime = kMinimumFrameTime;
    // A display that changes size (a new mode) is followed at the stream size of its new size: the pictures, then
    // the encoder and the receivers' configuration, take that size.
    properties.outputSizeFor = [](int32_t width, int32_t height) {
        const StreamSize size =
            SourceProvider::streamSizeFor({static_cast<double>(width), static_cast<double>(height)});
        return std::make_pair(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
    };
    const PixelFormat format =
        mDisplayPixelFormat == kDisplayPixelFormatBGRA ? PixelFormat::BGRA32 : PixelFormat::BiPlanar420FullRange;
    // The stream is destroyed (its thread joined) before this object, so the handler may use `this`.
    mDisplayId = mOnlineDisplayList[static_cast<size_t>(mConf.index)];
    mDisplayStream = DisplayStream::create(
        mDisplayId, mConf.outputWidth, mConf.outputHeight, format, properties,
        [this](FrameStatus status, uint64_t displayTime, const std::shared_ptr<PixelBuffer>& picture) {
            onFrame(status, displayTime, picture);
        });
    if (!mDisplayStream) {
        close();
        return PLX::eErrorCodeNoMem;
    }
    mDispatchGroup = std::make_unique<platform::dispatch::Group>();
    mCaptureDispatchQueue = std::make_unique<platform::dispatch::Queue>(platform::dispatch::Queue::serial());
    return PLX::eErrorCodeSuccess;
}

void ScreenCaptureCG::close() {
    stop();
    mDisplayStream.reset();
    {
        std::lock_guard<std::mutex> lock(mPixelBufferMutex);
        mPixelBuffer.reset();
    }
    resetToDefault();
    ScreenCaptureBase::close();
}

int32_t ScreenCaptureCG::start() {
    if (!mConf.videoHandler) {
        return PLX::eErrorCodeNotInitialized;
    }
    if (mRunning) {
        return PLX::eErrorCodeBusy;
    }
    mPaused = false;
    mFinished = false;
    mFinishedCond.reset();
    if (!mDisplayStream->start()) {
        mFinished = true; // a stream that did not start never reports that it stopped
        stop();
        return PLX::eErrorCodeFault;
    }
    mCaptureDispatchQueueKeepAlive = true;
    mCaptureDispatchQueue->async(*mDispatchGroup, [this] { workerLoop(); });
    mRunning = true;
    return PLX::eErrorCodeSuccess;
}

void ScreenCaptureCG::stop() {
    {
        std::lock_guard<std::mutex> lock(mPixelBufferMutex);
        mCaptureDispatchQueueKeepAlive = false;
    }
    mInsertRequested.notify_all();
    if (mDispatchGroup) {
        mDispatchGroup->wait();
    }
    mPaused = true;
    if (mDisplayStream && !mFinished) {
        mDisplayStream->stop();
        // A signal left from an earlier run may end one wait early; the flag says when this run has stopped.
        while (!mFinished) {
            mFinishedCond.wait();
        }
    }
    mRunning = false;
}

int32_t ScreenCaptureCG::pause() {
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = true;
    return PLX::eErrorCodeSuccess;
}

int32_t ScreenCaptureCG::resume() {
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = false;
    return PLX::eErrorCodeSuccess;
}

void ScreenCaptureCG::insertLastImageIfNeed() {
    {
        std::lock_guard<std::mutex> lock(mPixelBufferMutex);
        mRequestInsertLastImage = kInsertionsPerRequest;
    }
    mInsertRequested.notify_all();
}

void ScreenCaptureCG::onFrame(FrameStatus status, uint64_t displayTime, const std::shared_ptr<PixelBuffer>& picture) {
    switch (status) {
    case FrameStatus::Stopped:
        mFinished = true;
        mFinishedCond.signal();
        return;
    case FrameStatus::Error:
        // The X server went away or failed: the owner hears of it, and the stream ends with Stopped.
        PLX::faultLine("[E] ScreenCaptureCG: THE DISPLAY STREAM FAILED. (%d)\n", PLX::eErrorCodeIO);
        if (mConf.errorHandler) {
            mConf.errorHandler(PLX::eErrorCodeIO);
        }
        return;
    default:
        break;
    }
    std::lock_guard<std::mutex> lock(mPixelBufferMutex);
    if (mPaused) {
        return;
    }
    switch (status) {
    case FrameStatus::Idle:
        platform::systemLog(">>>>>>>>>>>>>>>>>>kCGDisplayStreamFrameStatusFrameIdle");
        break;
    case FrameStatus::Blank:
        platform::systemLog(">>>>>>>>>>>>>>>>>>kCGDisplayStreamFrameStatusFrameBlank");
        break;
    case FrameStatus::Complete: {
        if (picture->width() != mConf.outputWidth || picture->height() != mConf.outputHeight) {
            followDisplaySize(picture->width(), picture->height());
        }
        ++mCaptureCounter;
        mPixelBuffer = picture;
        const uint64_t elapsed = mCaptureCounter < 2 ? 0 : displayTime - mLastDisplayTime;
        mLastDisplayTime = displayTime;
        mCaptureTimestamp = MediaClock::mediaTimeFromHostTime(displayTime);
        mCaptureDuration = MediaClock::mediaTimeFromHostTime(elapsed);
        mConf.videoHandler(mPixelBuffer, mCaptureTimestamp, mCaptureDuration, 0, false);
        break;
    }
    default:
        break;
    }
}

void ScreenCaptureCG::followDisplaySize(int32_t outputWidth, int32_t outputHeight) {
    const std::optional<platform::DisplayMode> mode = platform::DisplayService::currentMode(mDisplayId);
    if (mode) {
        mDisplayPixelSize = {mode->pixelWidth, mode->pixelHeight};
        mDisplaySize = {mode->width, mode->height};
        mConf.width = mode->width;
        mConf.height = mode->height;
    }
    mConf.outputWidth = outputWidth;
    mConf.outputHeight = outputHeight;
    PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo,
                                   "ScreenCaptureCG: THE DISPLAY IS NOW %dx%d, CAPTURED AT %dx%d",
                                   mDisplayPixelSize.width, mDisplayPixelSize.height, outputWidth, outputHeight);
}

VideoSize ScreenCaptureCG::videoPixelSize() const {
    std::lock_guard<std::mutex> lock(mPixelBufferMutex);
    return displayPixelSize();
}

VideoSize ScreenCaptureCG::videoSize() const {
    std::lock_guard<std::mutex> lock(mPixelBufferMutex);
    return displaySize();
}

void ScreenCaptureCG::workerLoop() {
    while (mCaptureDispatchQueueKeepAlive) {
        uint32_t started = 0;
        {
            std::unique_lock<std::mutex> lock(mPixelBufferMutex);
            // With no request pending the worker sleeps until one comes or the capture stops: a still screen
            // wakes nobody. The tick counts from the wake-up.
            mInsertRequested.wait(lock,
                                  [this] { return mRequestInsertLastImage > 0 || !mCaptureDispatchQueueKeepAlive; });
            if (!mCaptureDispatchQueueKeepAlive) {
                break;
            }
            started = PLX::uptimeMs();
            if (!mPaused && mPixelBuffer && mCaptureCounter > 0) {
                const MediaTime now = MediaClock::mediaTimeFromHostTime(MediaClock::hostTimeNs());
                const MediaTime age = now - mCaptureTimestamp;
                --mRequestInsertLastImage;
                ++mCaptureCounter;
                if (age.seconds() >= kInsertMinimumAgeSeconds) {
                    mConf.videoHandler(mPixelBuffer, now, age + mCaptureDuration,
                                       VideoCaptureConfig::kFrameFlagKeyFrame, false);
                } else {
                    mRequestInsertLastImage = 0; // fresh pictures are flowing: the request is dropped
                }
            }
        }
        const uint32_t elapsed = PLX::uptimeMs() - started;
        if (elapsed < kWorkerTickMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerTickMs - elapsed));
        }
    }
}

} // namespace media
