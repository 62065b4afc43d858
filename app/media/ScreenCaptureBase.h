#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/media/VideoCaptureConfig.h"
#include "app/media/VideoCaptureDelegate.h"

namespace media {

// The common half of the display capturers: keeps the configuration, the online displays and the main display,
// chooses the display a configuration names and completes the configuration with its sizes and picture layout.
// A display capturer derives from this and from VideoCaptureDelegate; its open() and resetToDefault() run this
// class's version first, its close() runs this class's version last. Not shared between threads.
class ScreenCaptureBase {
public:
    static constexpr size_t kMaxOnlineDisplays = 32;
    // Layouts of the delivered pictures, as four-character codes.
    static constexpr int32_t kDisplayPixelFormat420f = 0x34323066;
    static constexpr int32_t kDisplayPixelFormatBGRA = 0x42475241;

    ScreenCaptureBase();
    // Closes this half; a derived capturer closes its own half in its destructor.
    virtual ~ScreenCaptureBase();
    ScreenCaptureBase(const ScreenCaptureBase&) = delete;
    ScreenCaptureBase& operator=(const ScreenCaptureBase&) = delete;

    // The whole configuration zero (callbacks dropped), no displays, main display 0 at position -1, sizes 0,
    // layout '420f'.
    virtual void resetToDefault();
    // Only a configuration without a region (x, y, width and height all 0) and with fps at least 1 is accepted.
    bool checkConf(const VideoCaptureConfig& config) const;
    // Reads the online displays (at most kMaxOnlineDisplays): 0, or eErrorCodeFault when they cannot be read.
    int32_t refreshDisplayList();
    // Finds the main display in the list read last: 0, or eErrorCodeNotExist when it is not there.
    int32_t refreshMainDisplayId();
    // Copies the configuration, chooses the display and completes the configuration: 0, or eErrorCodeInvalid (a
    // refused configuration, no usable display mode, an unknown pixelFormat), eErrorCodeFault (no display list),
    // eErrorCodeNotExist (no main display among the online ones), eErrorCodeOutOfRange (index neither a position
    // nor an online display's identifier). Every failure closes, so a failed open leaves the defaults.
    virtual int32_t open(const VideoCaptureConfig& config);
    // Returns to the defaults.
    virtual void close();

    const VideoCaptureConfig& conf() const { return mConf; }
    const std::array<uint32_t, kMaxOnlineDisplays>& onlineDisplayList() const { return mOnlineDisplayList; }
    uint32_t onlineDisplayListTotal() const { return mOnlineDisplayListTotal; }
    uint32_t mainDisplayId() const { return mMainDisplayId; }
    int32_t mainDisplayIndex() const { return mMainDisplayIndex; }
    // The chosen display's current mode in pixels and in points.
    VideoSize displayPixelSize() const { return mDisplayPixelSize; }
    VideoSize displaySize() const { return mDisplaySize; }
    int32_t displayPixelFormat() const { return mDisplayPixelFormat; }

protected:
    VideoCaptureConfig mConf;
    std::array<uint32_t, kMaxOnlineDisplays> mOnlineDisplayList{};
    uint32_t mOnlineDisplayListTotal = 0;
    uint32_t mMainDisplayId = 0;
    int32_t mMainDisplayIndex = -1;
    VideoSize mDisplayPixelSize;
    VideoSize mDisplaySize;
    int32_t mDisplayPixelFormat = kDisplayPixelFormat420f;

private:
    // Steps of open() after the configuration is copied; the first failure's code.
    int32_t chooseDisplay();
    int32_t completeConfig();
};

} // namespace media
