#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PixelFormat.h"

namespace platform {

// A live stream of one display's pictures. It takes a picture when the screen changes (the X server's damage
// reports say so), at once when it does, and on average no more than one per minimum frame time: a token bucket
// (FramePacer) lets a change through the moment it is reported while the pictures of the last frame times left room,
// so a program drawing 30 times a second is taken as it draws, whenever it starts and however its drawing wavers,
// while a screen that changes faster is taken once a frame time (deadlines kept to the microsecond). While the
// screen stays still it takes none and says so once. The pointer is followed by the input extension's motion reports
// and XFixes' cursor-shape reports, without asking the server in between. When the display changes size (RandR) the
// stream follows it: pictures of the new size at once, at the output size Properties::outputSizeFor chooses; a
// display that is gone ends the stream with Error. Pictures come from pools: a picture a consumer still holds
// is never written again, so a consumer may keep one as long as it likes (which keeps that buffer out of the pool).
//
// Statuses reach the handler on the stream's own thread, one at a time, never after the stream is destroyed:
// - Complete: a new picture of the output size and layout, with the host-clock time it was taken at.
// - Idle: the screen has been still for kIdleDelay since the last picture; told once per still spell.
// - Blank: kept for callers written against displays that blank; an X server never reports it.
// - Dropped: the screen changed but every buffer was held; the picture is taken once one is free.
// - Error: the X server went away or failed a request; Stopped follows and the stream is over.
// - Stopped: the stream ended, after stop() or after an error. Every successful start() is followed by exactly one.
//
// 'BGRA' pictures of the display's own size are the X server's memory handed on (no copy): their fourth byte is the
// server's padding, not alpha, so treat them as opaque. Other sizes and '420f' go through libswscale ('420f' as
// full-range BT.601).
class DisplayStream {
public:
    enum class FrameStatus { Complete = 0, Idle = 1, Blank = 2, Stopped = 3, Dropped = 4, Error = 5 };

    struct Properties {
        // Draw the mouse cursor into the pictures.
        bool showCursor = false;
        // Keep the display's aspect ratio inside the output size, with black bars; otherwise stretch to it.
        bool preserveAspectRatio = false;
        // Pictures that may exist at once (held by consumers or being filled); at least 1.
        int32_t queueDepth = 3;
        // The shortest average time between two pictures, in seconds: over any stretch of time t at most
        // burst + t / minimumFrameTime pictures, and no two closer than a quarter of it.
        double minimumFrameTime = 0.033;
        // Pictures that may be taken at once, closer together than the minimum frame time, when changes come early
        // against it: 2 takes a program's drawing at the same rate as it comes, a few milliseconds early or late;
        // 1 makes the minimum frame time the shortest time between two pictures. At least 1.
        int32_t burst = 2;
        // The output size for a display that changed to displayWidth x displayHeight while the stream lives; none
        // keeps the output size (the new pictures are scaled to it).
        std::function<std::pair<int32_t, int32_t>(int32_t displayWidth, int32_t displayHeight)> outputSizeFor;
    };

    // The handler: the status, the host-clock time in nanoseconds (when the picture was taken, for Complete), and
    // the picture (Complete only).
    using FrameHandler = std::function<void(FrameStatus status, uint64_t displayTime,
                                            const std::shared_ptr<codec::PixelBuffer>& picture)>;

    static constexpr uint64_t kIdleDelayNs = 1'000'000'000;

    // A stream of the display (an identifier of DisplayService) at the output size and layout ('BGRA' or '420f'),
    // not yet running. Null when the display is unknown or lies outside the X screen, the server cannot be reached
    // or lacks MIT-SHM, DAMAGE or (with the cursor) XFixes, the screen is not 24-bit true colour, or the size or
    // layout is refused.
    static std::unique_ptr<DisplayStream> create(uint32_t displayId, int32_t outputWidth, int32_t outputHeight,
                                                 codec::PixelFormat format, const Properties& properties,
                                                 FrameHandler handler);

    // Stops and waits for the stream's thread; the handler is not called afterwards.
    ~DisplayStream();
    DisplayStream(const DisplayStream&) = delete;
    DisplayStream& operator=(const DisplayStream&) = delete;

    // Starts delivering; the first picture is taken at once, of the display as it is now (a size change while the
    // stream was stopped is taken up). False when already running or the connection to the server is broken.
    bool start();
    // Asks the stream to stop and returns at once; Stopped follows on the stream's thread. False when not running,
    // also while Stopped is being reported.
    bool stop();
    // stop(), then waits until Stopped has been delivered. Never call it from the handler.
    void stopAndWait();

private:
    struct Impl;
    explicit DisplayStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

} // namespace platform
