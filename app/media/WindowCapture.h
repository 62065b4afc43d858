#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/media/VideoCaptureConfig.h"
#include "app/media/VideoCaptureDelegate.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/WindowDescription.h"
#include "platform/graphics/WindowImage.h"
#include "platform/graphics/WindowImageSource.h"
#include "source/Utils/SemaphoreMutex.h"

namespace media {

// Projects one application window instead of the whole screen: the picture capturer for a configuration of type
// 2, with the window's number in index. After start it brings the window's application to the front and runs a
// capture loop on a serial queue of its own: about every 33 ms it takes a 'BGRA' picture of the window's current
// size (the X server writes it into memory shared with this process, and no picture a consumer still holds is
// written again), draws the mouse cursor into it while the window's application is the active one, and hands it to
// videoHandler. A window that is not shown (minimised, on another desktop, unmapped) still exists and comes back:
// the loop takes no picture of it meanwhile, so the consumer keeps the last one, and goes on as soon as it shows
// again. The loop counts failures, pauses itself and reports through errorHandler when the window can no longer be
// captured (it has gone), and renews its capture state after 250000 pictures.
class WindowCapture : public VideoCaptureDelegate {
public:
    static constexpr uint32_t kPacingMs = 33;
    static constexpr std::chrono::milliseconds kPausedSleep{33};
    static constexpr int kMaxConsecutiveFailures = 5;
    static constexpr uint64_t kRenewalPictureCount = 250000;
    static constexpr std::chrono::milliseconds kRenewalWait{100};
    static constexpr int kProbeAttempts = 10;
    static constexpr std::chrono::milliseconds kProbeInterval{100};
    static constexpr int32_t kVideoPixelFormatBGRA = 0x42475241;
    // The window list's rule for windows that are not on screen keeps those of two browsers, by their X11 class.
    static constexpr const char* kChromeOwnerName = "Google-chrome";
    static constexpr const char* kSafariOwnerName = "Safari";
    // Windows whose name begins with this are left out of the window list.
    static constexpr const char* kItemNamePrefix = "Item-";
    // Off-screen windows of the two browsers are listed only when larger than this, in both directions.
    static constexpr double kMinimumListedSide = 50;
    // Display positions that the class operations on displays look at.
    static constexpr int32_t kMaxDisplayPositions = 2;

    WindowCapture();
    // Closes.
    ~WindowCapture() override;
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // Checks and copies the configuration, finds the window and takes a probe picture, and completes the
    // configuration: 0, or eErrorCodeBusy when open, eErrorCodeInvalid (refused configuration or pixelFormat, a
    // picture that is not 32 bits per pixel), eErrorCodeNotExist (no window of that number), eErrorCodeAccess (no
    // picture in 10 attempts), eErrorCodeNoMem. Every failure after the first closes.
    int32_t open(const VideoCaptureConfig& config) override;
    void close() override;
    // Brings the window's application to the front and starts the capture loop: 0, or eErrorCodeNotInitialized
    // when not open, eErrorCodeBusy when running, eErrorCodeNoResources when the main display has no mode,
    // eErrorCodeNoMem when no picture source can be made.
    int32_t start() override;
    void stop() override;
    int32_t pause() override;
    int32_t resume() override;
    const VideoCaptureConfig& config() const override { return mConf; }
    VideoSize videoPixelSize() const override { return mVideoPixelSize; }
    VideoSize videoSize() const override { return mVideoSize; }
    // Pictures are taken every 33 ms whether the window changes or not, so a consumer that joins gets one soon
    // without asking.
    void insertLastImageIfNeed() override {}

    // Every field zero or none (the configuration with its callbacks too), the scale factor 1.0.
    void resetToDefault();
    // Only a configuration without a region (x, y, width, height all 0), with fps at least 1 and index at least 1.
    bool checkConf(const VideoCaptureConfig& config) const;
    // The window's description when the window list knows exactly one window of that number.
    std::optional<platform::WindowDescription> getWindow(uint32_t windowNumber) const;

    // A picture of the window alone: none when IsWindowValid says no, else the first of up to 10 attempts, 0.1 s
    // apart.
    static std::unique_ptr<platform::WindowImage> CaputreWindowContent(uint32_t windowNumber);
    static bool IsWindowValid(uint32_t windowNumber);
    // Brings every window of the process back and to the front and makes it the active application; nothing when
    // it has no window.
    static void BringWindowToFront(int32_t pid);

    // The geometry of the display the cursor is placed on (the main display for 0), and the window's picture
    // source: 0, eErrorCodeNoResources when the display has no mode (its fields cleared), eErrorCodeNoMem when no
    // picture source can be made.
    int32_t initMetal();
    int32_t initMetalWithDisplayID(uint32_t displayId);
    // initMetalWithDisplayID for a position among the first two online displays; eErrorCodeNotExist outside.
    int32_t initMetalWithDisplayIndex(int32_t index);
    // Drops the picture source and clears the display geometry, mWindowBounds and mDrawMouseCursor; scale 1.0.
    void releaseMetal();
    // The two halves of a renewal: pause and give back the capture state; take it again for the window and go on.
    void stopCaptureSession();
    int32_t restartCaptureSession(const std::optional<platform::WindowDescription>& window, uint32_t windowNumber);

