#include "app/media/WindowCapture.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <utility>

#include "app/media/MediaUtilities.h"
#include "platform/codec/MediaClock.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/WindowService.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

using platform::WindowDescription;
using platform::WindowImage;
using platform::codec::MediaClock;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

bool containsPlayer(const std::string& ownerName) {
    std::string lower = ownerName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("player") != std::string::npos;
}

} // namespace

WindowCapture::WindowCapture() {
    resetToDefault();
}

WindowCapture::~WindowCapture() {
    close();
}

void WindowCapture::resetToDefault() {
    mConf = VideoCaptureConfig{};
    mWindowId = 0;
    mWindow.reset();
    mWindowBounds = {};
    mVideoPixelSize = {};
    mVideoSize = {};
    mVideoPixelFormat = 0;
    mDispatchGroup.reset();
    mCaptureDispatchQueue.reset();
    mCaptureDispatchQueueKeepAlive = false;
    mCaptureCounter = 0;
    mRunning = false;
    mPaused = false;
    mDisplayId = 0;
    mDisplayBound = {};
    mDisplaySize = {};
    mDisplayPixelSize = {};
    mImageSource.reset();
    mPixelWindowBounds = {};
    mScaleFactor = 1.0;
    mDrawMouseCursor = false;
    mIsPlayer = false;
    mWindowHidden = false;
}

bool WindowCapture::checkConf(const VideoCaptureConfig& config) const {
    return config.x == 0 && config.y == 0 && config.width == 0 && config.height == 0 && config.fps >= 1 &&
           config.index >= 1;
}

std::optional<WindowDescription> WindowCapture::getWindow(uint32_t windowNumber) const {
    return platform::WindowService::window(windowNumber);
}

int32_t WindowCapture::open(const VideoCaptureConfig& config) {
    if (isOpen() || mConf.videoHandler) {
        return PLX::eErrorCodeBusy;
    }
    const int32_t result = [&]() -> int32_t {
        if (!checkConf(config)) {
            return PLX::eErrorCodeInvalid;
        }
        mConf = config;
        mWindowId = static_cast<uint32_t>(config.index);
        mWindow = getWindow(mWindowId);
        if (!mWindow) {
            return PLX::eErrorCodeNotExist;
        }
        mWindowBounds = mWindow->bounds;
        const std::unique_ptr<WindowImage> probe = CaputreWindowContent(mWindowId);
        if (!probe) {
            return PLX::eErrorCodeAccess;
        }
        const int32_t width = probe->width();
        const int32_t height = probe->height();
        mVideoPixelSize = {width, height};
        mVideoSize = {static_cast<int32_t>(mWindowBounds.size.width), static_cast<int32_t>(mWindowBounds.size.height)};

        const platform::Size imageSize{static_cast<double>(width), static_cast<double>(height)};
        if (mConf.outputWidth > 0 && mConf.outputHeight > 0) {
            const platform::Rect fitted = AspectFitRect(
                imageSize, {{0, 0}, {static_cast<double>(mConf.outputWidth), static_cast<double>(mConf.outputHeight)}});
            mConf.outputWidth = static_cast<int32_t>(fitted.size.width);
            mConf.outputHeight = static_cast<int32_t>(fitted.size.height);
        } else {
            mConf.outputWidth = width;
            mConf.outputHeight = height;
        }
        if (mConf.outputWidthMax > 0 && mConf.outputHeightMax > 0 &&
            (mConf.outputWidth > mConf.outputWidthMax || mConf.outputHeight > mConf.outputHeightMax)) {
            const platform::Rect fitted = AspectFitRect(
                imageSize,
                {{0, 0}, {static_cast<double>(mConf.outputWidthMax), static_cast<double>(mConf.outputHeightMax)}});
            mConf.outputWidth = static_cast<int32_t>(fitted.size.width);
            mConf.outputHeight = static_cast<int32_t>(fitted.size.height);
        }
        mConf.x = std::max(mConf.x, 0);
        mConf.y = std::max(mConf.y, 0);
        if (mConf.width <= 0) {
            mConf.width = width;
        }
        if (mConf.height <= 0) {
            mConf.height = height;
        }
        if (mConf.pixelFormat != VideoCaptureConfig::kPixelFormat420f &&
            mConf.pixelFormat != VideoCaptureConfig::kPixelFormatBGRA) {
            return PLX::eErrorCodeInvalid;
        }
        // Pictures are copied as they come from the server: 32-bit words at depth 24 or 32.
        if (probe->bitsPerPixel() != 32 || (probe->depth() != 24 && probe->depth() != 32)) {
            return PLX::eErrorCodeInvalid;
        }
        mConf.pixelFormat = VideoCaptureConfig::kPixelFormatBGRA;
        mVideoPixelFormat = kVideoPixelFormatBGRA;
        mDispatchGroup.emplace();
        mCaptureDispatchQueue = platform::dispatch::Queue::serial();
        return PLX::eErrorCodeSuccess;
    }();
    if (result != PLX::eErrorCodeSuccess) {
        close();
    }
    return result;
}

