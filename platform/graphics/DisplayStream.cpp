#include "platform/graphics/DisplayStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "platform/codec/MediaClock.h"
#include "platform/codec/PixelBufferPool.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/CursorOverlay.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/FramePacer.h"
#include "platform/graphics/XConnection.h"
#include "platform/graphics/XShmPicturePool.h"
#include "platform/graphics/XShmSegment.h"
#include "platform/graphics/XWait.h"

namespace platform {

namespace {

using codec::PixelBuffer;
using codec::PixelFormat;

constexpr uint32_t kDamageMajor = 1;
constexpr uint32_t kDamageMinor = 1;
constexpr uint32_t kAllPlanes = ~0u;
// Motion reports came with XInput 2.0. Raw ones reach a selection on the root window whatever window the pointer is
// over and whoever else selects motion, but only for a device's own moves; a warp (as xdotool moves the pointer) is
// reported as a plain motion, which reaches the root unless a window on the way selects it.
constexpr uint32_t kXInputMajor = 2;
constexpr uint32_t kXInputMinor = 0;
constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();
// Two pictures are at least this part of the minimum frame time apart: a drawing reported in pieces a millisecond
// apart is taken once it is whole rather than piece by piece.
constexpr uint64_t kSpacingDivisor = 4;

// Sleeps until the host-clock time `due` (kNoDeadline: no limit) or until one of the descriptors (-1: none) is
// readable, to the nanosecond: poll's millisecond rounding would stretch a 33 ms frame time to 34 ms.
void sleepUntil(uint64_t due, int first, int second) {
    pollfd descriptors[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    timespec left{};
    timespec* timeout = nullptr;
    if (due != kNoDeadline) {
        const uint64_t now = codec::MediaClock::hostTimeNs();
        const uint64_t wait = due > now ? due - now : 0;
        left.tv_sec = static_cast<time_t>(wait / 1'000'000'000);
        left.tv_nsec = static_cast<long>(wait % 1'000'000'000);
        timeout = &left;
    }
    ::ppoll(descriptors, second >= 0 ? 2 : 1, timeout, nullptr);
}

// Where the scaled picture lies in the output: all of it, or the largest part with the display's aspect ratio,
// centred (on even pixels, so that the chroma of '420f' lines up with it).
struct Placement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

Placement place(int32_t sourceWidth, int32_t sourceHeight, int32_t outputWidth, int32_t outputHeight, bool keepAspect) {
    if (!keepAspect) {
        return {0, 0, outputWidth, outputHeight};
    }
    const double scale =
        std::min(static_cast<double>(outputWidth) / sourceWidth, static_cast<double>(outputHeight) / sourceHeight);
    Placement placement;
    placement.width = std::clamp(static_cast<int32_t>(std::lround(sourceWidth * scale)), 1, outputWidth);
    placement.height = std::clamp(static_cast<int32_t>(std::lround(sourceHeight * scale)), 1, outputHeight);
    placement.x = (outputWidth - placement.width) / 2 / 2 * 2;
    placement.y = (outputHeight - placement.height) / 2 / 2 * 2;
    return placement;
}

bool intersects(const xcb_rectangle_t& a, int32_t x, int32_t y, int32_t width, int32_t height) {
    return a.x < x + width && x < a.x + a.width && a.y < y + height && y < a.y + a.height;
}

// The screen's pixels must be what a 'BGRA' picture holds: 24-bit true colour in 32-bit little-endian words.
bool screenIsBgrx(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24) {
        return false;
    }
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == 24) {
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual) {
                return thirtyTwoBits && visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
                       visuals.data->blue_mask == 0xFF;
            }
        }
    }
    return false;
}

} // namespace

struct DisplayStream::Impl {
    enum class Grab { Taken, Dropped, Woken, Refused, Failed };

