#pragma once

// What the window capture tests share: the capturer's log lines, what it delivered, a capturer that notes its
// attempts, the configuration for a window, the fixture on a private Xvfb with and without openbox, and a client of
// the test's own that changes other programs' windows.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/media/WindowCapture.h"
#include "platform/codec/MediaClock.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/XConnection.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/WindowManagerFixture.h"

namespace windowcapturetest {

using media::VideoCaptureConfig;
using media::VideoSize;
using media::WindowCapture;
using platform::codec::MediaClock;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using testsupport::TestWindowProcess;

inline constexpr auto kPatience = std::chrono::seconds(15);

// The log lines written while it lives (their text after the level letter and category), from a log file of its
// own in the clear at the most detailed level.
class LogLines {
public:
    LogLines() {
        EXPECT_EQ(PLX::Logger::getInstance().open("Capture", (mDir.path() + "/").c_str(), nullptr, 0,
                                                  PLX::Logger::kLevelVerbose, 0),
                  PLX::eErrorCodeSuccess);
    }
    ~LogLines() { PLX::Logger::getInstance().close(); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const {
        const std::string bytes = testsupport::readFile(mDir / "Capture.0.last.log");
        std::vector<std::string> lines;
        // Records are a 2-byte big-endian length and the line; one still being written is left for the next read.
        for (size_t at = 0; at + 2 <= bytes.size();) {
            const size_t length = (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
            if (at + 2 + length > bytes.size()) {
                break;
            }
            std::string line = bytes.substr(at + 2, length);
            const size_t category = line.find(" NR ");
            if (category != std::string::npos) {
                line = line.substr(category + 4);
                if (!line.empty() && line.back() == '\n') {
                    line.pop_back();
                }
                lines.push_back(line);
            }
            at += 2 + length;
        }
        return lines;
    }

    // The lines that begin with one of the prefixes, in order.
    std::vector<std::string> matching(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> kept;
        for (const std::string& line : lines()) {
            for (const std::string& prefix : prefixes) {
                if (line.starts_with(prefix)) {
                    kept.push_back(line);
                    break;
                }
            }
        }
        return kept;
    }

private:
    testsupport::TempDir mDir;
};

// What the capturer handed over: each picture's size, times and player flag, the newest picture itself (or, when
// asked, every picture, held as a consumer that keeps pictures would), and the error reports.
class Delivered {
public:
    explicit Delivered(bool holdAll = false) : mHoldAll(holdAll) {}

    struct Picture {
        int32_t width = 0;
        int32_t height = 0;
        MediaTime time;
        MediaTime duration;
        uint32_t flags = 0;
        bool isPlayer = false;
    };

    void install(VideoCaptureConfig& config) {
        config.videoHandler = [this](const std::shared_ptr<PixelBuffer>& picture, const MediaTime& time,
                                     const MediaTime& duration, uint32_t flags, bool isPlayer) {
            std::lock_guard<std::mutex> lock(mMutex);
            mPictures.push_back({picture->width(), picture->height(), time, duration, flags, isPlayer});
            mNewest = picture;
            if (mHoldAll) {
                mHeld.push_back(picture);
            }
            mChanged.notify_all();
        };
        config.errorHandler = [this](int32_t code) {
            std::lock_guard<std::mutex> lock(mMutex);
            mErrors.push_back(code);
            mChanged.notify_all();
        };
    }

    std::vector<Picture> pictures() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPictures;
    }
    std::vector<int32_t> errors() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mErrors;
    }
    std::shared_ptr<PixelBuffer> newest() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNewest;
    }
    std::vector<std::shared_ptr<PixelBuffer>> held() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHeld;
    }
    bool waitForPictures(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mPictures.size() >= count; });
    }
    bool waitForErrors(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mErrors.size() >= count; });
    }

private:
    const bool mHoldAll;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Picture> mPictures;
    std::shared_ptr<PixelBuffer> mNewest;
    std::vector<std::shared_ptr<PixelBuffer>> mHeld;
    std::vector<int32_t> mErrors;
};

// The capturer with every attempt's time noted (on the clock the pacing reads), the window's bounds as the capturer
// knew them after each attempt (read on the capture queue, where they are written), a step the test may run
// before an attempt, on the capture queue, and attempts the test makes fail as a picture that cannot be read does.
class WatchedCapture : public WindowCapture {
public:
    std::function<void(WatchedCapture&, size_t attempt)> beforeAttempt;
    std::function<bool(size_t attempt)> failAttempt;

    std::vector<uint32_t> attempts() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAttempts;
    }
    std::vector<platform::Rect> bounds() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBounds;
    }
    void setCaptureCounter(uint64_t value) { mCaptureCounter = value; }