void WindowCapture::close() {
    stop();
    resetToDefault();
}

int32_t WindowCapture::start() {
    if (!isOpen()) {
        return PLX::eErrorCodeNotInitialized;
    }
    if (mRunning) {
        return PLX::eErrorCodeBusy;
    }
    mOperatorMutex.lock();
    mDisplayId = 0;
    mDisplayBound = {};
    mDisplaySize = {};
    mDisplayPixelSize = {};
    mImageSource.reset();
    mPixelWindowBounds = {};
    mDrawMouseCursor = false;
    mScaleFactor = 1.0;
    const int32_t result = initMetal();
    if (result != PLX::eErrorCodeSuccess) {
        mOperatorMutex.unlock();
        stop();
        return result;
    }
    mPaused = false;
    mCaptureDispatchQueueKeepAlive = true;
    mDispatchGroup->enter();
    mCaptureDispatchQueue->async([this] { captureLoop(); });
    mRunning = true;
    mOperatorMutex.unlock();
    return PLX::eErrorCodeSuccess;
}

void WindowCapture::stop() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mOperatorMutex);
    if (mRunning) {
        mCaptureDispatchQueueKeepAlive = false;
        mDispatchGroup->wait();
        mRunning = false;
    }
    mPaused = false;
    releaseMetal();
}

int32_t WindowCapture::pause() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mOperatorMutex);
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = true;
    return PLX::eErrorCodeSuccess;
}

int32_t WindowCapture::resume() {
    std::lock_guard<PLX::SemaphoreMutex> lock(mOperatorMutex);
    if (!mRunning) {
        return PLX::eErrorCodeFault;
    }
    mPaused = false;
    return PLX::eErrorCodeSuccess;
}

std::unique_ptr<WindowImage> WindowCapture::CaputreWindowContent(uint32_t windowNumber) {
    if (!IsWindowValid(windowNumber)) {
        return nullptr;
    }
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        if (std::unique_ptr<WindowImage> image = platform::WindowService::image(windowNumber)) {
            return image;
        }
        std::this_thread::sleep_for(kProbeInterval);
    }
    return nullptr;
}

bool WindowCapture::IsWindowValid(uint32_t windowNumber) {
    return platform::WindowService::window(windowNumber).has_value();
}

void WindowCapture::BringWindowToFront(int32_t pid) {
    platform::WindowService::bringToFront(pid);
}

int32_t WindowCapture::initMetal() {
    return initMetalWithDisplayID(0);
}

int32_t WindowCapture::initMetalWithDisplayID(uint32_t displayId) {
    mDisplayId = displayId != 0 ? displayId : platform::DisplayService::mainDisplayId();
    mDisplayBound = platform::DisplayService::bounds(mDisplayId).value_or(platform::Rect{});
    const std::optional<platform::DisplayMode> mode = platform::DisplayService::currentMode(mDisplayId);
    if (!mode) {
        mDisplayId = 0;
        mDisplayBound = {};
        mDisplaySize = {};
        mDisplayPixelSize = {};
        return PLX::eErrorCodeNoResources;
    }
    mDisplaySize = {mode->width, mode->height};
    mDisplayPixelSize = {mode->pixelWidth, mode->pixelHeight};
    logger().log(PLX::Logger::kLevelInfo, "DISPLAY_ID=0x%08X, BOUND=(%f, %f) %fx%f, SIZE=%dx%d, PIXEL_SIZE=%dx%d",
                 mDisplayId, mDisplayBound.origin.x, mDisplayBound.origin.y, mDisplayBound.size.width,
                 mDisplayBound.size.height, mDisplaySize.width, mDisplaySize.height, mDisplayPixelSize.width,
                 mDisplayPixelSize.height);
    mImageSource = platform::WindowImageSource::open(mWindowId);
    if (!mImageSource) {
        releaseMetal();
        return PLX::eErrorCodeNoMem;
    }
    return PLX::eErrorCodeSuccess;
}