    // Makes the picture for one image and passes it to the callback: 0, or eErrorCodeNoResources when no picture
    // can be made of it.
    int32_t toCVPixelBuffer(const platform::WindowImage& image,
                            const std::function<void(const std::shared_ptr<platform::codec::PixelBuffer>&)>& block);
    // Draws the mouse cursor into a picture of the window, where the pointer is: only a cursor that overlaps the
    // window shows, clipped to it. Runs on the capture queue.
    void drawMouseCursor(platform::codec::PixelBuffer& picture);

    // Class operations that nothing in the application calls. The window list: every window but the desktop's own
    // parts that has a number, a process and an owner name, leaving out names beginning "Item-" and windows not on
    // screen (unless named, larger than 50 × 50 and of one of the two browsers); one dictionary each, with its
    // picture as JPEG, or, without a picture, its application's icon as PNG.
    static platform::Array GetWindowList();
    // One window's dictionary of that list; the source provider's window list uses it too.
    static platform::Dictionary WindowListEntry(const platform::WindowDescription& window);
    static std::optional<platform::WindowDescription> GetWindow(uint32_t windowNumber);
    // Texts of at most 4096 bytes; empty for an unknown window.
    static std::string GetWindowName(uint32_t windowNumber);
    static std::string GetWindowOwnerName(uint32_t windowNumber);
    // 0 when the window or its process is unknown.
    static int32_t GetWindowOwnerPid(uint32_t windowNumber);
    // Another window of the same process and name that covers one of the first two displays exactly; 0 when none.
    static uint32_t FindFullScreenWindowWithSameWindowOwnerPidAndWindowName(uint32_t windowNumber);
    static bool IsChromeWindow(uint32_t windowNumber);
    static bool IsSafariWindow(uint32_t windowNumber);
    // Of a position among the first two online displays: pixels per point (1.0 when unknown), and the current
    // mode's size in points and in pixels (zero when unknown).
    static double DipToPixelScale(int32_t index);
    static VideoSize DisplaySize(int32_t index);
    static VideoSize DisplayPixelSize(int32_t index);
    static std::shared_ptr<platform::codec::PixelBuffer> PixelBufferFromImage(const platform::WindowImage& image);
    // The front-most on-screen window of this process containing the point (y counted upward from the bottom of
    // the main display); 0 when none.
    static uint32_t TopmostAppWindowAtPoint(platform::Point point);
    static std::vector<uint32_t> GetOnlineDisplayList(size_t capacity);

    // State. The loop writes the window's number and bounds, which are read while it does not run.
    uint32_t windowId() const { return mWindowId; }
    bool isRunning() const { return mRunning.load(); }
    bool isPaused() const { return mPaused.load(); }
    uint64_t captureCounter() const { return mCaptureCounter.load(); }
    bool isPlayer() const { return mIsPlayer.load(); }
    bool drawsMouseCursor() const { return mDrawMouseCursor.load(); }
    platform::Rect windowBounds() const { return mWindowBounds; }
    uint32_t displayId() const { return mDisplayId; }
    int32_t videoPixelFormat() const { return mVideoPixelFormat; }

protected:
    // One picture of the window, following its moves and resizes and deciding whether the cursor is drawn; none
    // when it cannot be taken, noting then whether the window is only not shown (windowHidden). Runs on the capture
    // queue.
    virtual std::unique_ptr<platform::WindowImage> capture();
    // Whether the last capture() gave none because the window is not shown; cleared before each. Capture queue.
    bool windowHidden() const { return mWindowHidden; }

    // Written by the capture loop alone while it runs; the counter is atomic so that it can be read meanwhile.
    std::atomic<uint64_t> mCaptureCounter{0};

private:
    void captureLoop();
    void pauseAndReport(int32_t code);
    bool isOpen() const { return mCaptureDispatchQueue.has_value(); }

    VideoCaptureConfig mConf;
    uint32_t mWindowId = 0;
    std::optional<platform::WindowDescription> mWindow;
    // The window's bounds in the X screen's coordinates; follows moves and resizes.
    platform::Rect mWindowBounds;
    VideoSize mVideoPixelSize;
    VideoSize mVideoSize;
    int32_t mVideoPixelFormat = 0;
    std::optional<platform::dispatch::Group> mDispatchGroup;
    std::optional<platform::dispatch::Queue> mCaptureDispatchQueue;
    std::atomic<bool> mCaptureDispatchQueueKeepAlive{false};
    PLX::SemaphoreMutex mOperatorMutex;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mPaused{false};

    uint32_t mDisplayId = 0;
    platform::Rect mDisplayBound;
    VideoSize mDisplaySize;
    VideoSize mDisplayPixelSize;
    // The window's picture source: a connection of its own, made at start and at a renewal.
    std::unique_ptr<platform::WindowImageSource> mImageSource;
    // The window's origin times the scale factor, and the last picture's size: where the picture lies on the
    // display, in pixels.
    platform::Rect mPixelWindowBounds;
    double mScaleFactor = 1.0;
    std::atomic<bool> mDrawMouseCursor{false};
    std::atomic<bool> mIsPlayer{false};
    bool mWindowHidden = false;
};

} // namespace media