    ~Impl() {
        if (scaler != nullptr) {
            sws_freeContext(scaler);
        }
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    bool connect(uint32_t displayId);
    // Asks for the pointer's motion reports; false when the server has no XInput 2.
    bool followPointerMotion();
    bool prepareBuffers();
    // Drops the buffers and the scaler of the last size.
    void releaseBuffers();
    void run();
    // Reads the events that have arrived; false when the connection broke.
    bool takeEvents(bool& changed);
    // Asks where the pointer is and marks a change when it left the place drawn last; how the wait ended.
    XWaitResult checkPointer(bool& changed);
    enum class DisplayCheck { Same, Changed, Gone };
    // Reads the display's place and size again and, when they changed, makes the buffers for the new size.
    DisplayCheck followDisplay();
    // Takes a picture and delivers it (Complete), or tells that no buffer was free (Dropped).
    Grab grab();
    void convert(const PixelBuffer& source, PixelBuffer& output) const;
    void finish();

    // Fixed at creation.
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    PixelFormat format = PixelFormat::BGRA32;
    Properties properties;
    FrameHandler handler;
    uint64_t minimumFrameNs = 0;
    uint32_t displayId = 0;
    int32_t x = 0; // the monitor in root-window coordinates, as last read
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t rootDepth = 0;
    XConnection connection;
    xcb_window_t root = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
    uint8_t damageEvent = 0;
    uint8_t xfixesEvent = 0;
    uint8_t randrEvent = 0;
    bool randr = false;
    // The XInput extension's major opcode, when its raw motion reports are selected (else the pointer is asked for
    // once a frame time, as a last resort).
    uint8_t xinputOpcode = 0;
    bool motionReports = false;
    std::unique_ptr<CursorOverlay> cursor;
    // Pictures of the display's own size and 'BGRA' are handed out straight from shared memory; otherwise one
    // shared-memory picture is the source of every conversion into outputPool.
    bool direct = false;
    std::unique_ptr<XShmPicturePool> shmPool;
    XShmPicturePool::Picture source;
    std::unique_ptr<codec::PixelBufferPool> outputPool;
    SwsContext* scaler = nullptr;
    Placement placement;
    int wakeFd = -1;

    // Owner's side.
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::mutex stateMutex;
    std::condition_variable stoppedCondition;
    bool running = false;   // from start() until Stopped has been delivered
    bool finishing = false; // while Stopped is being delivered; a start waits for it to end

    // The stream thread's own.
    bool displayMayHaveChanged = false; // after RandR reports (which keep coming while the stream is stopped)
    bool pointerMoved = false;          // motion reported since the pointer was last looked at
    unsigned int coveredBefore = 0;     // damage generated before this request is in the last picture
    bool coveredValid = false;
    uint64_t lastGrab = 0; // when the last picture was taken, or a full pool was found
    // When the next picture may be taken: at once when the screen changes, on average once a frame time.
    FramePacer pacer{0, 1, 0};
    int32_t drawnCursorX = std::numeric_limits<int32_t>::min();
    int32_t drawnCursorY = std::numeric_limits<int32_t>::min();
};

std::unique_ptr<DisplayStream> DisplayStream::create(uint32_t displayId, int32_t outputWidth, int32_t outputHeight,
                                                     PixelFormat format, const Properties& properties,
                                                     FrameHandler handler) {
    if ((format != PixelFormat::BGRA32 && format != PixelFormat::BiPlanar420FullRange) || outputWidth < 1 ||
        outputHeight < 1 || outputWidth > PixelBuffer::kMaxDimension || outputHeight > PixelBuffer::kMaxDimension ||
        properties.queueDepth < 1 || properties.burst < 1 || !(properties.minimumFrameTime >= 0) ||
        properties.minimumFrameTime > 60 || !handler) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->outputWidth = outputWidth;
    impl->outputHeight = outputHeight;
    impl->format = format;
    impl->properties = properties;
    impl->handler = std::move(handler);
    impl->minimumFrameNs = static_cast<uint64_t>(properties.minimumFrameTime * 1e9);
    impl->pacer = FramePacer(impl->minimumFrameNs, static_cast<uint32_t>(properties.burst),
                             impl->minimumFrameNs / kSpacingDivisor);
    if (!impl->connect(displayId) || !impl->prepareBuffers()) {
        return nullptr;
    }
    impl->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wakeFd < 0) {
        return nullptr;
    }
    return std::unique_ptr<DisplayStream>(new DisplayStream(std::move(impl)));
}