int32_t WindowCapture::initMetalWithDisplayIndex(int32_t index) {
    const std::vector<uint32_t> displays = GetOnlineDisplayList(kMaxDisplayPositions);
    if (index < 0 || static_cast<size_t>(index) >= displays.size()) {
        return PLX::eErrorCodeNotExist;
    }
    return initMetalWithDisplayID(displays[static_cast<size_t>(index)]);
}

void WindowCapture::releaseMetal() {
    mImageSource.reset();
    mDisplayId = 0;
    mDisplayBound = {};
    mDisplaySize = {};
    mDisplayPixelSize = {};
    mPixelWindowBounds = {};
    mDrawMouseCursor = false;
    mScaleFactor = 1.0;
}

void WindowCapture::stopCaptureSession() {
    mPaused = true;
    mImageSource.reset();
    mDisplayId = 0;
    logger().log(PLX::Logger::kLevelInfo, " SCREEN CAPTURE: Session stopped and resources released");
}

int32_t WindowCapture::restartCaptureSession(const std::optional<WindowDescription>& window, uint32_t windowNumber) {
    mWindow = window;
    mWindowId = windowNumber;
    const int32_t result = initMetal();
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(PLX::Logger::kLevelError, " ERROR: Failed to reinit Metal: %d", result);
        return result;
    }
    mPaused = false;
    const std::string name = window && !window->name.empty() ? window->name : "(unnamed)";
    logger().log(PLX::Logger::kLevelInfo, "ℹ️ SCREEN CAPTURE: Session restarted for window: %s", name.c_str());
    return PLX::eErrorCodeSuccess;
}

void WindowCapture::pauseAndReport(int32_t code) {
    // Paused before the report, so that an owner who resumes on hearing it is not overruled by a late pause.
    mPaused = true;
    if (mConf.errorHandler) {
        mConf.errorHandler(code);
    }
}

void WindowCapture::captureLoop() {
    if (mWindow && mWindow->ownerPid != 0) {
        BringWindowToFront(mWindow->ownerPid);
    }
    mCaptureCounter = 0;
    uint64_t previousPictureTime = MediaClock::hostTimeNs();
    int failures = 0;
    bool hidden = false;
    bool attempted = false;
    uint32_t lastAttempt = 0;
    while (mCaptureDispatchQueueKeepAlive) {
        if (mPaused) {
            std::this_thread::sleep_for(kPausedSleep);
            continue;
        }
        // Paced from attempt to attempt, so a slow picture is not followed by a sleep as well.
        const uint32_t now = PLX::uptimeMs();
        if (attempted && now - lastAttempt < kPacingMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPacingMs - (now - lastAttempt)));
            continue;
        }
        attempted = true;
        lastAttempt = now;

        if (mCaptureCounter >= kRenewalPictureCount) {
            logger().log(PLX::Logger::kLevelInfo,
                         " SCREEN CAPTURE: Approaching system frame limit (%llu), recreating capture session...",
                         static_cast<unsigned long long>(mCaptureCounter.load()));
            stopCaptureSession();
            std::this_thread::sleep_for(kRenewalWait);
            const int32_t result = restartCaptureSession(mWindow, mWindowId);
            if (result != PLX::eErrorCodeSuccess) {
                logger().log(PLX::Logger::kLevelError, " SCREEN CAPTURE: Failed to recreate session: %d", result);
                pauseAndReport(PLX::eErrorCodeNotExist);
            } else {
                mCaptureCounter = 0;
                failures = 0;
                logger().log(PLX::Logger::kLevelInfo, " SCREEN CAPTURE: Session recreated successfully");
            }
            continue;
        }

        mWindowHidden = false;
        std::unique_ptr<WindowImage> image = capture();
        if (!image && mWindowHidden) {
            // Not a failure: the window is there and will show again. Meanwhile the consumer repeats the last
            // picture, and a failure later is counted from the start.
            if (!hidden) {
                logger().log(PLX::Logger::kLevelInfo, " SCREEN CAPTURE: Window not shown, waiting for it...");
                hidden = true;
            }
            failures = 0;
            continue;
        }
        if (!image) {
            ++failures;
            if (failures == kMaxConsecutiveFailures) {
                logger().log(PLX::Logger::kLevelError, " SCREEN CAPTURE: %d consecutive capture failures, pausing...",
                             kMaxConsecutiveFailures);
                pauseAndReport(PLX::eErrorCodeNotExist);
                failures = 0;
            } else {
                logger().log(PLX::Logger::kLevelWarning, " SCREEN CAPTURE: Capture returned NULL (%d/%d)", failures,
                             kMaxConsecutiveFailures);
            }
            continue;
        }
        if (hidden) {
            logger().log(PLX::Logger::kLevelInfo, " SCREEN CAPTURE: Window shown again");
            hidden = false;
        }
        const uint64_t pictureTime = MediaClock::hostTimeNs();
        const MediaTime presentationTime = MediaClock::mediaTimeFromHostTime(pictureTime);
        const MediaTime duration =
            MediaTime::make(static_cast<int64_t>(pictureTime - previousPictureTime), MediaTime::kNanosecondScale);
        previousPictureTime = pictureTime;
        const bool player = mIsPlayer;
        const int32_t result = toCVPixelBuffer(*image, [&](const std::shared_ptr<PixelBuffer>& picture) {
            ++mCaptureCounter;
            if (mConf.videoHandler) {
                mConf.videoHandler(picture, presentationTime, duration, 0, player);
            }
        });
        image.reset();
        if (result != PLX::eErrorCodeSuccess) {
            logger().log(PLX::Logger::kLevelError, "SE: CONTENT CGIMAGE => PIXEL BUFFER ERROR: err=%d", result);
            pauseAndReport(PLX::eErrorCodeNoMem);
        }
        failures = 0;
    }
    mDispatchGroup->leave();
}

