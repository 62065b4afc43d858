#pragma once

#include "app/core/ThumbnailDevice.h"
#include "platform/codec/PixelBuffer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace PLX {
class RG;
}
namespace platform {
struct Notification;
}
class ThumbnailEnvironment;

// Small live pictures for the receivers: while connected a receiver gets the main display (or the shared window)
// scaled to fit 160 x 90, while projecting 944 x 531, as PNG on its media channel. Each connected receiver has a
// repeating 3 s timer on the main queue; a tick hands capture and send to a serial queue and returns at once, so
// the main queue never waits for a receiver. After each send the receiver's sending flag stays set for 3 s (10 s
// after a send that took more than 2 s, which also stops every thumbnail until a receiver is un-paused), so a
// receiver gets a picture at every second tick while sends are fast. Receivers follow the device-state notices;
// a paused receiver gets none.
//
// Threads: device-state notices on the library's threads; timers, ticks and the flag's clearing on the main queue;
// capture and send on the serial queue, which looks the session up again right before it sends. One mutex guards
// the records and the per-receiver maps; it is never held while capturing, sending or calling out.
class QV_ThumbnailCapture : public std::enable_shared_from_this<QV_ThumbnailCapture> {
public:
    static constexpr std::chrono::milliseconds kTimerInterval{3000};
    static constexpr std::chrono::milliseconds kPauseAfterSend{3000};
    static constexpr std::chrono::milliseconds kPauseAfterSlowSend{10000};
    static constexpr uint64_t kSlowSendMs = 2000;
    static constexpr double kThumbnailWidth = 160;
    static constexpr double kThumbnailHeight = 90;
    static constexpr double kProjectingWidth = 944;
    static constexpr double kProjectingHeight = 531;
    static constexpr int32_t kBlackImageWidth = 800;
    static constexpr int32_t kBlackImageHeight = 450;
    static constexpr const char* kTargetUID = "targetUID";

    // Made by QV::start after the stream manager listener bridge; the environment is the real one unless a test
    // gives its own. Ended by QV::stop before anything else: observers go, timers stop, a send under way finishes
    // on its own.
    static QV_ThumbnailCapture* start(PLX::RG* rg, std::shared_ptr<ThumbnailEnvironment> environment = nullptr);
    static void stop();
    // Null before start-up and after stop.
    static QV_ThumbnailCapture* SharedInstance();

    QV_ThumbnailCapture(const QV_ThumbnailCapture&) = delete;
    QV_ThumbnailCapture& operator=(const QV_ThumbnailCapture&) = delete;
    ~QV_ThumbnailCapture();

    // A paused receiver gets no thumbnails; un-pausing any receiver also lifts the stop after a slow send. Any
    // thread.
    void setIsPaused(bool paused, const std::string& uid);
    bool isPaused(const std::string& uid);
    bool isStopped();
    // The receiver's repeating timer, started (replacing one that runs) or stopped. Any thread; the first tick
    // comes one interval after the start.
    void startCaptureTimer(const std::string& uid);
    void stopCaptureTimer(const std::string& uid);
    bool hasCaptureTimer(const std::string& uid);

    // The handlers of "DeviceStateChanged" and "SwitchProjectionContent".
    void deviceStateChanged(const platform::Notification& notification);
    void switchToContentSharing(const platform::Notification& notification);

    // The record list.
    std::optional<ThumbnailDevice> getObjectWithUid(const std::string& uid);
    void createObjectWithUid(const std::string& uid);
    void removeObjectWithUid(const std::string& uid);
    void updateObjectWithProjectingStatus(const std::string& uid, bool isProjecting);
    void updateObjectWithDisplayID(const std::string& uid, uint32_t displayID);
    void updateObjectWithSourceType(const std::string& uid, int32_t sourceType);

    // The picture a tick sends: the main display, the shared window, or the black picture for a window that is
    // not on screen; null when none can be taken.
    std::shared_ptr<platform::codec::PixelBuffer> pictureFor(const ThumbnailDevice& device, bool isThumbnail);
    // Scaled to fit the target size, keeping the aspect ratio (whole pixels, truncated).
    static std::shared_ptr<platform::codec::PixelBuffer> resizeCGImage(const platform::codec::PixelBuffer& picture,
                                                                       double targetWidth, double targetHeight);

private:
    QV_ThumbnailCapture(PLX::RG* rg, std::shared_ptr<ThumbnailEnvironment> environment);

    void initNotificationListener();
    void releaseNotificationListener();
    // Main queue: one tick of the receiver's timer of that generation, and the next one scheduled.
    void tick(const std::string& uid, uint64_t generation, uint64_t due);
    void sendImage(const std::string& uid);
    // Serial queue: capture, encode and send one picture, then the pause.
    void sendCaptureImage(const std::string& uid, bool isThumbnail);
    // The picture as PNG: the one made last when the picture is the same as then (a still screen's picture goes out
    // again every few seconds, and making a PNG costs far more than comparing), else one made now.
    std::optional<std::vector<uint8_t>> pngOf(const platform::codec::PixelBuffer& picture);
    template <typename Change> void updateRecords(const std::string& uid, Change change);

    PLX::RG* const mRg;
    const std::shared_ptr<ThumbnailEnvironment> mEnvironment;
    std::shared_ptr<platform::codec::PixelBuffer> mBlackImage;

    std::mutex mMutex;
    std::vector<ThumbnailDevice> mConnectedDeviceList;
    std::map<std::string, bool> mPauseDict;
    // The generation of the receiver's running timer; a tick of another generation does nothing.
    std::map<std::string, uint64_t> mTimerDict;
    uint64_t mTimerGeneration = 0;
    std::map<std::string, bool> mSendingDict;
    // Set by stop: blocks still queued (they hold the sender weakly, or strongly while they run) do nothing.
    bool mStopped = false;
    std::map<std::string, uint64_t> mSendingTimeDict;
    bool mStopThumbnail = false;

    // The last PNG made, and the picture it was made of: its size, layout and rows, copied.
    std::mutex mPngMutex;
    std::vector<uint8_t> mPng;
    int32_t mPngWidth = 0;
    int32_t mPngHeight = 0;
    platform::codec::PixelFormat mPngFormat = platform::codec::PixelFormat::BGRA32;
    std::vector<uint8_t> mPngPixels;
};