DisplayStream::DisplayStream(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

DisplayStream::~DisplayStream() {
    stop();
    if (mImpl->thread.joinable()) {
        mImpl->thread.join();
    }
    // The segments go back to the server while the connection is still open; pictures held elsewhere stay valid.
    mImpl->source = {};
    mImpl->shmPool.reset();
    if (mImpl->damage != XCB_NONE && mImpl->connection.ok()) {
        xcb_damage_destroy(mImpl->connection.get(), mImpl->damage);
        xcb_flush(mImpl->connection.get());
    }
}

bool DisplayStream::start() {
    Impl& impl = *mImpl;
    {
        // An owner may start again as soon as it has been told of the stop, while the stream thread is still
        // leaving the handler.
        std::unique_lock<std::mutex> lock(impl.stateMutex);
        impl.stoppedCondition.wait(lock, [&impl] { return !impl.finishing; });
        if (impl.running || !impl.connection.ok()) {
            return false;
        }
    }
    if (impl.thread.joinable()) {
        impl.thread.join(); // the last run has delivered Stopped and is leaving
    }
    uint64_t pending = 0;
    while (::read(impl.wakeFd, &pending, sizeof(pending)) > 0) {
    }
    {
        std::lock_guard<std::mutex> lock(impl.stateMutex);
        impl.stopRequested = false;
        impl.running = true;
    }
    impl.thread = std::thread([&impl] { impl.run(); });
    return true;
}

bool DisplayStream::stop() {
    Impl& impl = *mImpl;
    std::lock_guard<std::mutex> lock(impl.stateMutex);
    // A stream that is reporting Stopped has ended already, though its thread has not yet left the handler.
    if (!impl.running || impl.stopRequested || impl.finishing) {
        return false;
    }
    impl.stopRequested = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl.wakeFd, &one, sizeof(one));
    return true;
}

void DisplayStream::stopAndWait() {
    stop();
    std::unique_lock<std::mutex> lock(mImpl->stateMutex);
    mImpl->stoppedCondition.wait(lock, [this] { return !mImpl->running; });
}