std::unique_ptr<WindowImage> WindowCapture::capture() {
    if (!mImageSource) {
        return nullptr;
    }
    // The picture first: what decides whether the cursor is drawn, and the cursor itself when it was drawn last
    // time, come with it in one round trip to the server; and the description then agrees with the picture.
    std::unique_ptr<WindowImage> image = mImageSource->image(mDrawMouseCursor);
    mWindowHidden = !image && mImageSource->hidden();
    if (const std::optional<WindowDescription> window = mImageSource->description()) {
        mIsPlayer = containsPlayer(window->ownerName);
        mDrawMouseCursor = window->onScreen && mImageSource->isApplicationActive(*window);
        const platform::Rect& bounds = window->bounds;
        const bool usable = bounds.size.width > 0 && bounds.size.height > 0;
        if (bounds.size.width != mWindowBounds.size.width) {
            if (usable) {
                mWindowBounds = bounds;
                logger().log(PLX::Logger::kLevelInfo, "WINDOW RESIZED: (%.0f, %.0f) %.0fx%.0f", bounds.origin.x,
                             bounds.origin.y, bounds.size.width, bounds.size.height);
            }
        } else if ((bounds.size.height != mWindowBounds.size.height || bounds.origin != mWindowBounds.origin) &&
                   usable) {
            const bool resized = bounds.size.height != mWindowBounds.size.height;
            mWindowBounds = bounds;
            if (resized) {
                logger().log(PLX::Logger::kLevelInfo, "WINDOW RESIZED: (%.0f, %.0f) %.0fx%.0f", bounds.origin.x,
                             bounds.origin.y, bounds.size.width, bounds.size.height);
            }
        }
    }
    if (image) {
        mScaleFactor = mWindowBounds.size.width > 0 ? image->width() / mWindowBounds.size.width : 1.0;
        mPixelWindowBounds = {{mWindowBounds.origin.x * mScaleFactor, mWindowBounds.origin.y * mScaleFactor},
                              {static_cast<double>(image->width()), static_cast<double>(image->height())}};
    } else if (!mWindowHidden) {
        logger().log(PLX::Logger::kLevelWarning, "CAPTURE WINDOW CONTENT FAILED after %d attempts", 1);
    }
    return image;
}

int32_t WindowCapture::toCVPixelBuffer(const WindowImage& image,
                                       const std::function<void(const std::shared_ptr<PixelBuffer>&)>& block) {
    const std::shared_ptr<PixelBuffer> picture = image.toPixelBuffer();
    if (!picture) {
        return PLX::eErrorCodeNoResources;
    }
    if (mDrawMouseCursor) {
        drawMouseCursor(*picture);
    }
    block(picture);
    return PLX::eErrorCodeSuccess;
}

void WindowCapture::drawMouseCursor(PixelBuffer& picture) {
    // The server hands out the cursor at the size the user chose, with its hot spot, so it is drawn as it comes.
    if (!mImageSource) {
        return;
    }
    const std::optional<platform::Size> cursor = mImageSource->drawCursor(
        picture, static_cast<int32_t>(mPixelWindowBounds.origin.x), static_cast<int32_t>(mPixelWindowBounds.origin.y));
    if (cursor) {
        logger().log(PLX::Logger::kLevelVerbose, "指標的寬和高: %f*%f", cursor->width, cursor->height);
    }
}

} // namespace media