protected:
    std::unique_ptr<platform::WindowImage> capture() override {
        size_t attempt;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mAttempts.push_back(PLX::uptimeMs());
            attempt = mAttempts.size();
        }
        if (beforeAttempt) {
            beforeAttempt(*this, attempt);
        }
        if (failAttempt && failAttempt(attempt)) {
            return nullptr;
        }
        std::unique_ptr<platform::WindowImage> image = WindowCapture::capture();
        std::lock_guard<std::mutex> lock(mMutex);
        mBounds.push_back(windowBounds());
        return image;
    }

private:
    std::mutex mMutex;
    std::vector<uint32_t> mAttempts;
    std::vector<platform::Rect> mBounds;
};

// Two attempts never start less than 33 ms apart. The loop times its pace in whole milliseconds, so two attempts
// may be read a millisecond or two closer than the pace.
inline void expectPaced(const std::vector<uint32_t>& attempts) {
    for (size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(attempts[i] - attempts[i - 1], WindowCapture::kPacingMs - 2) << "attempts " << i - 1 << " and " << i;
    }
}

inline VideoCaptureConfig windowConfig(uint32_t number) {
    VideoCaptureConfig config;
    config.type = VideoCaptureConfig::kTypeWindow;
    config.index = static_cast<int32_t>(number);
    config.fps = 30;
    config.pixelFormat = VideoCaptureConfig::kPixelFormatBGRA;
    return config;
}

// Opens the capturer on the window, its pictures and reports going to `delivered`.
inline int32_t openCapture(WindowCapture& capture, Delivered& delivered, uint32_t window) {
    VideoCaptureConfig config = windowConfig(window);
    delivered.install(config);
    return capture.open(config);
}

inline bool showsPattern(const PixelBuffer& picture) {
    for (int32_t y = 0; y < picture.height(); ++y) {
        for (int32_t x = 0; x < picture.width(); ++x) {
            if (!testsupport::showsWindowPatternAt(picture, x, y)) {
                return false;
            }
        }
    }
    return true;
}

class WindowCaptureFixture : public testsupport::WindowManagerFixture<1280, 1024> {
protected:
    void TearDown() override { platform::DisplayService::setDisplaysForTesting(std::nullopt); }

    // Waits until the window manager has taken the window on (it has WM_STATE): until then it ignores what it is
    // asked to do with the window, minimising included.
    bool managed(uint32_t window) {
        return testsupport::eventually(
            [&] {
                return x->run("xprop -id " + std::to_string(window) + " WM_STATE 2>/dev/null").output.find("Normal") !=
                       std::string::npos;
            },
            kPatience);
    }

    void activate(uint32_t window) {
        const std::string number = std::to_string(window);
        ASSERT_EQ(x->run(windowManager() ? "xdotool windowactivate --sync " + number
                                         : "xdotool windowraise " + number + " windowfocus --sync " + number)
                      .exitCode,
                  0);
        ASSERT_TRUE(testsupport::eventually([&] { return activeWindow() == window; }, kPatience));
    }
};

// A client of the test's own on $DISPLAY that changes other programs' windows the way another program or a
// window manager could: paints into them, puts one inside a window of its own, maps and unmaps. Every change has
// reached the server when the call returns. Its windows go when it does.
class OtherClient {
public:
    // Connected as the platform's own connections are, one at a time (XConnection::connect).
    OtherClient() : mConnection(platform::XConnection::connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(mConnection) == 0) {
            mScreen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
        }
    }
    ~OtherClient() { xcb_disconnect(mConnection); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool ok() const { return mScreen != nullptr; }

    // Fills a rectangle of the window with a colour (0xRRGGBB).
    void fill(uint32_t window, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t colour) {
        const xcb_gcontext_t gc = xcb_generate_id(mConnection);
        xcb_create_gc(mConnection, gc, window, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t area{x, y, width, height};
        xcb_poly_fill_rectangle(mConnection, window, gc, 1, &area);
        xcb_free_gc(mConnection, gc);
        sync();
    }
    // A mapped window of the root's, of this client's, at the place and size.
    uint32_t makeHolder(int16_t x, int16_t y, uint16_t width, uint16_t height) {
        const xcb_window_t holder = xcb_generate_id(mConnection);
        const uint32_t values[] = {mScreen->black_pixel, 1};
        xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, holder, mScreen->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, mScreen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(mConnection, holder);
        sync();
        return holder;
    }
    void reparent(uint32_t window, uint32_t parent, int16_t x, int16_t y) {
        xcb_reparent_window(mConnection, window, parent, x, y);
        sync();
    }
    void map(uint32_t window) {
        xcb_map_window(mConnection, window);
        sync();
    }
    void unmap(uint32_t window) {
        xcb_unmap_window(mConnection, window);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr)); }

    xcb_connection_t* mConnection;
    xcb_screen_t* mScreen = nullptr;
};

} // namespace windowcapturetest