bool DisplayStream::Impl::connect(uint32_t display) {
    displayId = display;
    const std::optional<Rect> bounds = DisplayService::bounds(displayId);
    if (!bounds || !connection.ok()) {
        return false;
    }
    x = static_cast<int32_t>(bounds->origin.x);
    y = static_cast<int32_t>(bounds->origin.y);
    width = static_cast<int32_t>(bounds->size.width);
    height = static_cast<int32_t>(bounds->size.height);
    xcb_connection_t* const c = connection.get();
    const xcb_screen_t* const screen = connection.screen();
    root = screen->root;
    rootDepth = screen->root_depth;
    if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > screen->width_in_pixels ||
        y + height > screen->height_in_pixels || width > PixelBuffer::kMaxDimension ||
        height > PixelBuffer::kMaxDimension || !screenIsBgrx(xcb_get_setup(c), screen)) {
        return false;
    }
    xcb_prefetch_extension_data(c, &xcb_damage_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    xcb_prefetch_extension_data(c, &xcb_input_id);
    if (!XShmSegment::available(c)) { // also waits for the prefetches above
        return false;
    }
    const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(c, &xcb_damage_id);
    if (damageExtension == nullptr || damageExtension->present == 0) {
        return false;
    }
    XReply<xcb_damage_query_version_reply_t> version;
    XReply<xcb_generic_error_t> error;
    if (waitForXReply(c, xcb_damage_query_version(c, kDamageMajor, kDamageMinor).sequence, -1, kXAnswerTimeout, version,
                      error) != XWaitResult::Ready ||
        !version) {
        return false;
    }
    damageEvent = damageExtension->first_event;
    // Bounding-box reports: one event whenever the changed area grows, so a report says where the change was
    // (which matters when the screen has several monitors) without one event per drawing request.
    damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    if (properties.showCursor) {
        cursor = std::make_unique<CursorOverlay>(c);
        if (!cursor->available()) {
            return false;
        }
        xfixesEvent = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
        xcb_xfixes_select_cursor_input(c, root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        motionReports = followPointerMotion();
    }
    // Mode and monitor changes; without RandR the display is read again only at each start.
    const xcb_query_extension_reply_t* randrExtension = xcb_get_extension_data(c, &xcb_randr_id);
    if (randrExtension != nullptr && randrExtension->present != 0) {
        randr = true;
        randrEvent = randrExtension->first_event;
        // The server sends a client the reports of the version it said it knows; the answer comes with the sync.
        xcb_discard_reply(c, xcb_randr_query_version(c, 1, 5).sequence);
        xcb_randr_select_input(c, root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    return syncWithServer(c) && connection.ok();
}

bool DisplayStream::Impl::followPointerMotion() {
    xcb_connection_t* const c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    XReply<xcb_input_xi_query_version_reply_t> version;
    XReply<xcb_generic_error_t> error;
    if (waitForXReply(c, xcb_input_xi_query_version(c, kXInputMajor, kXInputMinor).sequence, -1, kXAnswerTimeout,
                      version, error) != XWaitResult::Ready ||
        !version || version->major_version < kXInputMajor) {
        return false;
    }
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION};
    xcb_input_xi_select_events(c, root, 1, &mask.head);
    xinputOpcode = extension->major_opcode;
    return true;
}

void DisplayStream::Impl::releaseBuffers() {
    // Pictures of the old size that consumers still hold stay readable; their segments leave the server now.
    source = {};
    shmPool.reset();
    outputPool.reset();
    if (scaler != nullptr) {
        sws_freeContext(scaler);
        scaler = nullptr;
    }
}

bool DisplayStream::Impl::prepareBuffers() {
    const auto depth = static_cast<size_t>(properties.queueDepth);
    direct = format == PixelFormat::BGRA32 && outputWidth == width && outputHeight == height;
    shmPool = std::make_unique<XShmPicturePool>(connection.get(), width, height, direct ? depth : 1);
    if (direct) {
        return static_cast<bool>(shmPool->acquire().buffer); // the first segment, made now so that a refusal shows
    }
    source = shmPool->acquire();
    outputPool = std::make_unique<codec::PixelBufferPool>(format, outputWidth, outputHeight, depth);
    if (!source.buffer || !outputPool->acquire()) {
        return false;
    }
    placement = place(width, height, outputWidth, outputHeight, properties.preserveAspectRatio);
    const AVPixelFormat target = format == PixelFormat::BGRA32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
    scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, placement.width, placement.height, target, SWS_BILINEAR,
                            nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        return false;
    }
    if (format == PixelFormat::BiPlanar420FullRange) {
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    }
    return true;
}

void DisplayStream::Impl::run() {
    bool changed = true; // the first picture is taken at once
    pacer.reset();
    bool idleTold = false;
    bool failed = false;
    // Without RandR reports the display is read again at every start.
    displayMayHaveChanged = !randr;
    pointerMoved = false;
    uint64_t lastPicture = codec::MediaClock::hostTimeNs();
    uint64_t nextPointerCheck = 0;
    while (!stopRequested && !failed) {
        if (!takeEvents(changed)) {
            systemLog("[E] DisplayStream: the connection to the X server broke");
            failed = true;
            break;
        }
        if (displayMayHaveChanged) {
            displayMayHaveChanged = false;
            const DisplayCheck check = followDisplay();
            if (check == DisplayCheck::Gone) {
                systemLog("[E] DisplayStream: the display is gone or cannot be captured at its new size");
                failed = true;
                break;
            }
            if (check == DisplayCheck::Changed) {
                changed = true;
                pacer.reset(); // the new size is taken at once
            }
        }
        uint64_t now = codec::MediaClock::hostTimeNs();
        const bool mayTake = pacer.mayTakeAt(now);
        // The pointer is asked for only after it was reported to move (or, without those reports, once a frame
        // time), and never sooner than a picture could be taken.
        const bool askPointer = motionReports ? pointerMoved && mayTake : now >= nextPointerCheck;
        if (cursor && !changed && askPointer) {
            pointerMoved = false;
            nextPointerCheck = now + minimumFrameNs;
            const XWaitResult asked = checkPointer(changed);
            if (asked == XWaitResult::Woken) {
                continue;
            }
            if (asked != XWaitResult::Ready) {
                systemLog("[E] DisplayStream: the X server did not answer a pointer query");
                failed = true;
                break;
            }
        }
        if (changed && mayTake) {
            switch (grab()) {
            case Grab::Taken:
                pacer.took(lastGrab);
                changed = false;
                idleTold = false;
                lastPicture = lastGrab;
                nextPointerCheck = lastGrab + minimumFrameNs; // the picture shows where the pointer is
                break;
            case Grab::Dropped: // still changed: tried again when the next picture is due
                pacer.took(lastGrab);
                break;
            case Grab::Woken:
                continue;
            case Grab::Refused:
                // The screen may have changed size after the picture was asked for and before its report was read
                // (a rectangle past the new edge is refused): a display that changed is followed, as its report
                // would have it.
                if (followDisplay() == DisplayCheck::Changed) {
                    systemLog("[W] DisplayStream: the display changed while its picture was taken; taken again");
                    pacer.reset();
                    continue;
                }
                systemLog("[E] DisplayStream: the X server refused a picture of the display");
                failed = true;
                continue;
            case Grab::Failed:
                failed = true;
                continue;
            }
        } else if (!changed && !idleTold && now - lastPicture >= kIdleDelayNs) {
            idleTold = true;
            handler(FrameStatus::Idle, now, nullptr);
        }
        // Sleep until the X server has something to say, or the next thing falls due. Until the next picture is
        // due nothing can be taken, so reports wait in the socket meanwhile and wake nobody.
        now = codec::MediaClock::hostTimeNs();
        const bool resting = !pacer.mayTakeAt(now);
        if (changed || resting) {
            xcb_flush(connection.get());
            sleepUntil(pacer.dueAt(), wakeFd, -1);
            continue;
        }
        // Reports read from the socket while a reply was awaited wait in the connection's queue, not the socket.
        if (!takeEvents(changed)) {
            systemLog("[E] DisplayStream: the connection to the X server broke");
            failed = true;
            continue;
        }
        if (changed || displayMayHaveChanged || (cursor && pointerMoved)) {
            continue;
        }
        uint64_t due = idleTold ? kNoDeadline : lastPicture + kIdleDelayNs;
        if (cursor && !motionReports) {
            due = std::min(due, nextPointerCheck);
        }
        if (xcb_flush(connection.get()) <= 0 || xcb_connection_has_error(connection.get()) != 0) {
            systemLog("[E] DisplayStream: the connection to the X server broke");
            failed = true;
            continue;
        }
        sleepUntil(due, xcb_get_file_descriptor(connection.get()), wakeFd);
    }
    if (failed) {
        handler(FrameStatus::Error, codec::MediaClock::hostTimeNs(), nullptr);
    }
    finish();
}

DisplayStream::Impl::DisplayCheck DisplayStream::Impl::followDisplay() {
    // Asked on the stream's own connection, so that a server that stops answering is given up after a bounded
    // wait and a stop is heard meanwhile; the monitors and the root window's size of the moment in one round trip.
    xcb_connection_t* const c = connection.get();
    const unsigned int monitorsRequest = xcb_randr_get_monitors(c, root, 1).sequence;
    const unsigned int geometryRequest = xcb_get_geometry(c, root).sequence;
    XReply<xcb_randr_get_monitors_reply_t> monitors;
    XReply<xcb_get_geometry_reply_t> geometry;
    XReply<xcb_generic_error_t> error;
    XWaitResult result = waitForXReply(c, monitorsRequest, wakeFd, kXAnswerTimeout, monitors, error);
    if (result == XWaitResult::Ready) {
        result = waitForXReply(c, geometryRequest, wakeFd, kXAnswerTimeout, geometry, error);
    } else {
        xcb_discard_reply(c, geometryRequest);
    }
    if (result == XWaitResult::Woken) {
        return DisplayCheck::Same; // stopping: the loop ends before anything is taken
    }
    if (result != XWaitResult::Ready || !monitors || !geometry) {
        return DisplayCheck::Gone;
    }
    std::optional<Rect> bounds;
    if (const std::optional<std::vector<Display>> testing = DisplayService::displaysForTesting()) {
        for (const Display& display : *testing) {
            if (display.id == displayId) {
                bounds = display.bounds;
            }
        }
    } else {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            if (it.data->name == displayId) {
                bounds = Rect{{static_cast<double>(it.data->x), static_cast<double>(it.data->y)},
                              {static_cast<double>(it.data->width), static_cast<double>(it.data->height)}};
            }
        }
    }
    if (!bounds) {
        return DisplayCheck::Gone;
    }
    const auto newX = static_cast<int32_t>(bounds->origin.x);
    const auto newY = static_cast<int32_t>(bounds->origin.y);
    const auto newWidth = static_cast<int32_t>(bounds->size.width);
    const auto newHeight = static_cast<int32_t>(bounds->size.height);
    if (newX == x && newY == y && newWidth == width && newHeight == height) {
        return DisplayCheck::Same;
    }
    if (newX < 0 || newY < 0 || newWidth < 1 || newHeight < 1 || newX + newWidth > geometry->width ||
        newY + newHeight > geometry->height || newWidth > PixelBuffer::kMaxDimension ||
        newHeight > PixelBuffer::kMaxDimension) {
        return DisplayCheck::Gone;
    }
    int32_t newOutputWidth = outputWidth;
    int32_t newOutputHeight = outputHeight;
    if (properties.outputSizeFor) {
        std::tie(newOutputWidth, newOutputHeight) = properties.outputSizeFor(newWidth, newHeight);
        if (newOutputWidth < 1 || newOutputHeight < 1 || newOutputWidth > PixelBuffer::kMaxDimension ||
            newOutputHeight > PixelBuffer::kMaxDimension) {
            return DisplayCheck::Gone;
        }
    }
    releaseBuffers();
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
    outputWidth = newOutputWidth;
    outputHeight = newOutputHeight;
    coveredValid = false;
    drawnCursorX = std::numeric_limits<int32_t>::min();
    drawnCursorY = std::numeric_limits<int32_t>::min();
    return prepareBuffers() ? DisplayCheck::Changed : DisplayCheck::Gone;
}

