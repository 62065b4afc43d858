#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/codec/MediaClock.h"
#include "platform/codec/PixelBuffer.h"

namespace media {

// The frame callback: the picture, its presentation time and duration on the host clock, flags (bit 0: encode
// it as a key frame) and whether it shows a window of a media player. Called on the capturer's own thread. A
// capturer may hand the same buffer again with the next picture; a consumer that keeps a picture past the call
// keeps the reference, which also keeps a pooled buffer out of its pool.
using VideoHandler = std::function<void(const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                                        const platform::codec::MediaTime& presentationTime,
                                        const platform::codec::MediaTime& duration, uint32_t flags, bool isPlayer)>;
// A cursor picture with its time, duration and flags; no capturer calls it.
using MouseCursorHandler = std::function<void(const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                                              const platform::codec::MediaTime& timestamp,
                                              const platform::codec::MediaTime& duration, uint32_t flags)>;
// A capture error, as a result code; called on the capturer's own thread.
using CaptureErrorHandler = std::function<void(int32_t code)>;

// What a caller asks of a picture capturer; open() copies it and completes it (see VideoCaptureDelegate).
struct VideoCaptureConfig {
    static constexpr int32_t kTypeDisplay = 1;
    static constexpr int32_t kTypeWindow = 2;
    static constexpr uint32_t kPixelFormat420f = 0; // bi-planar 8-bit 4:2:0, full range
    static constexpr uint32_t kPixelFormatBGRA = 1;
    static constexpr uint32_t kFrameFlagKeyFrame = 1;

    // Display capture: negative for the main display, 0 up to the display count - 1 for a position in the online
    // display list, anything larger for a display identifier (replaced at open by its position). Window capture:
    // the window number (at least 1).
    int32_t index = 0;
    int32_t type = 0;
    // The capture region: must be all 0 at open; afterwards 0, 0 and the source's size (points for a display,
    // pixels for a window).
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t pixelFormat = kPixelFormat420f;
    // The bounding box of delivered pictures; active only when both are above 0.
    int32_t outputWidthMax = 0;
    int32_t outputHeightMax = 0;
    // The size of delivered pictures; 0 or less for the source's pixel size. Completed by open().
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t fps = 0;
    int32_t bitRate = 0;
    bool keepAspectRatio = false;
    bool cursor = false;
    bool mouseClick = false;
    VideoHandler videoHandler;
    MouseCursorHandler mouseCursorHandler;
    CaptureErrorHandler errorHandler;
};

} // namespace media
