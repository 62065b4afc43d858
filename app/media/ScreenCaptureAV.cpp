#include "app/media/ScreenCaptureAV.h"

#include "platform/codec/MediaClock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Logger.h"

namespace media {

using platform::DisplayStream;
using platform::codec::MediaClock;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;
using FrameStatus = DisplayStream::FrameStatus;

ScreenCaptureAV::ScreenCaptureAV() {
    ScreenCaptureAV::resetToDefault();
}

ScreenCaptureAV::~ScreenCaptureAV() {
    ScreenCaptureAV::close();
}

void ScreenCaptureAV::resetToDefault() {
    ScreenCaptureBase::resetToDefault();
    mCaptureSession.reset();
    mRunning = false;
    mPaused = false;
    mLastDisplayTime = 0;
}

int32_t ScreenCaptureAV::open(const VideoCaptureConfig& config) {
    if (mConf.videoHandler) {
        return PLX::eErrorCodeBusy;
    }
    const int32_t result = ScreenCaptureBase::open(config);
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    DisplayStream::Properties properties;
    properties.showCursor = mConf.cursor;
    properties.preserveAspectRatio = mConf.keepAspectRatio;
    properties.queueDepth = kQueueDepth;
    // A capture session's minimum frame duration: never two pictures closer than it.
    properties.minimumFrameTime = 1.0 / mConf.fps;
    properties.burst = 1;
    const PixelFormat format =
        mDisplayPixelFormat == kDisplayPixelFormatBGRA ? PixelFormat::BGRA32 : PixelFormat::BiPlanar420FullRange;
    // The stream is destroyed (its thread joined) before this object, so the handler may use `this`.
    mCaptureSession = DisplayStream::create(
        mOnlineDisplayList[static_cast<size_t>(mConf.index)], mConf.outputWidth, mConf.outputHeight, format, properties,
        [this](FrameStatus status, uint64_t displayTime, const std::shared_ptr<PixelBuffer>& picture) {
            onFrame(status, displayTime, picture);
        });
    if (!mCaptureSession) {
        close();
        return PLX::eErrorCodeFault;
    }
    return PLX::eErrorCodeSuccess;
}

void ScreenCaptureAV::close() {
    stop();
    resetToDefault();
    ScreenCaptureBase::close();
}

int32_t ScreenCaptureAV::start() {
    if (!mConf.videoHandler) {
        return PLX::eErrorCodeNotInitialized;
    }
    if (mRunning) {
        return PLX::eErrorCodeBusy;
    }
    mPaused = false;
    mLastDisplayTime = 0;
    if (!mCaptureSession->start()) {
        return PLX::eErrorCodeFault;
    }
    mRunning = true;
    return PLX::eErrorCodeSuccess;
}

void ScreenCaptureAV::stop() {
    if (mCaptureSession) {
        mCaptureSession->stopAndWait();
    }
    mRunning = false;
    mPaused = false;
}

int32_t ScreenCaptureAV::pause() {
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = true;
    return PLX::eErrorCodeSuccess;
}

int32_t ScreenCaptureAV::resume() {
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = false;
    return PLX::eErrorCodeSuccess;
}

void ScreenCaptureAV::onFrame(FrameStatus status, uint64_t displayTime, const std::shared_ptr<PixelBuffer>& picture) {
    switch (status) {
    case FrameStatus::Complete: {
        // The first picture lasts one frame time; every later one since the picture before.
        const uint64_t duration =
            mLastDisplayTime == 0 ? static_cast<uint64_t>(1e9 / mConf.fps) : displayTime - mLastDisplayTime;
        mLastDisplayTime = displayTime;
        if (!mPaused) {
            mConf.videoHandler(picture, MediaClock::mediaTimeFromHostTime(displayTime),
                               MediaClock::mediaTimeFromHostTime(duration), 0, false);
        }
        break;
    }
    case FrameStatus::Dropped:
        PLX::Logger::getInstance().log(PLX::Logger::kLevelWarning, "CAPTURE: DROP");
        break;
    case FrameStatus::Error:
        PLX::faultLine("[E] ScreenCaptureAV: THE DISPLAY STREAM FAILED. (%d)\n", PLX::eErrorCodeIO);
        if (mConf.errorHandler) {
            mConf.errorHandler(PLX::eErrorCodeIO);
        }
        break;
    default:
        break;
    }
}

} // namespace media