bool DisplayStream::Impl::takeEvents(bool& changed) {
    xcb_connection_t* const c = connection.get();
    bool elsewhere = false;
    while (XReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        const uint8_t type = event->response_type & 0x7F;
        if (type == static_cast<uint8_t>(damageEvent + XCB_DAMAGE_NOTIFY)) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
            if (coveredValid && generatedBefore(notify->sequence, coveredBefore)) {
                continue; // drawn before the last picture was taken: it shows in that picture
            }
            if (intersects(notify->area, x, y, width, height)) {
                changed = true;
            } else {
                elsewhere = true;
            }
        } else if (cursor && type == static_cast<uint8_t>(xfixesEvent + XCB_XFIXES_CURSOR_NOTIFY)) {
            changed = true; // a new cursor shape
        } else if (motionReports && type == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            if (generic->extension == xinputOpcode &&
                (generic->event_type == XCB_INPUT_RAW_MOTION || generic->event_type == XCB_INPUT_MOTION)) {
                pointerMoved = true;
            }
        } else if (randr && (type == static_cast<uint8_t>(randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY) ||
                             type == static_cast<uint8_t>(randrEvent + XCB_RANDR_NOTIFY))) {
            displayMayHaveChanged = true;
        }
    }
    if (elsewhere && !changed) {
        // Changes on other monitors only: clear them, or a later change here inside their box would go unreported.
        xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
    }
    return xcb_connection_has_error(c) == 0;
}

XWaitResult DisplayStream::Impl::checkPointer(bool& changed) {
    xcb_connection_t* const c = connection.get();
    XReply<xcb_query_pointer_reply_t> pointer;
    XReply<xcb_generic_error_t> error;
    const XWaitResult result =
        waitForXReply(c, xcb_query_pointer(c, root).sequence, wakeFd, kXAnswerTimeout, pointer, error);
    if (result == XWaitResult::Ready && pointer &&
        (pointer->root_x != drawnCursorX || pointer->root_y != drawnCursorY)) {
        changed = true;
    }
    return result;
}

DisplayStream::Impl::Grab DisplayStream::Impl::grab() {
    xcb_connection_t* const c = connection.get();
    XShmPicturePool::Picture target = source;
    std::shared_ptr<PixelBuffer> output;
    if (direct) {
        target = shmPool->acquire();
    } else {
        output = outputPool->acquire();
    }
    if (!target.buffer || (!direct && !output)) {
        lastGrab = codec::MediaClock::hostTimeNs();
        handler(FrameStatus::Dropped, lastGrab, nullptr);
        return Grab::Dropped;
    }
    // Clearing the damage before the picture is taken: whatever is drawn later is reported again.
    coveredBefore = xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE).sequence;
    coveredValid = true;
    if (cursor) {
        cursor->request();
    }
    const uint64_t displayTime = codec::MediaClock::hostTimeNs();
    lastGrab = displayTime;
    XReply<xcb_shm_get_image_reply_t> image;
    XReply<xcb_generic_error_t> error;
    XWaitResult result = waitForXReply(c,
                                       xcb_shm_get_image(c, root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                                         static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                                         kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP, target.segment, 0)
                                           .sequence,
                                       wakeFd, kXAnswerTimeout, image, error);
    if (result == XWaitResult::Woken) {
        return Grab::Woken;
    }
    if (result == XWaitResult::Ready && !image && error) {
        return Grab::Refused;
    }
    if (result != XWaitResult::Ready || !image || image->depth != rootDepth ||
        image->size != static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4) {
        systemLog("[E] DisplayStream: the X server gave no picture of the display (%s)",
                  result == XWaitResult::TimedOut ? "no answer" : "connection broken or picture malformed");
        return Grab::Failed;
    }
    if (cursor) {
        result = cursor->receive(wakeFd);
        if (result == XWaitResult::Woken) {
            return Grab::Woken;
        }
        if (result != XWaitResult::Ready) {
            systemLog("[E] DisplayStream: the X server did not answer a cursor query");
            return Grab::Failed;
        }
        cursor->draw(*target.buffer, x, y);
        drawnCursorX = cursor->cursor().x;
        drawnCursorY = cursor->cursor().y;
    }
    if (direct) {
        output = std::move(target.buffer);
    } else {
        convert(*target.buffer, *output);
    }
    handler(FrameStatus::Complete, displayTime, output);
    return Grab::Taken;
}

void DisplayStream::Impl::convert(const PixelBuffer& from, PixelBuffer& to) const {
    const uint8_t* const sourcePlanes[4] = {from.baseAddress(0), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {static_cast<int>(from.bytesPerRow(0)), 0, 0, 0};
    uint8_t* targetPlanes[4] = {};
    int targetStrides[4] = {};
    for (size_t plane = 0; plane < to.planeCount(); ++plane) {
        // The chroma plane of '420f' has half the rows, and a pair of bytes for every two pixels.
        const size_t row = plane == 0 ? static_cast<size_t>(placement.y) : static_cast<size_t>(placement.y) / 2;
        const size_t offset = to.format() == PixelFormat::BGRA32 ? static_cast<size_t>(placement.x) * 4
                                                                 : static_cast<size_t>(placement.x);
        targetPlanes[plane] = to.baseAddress(plane) + row * to.bytesPerRow(plane) + offset;
        targetStrides[plane] = static_cast<int>(to.bytesPerRow(plane));
    }
    sws_scale(scaler, sourcePlanes, sourceStrides, 0, from.height(), targetPlanes, targetStrides);
    if (placement.width == to.width() && placement.height == to.height()) {
        return;
    }
    // Black bars around the picture: opaque black, or full-range black (luma 0, neutral chroma).
    const bool bgra = to.format() == PixelFormat::BGRA32;
    for (size_t plane = 0; plane < to.planeCount(); ++plane) {
        const bool chroma = plane == 1;
        const auto fill = [bgra, chroma](uint8_t* line, size_t from, size_t end) {
            if (!bgra) {
                std::memset(line + from, chroma ? 128 : 0, end > from ? end - from : 0);
                return;
            }
            for (size_t at = from; at + 4 <= end; at += 4) {
                line[at] = line[at + 1] = line[at + 2] = 0;
                line[at + 3] = 0xFF;
            }
        };
        // The rows and the bytes of a row that the picture covers in this plane.
        const int32_t top = chroma ? placement.y / 2 : placement.y;
        const int32_t bottom = chroma ? (placement.y + placement.height + 1) / 2 : placement.y + placement.height;
        const size_t rowBytes = to.rowBytes(plane);
        size_t left = static_cast<size_t>(placement.x);
        size_t right = static_cast<size_t>(placement.x + placement.width);
        if (bgra) {
            left *= 4;
            right *= 4;
        } else if (chroma) {
            right = static_cast<size_t>(placement.x + (placement.width + 1) / 2 * 2);
        }
        right = std::min(right, rowBytes);
        for (int32_t row = 0; row < to.planeHeight(plane); ++row) {
            uint8_t* const line = to.baseAddress(plane) + static_cast<size_t>(row) * to.bytesPerRow(plane);
            if (row < top || row >= bottom) {
                fill(line, 0, rowBytes);
            } else {
                fill(line, 0, left);
                fill(line, right, rowBytes);
            }
        }
    }
}

void DisplayStream::Impl::finish() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        finishing = true;
    }
    handler(FrameStatus::Stopped, codec::MediaClock::hostTimeNs(), nullptr);
    std::lock_guard<std::mutex> lock(stateMutex);
    running = false;
    finishing = false;
    stoppedCondition.notify_all();
}

} // namespace platform
