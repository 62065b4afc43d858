// test-labels: gui
// Window capture on a private Xvfb, with and without the openbox window manager, of windows made by test_window:
// opening and its completed configuration, pictures checked against ImageMagick's import, resizes by xdotool, a
// window that disappears, the pacing of attempts, the renewal after many pictures and when the cursor is drawn.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/media/WindowCapture.h"
#include "platform/codec/MediaClock.h"
#include "platform/graphics/DisplayService.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/WindowManagerFixture.h"

using media::VideoCaptureConfig;
using media::VideoSize;
using media::WindowCapture;
using platform::codec::MediaClock;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using testsupport::TestWindowProcess;

namespace {

constexpr auto kPatience = std::chrono::seconds(15);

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

// What the capturer handed over: each picture's size, times and player flag, the newest picture itself, and the
// error reports.
class Delivered {
public:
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
    bool waitForPictures(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mPictures.size() >= count; });
    }
    bool waitForErrors(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mErrors.size() >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Picture> mPictures;
    std::shared_ptr<PixelBuffer> mNewest;
    std::vector<int32_t> mErrors;
};

// The capturer with every attempt's time noted (on the clock the pacing reads) and a step the test may run before
// an attempt, on the capture queue.
class WatchedCapture : public WindowCapture {
public:
    std::function<void(WatchedCapture&, size_t attempt)> beforeAttempt;

    std::vector<uint32_t> attempts() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAttempts;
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
        return WindowCapture::capture();
    }

private:
    std::mutex mMutex;
    std::vector<uint32_t> mAttempts;
};

// Two attempts never start less than 33 ms apart. The loop times its pace in whole milliseconds, so two attempts
// may be read a millisecond or two closer than the pace.
void expectPaced(const std::vector<uint32_t>& attempts) {
    for (size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(attempts[i] - attempts[i - 1], WindowCapture::kPacingMs - 2) << "attempts " << i - 1 << " and " << i;
    }
}

VideoCaptureConfig windowConfig(uint32_t number) {
    VideoCaptureConfig config;
    config.type = VideoCaptureConfig::kTypeWindow;
    config.index = static_cast<int32_t>(number);
    config.fps = 30;
    config.pixelFormat = VideoCaptureConfig::kPixelFormatBGRA;
    return config;
}

// Opens the capturer on the window, its pictures and reports going to `delivered`.
int32_t openCapture(WindowCapture& capture, Delivered& delivered, uint32_t window) {
    VideoCaptureConfig config = windowConfig(window);
    delivered.install(config);
    return capture.open(config);
}

bool showsPattern(const PixelBuffer& picture) {
    for (int32_t y = 0; y < picture.height(); ++y) {
        for (int32_t x = 0; x < picture.width(); ++x) {
            if (!testsupport::showsWindowPatternAt(picture, x, y)) {
                return false;
            }
        }
    }
    return true;
}

class WindowCaptureTest : public testsupport::WindowManagerFixture<1280, 1024> {
protected:
    void TearDown() override { platform::DisplayService::setDisplaysForTesting(std::nullopt); }

    void activate(uint32_t window) {
        const std::string number = std::to_string(window);
        ASSERT_EQ(x->run(windowManager() ? "xdotool windowactivate --sync " + number
                                         : "xdotool windowraise " + number + " windowfocus --sync " + number)
                      .exitCode,
                  0);
        ASSERT_TRUE(testsupport::eventually([&] { return activeWindow() == window; }, kPatience));
    }
};

TEST_P(WindowCaptureTest, OpenChecksTheConfigurationAndCompletesItFromTheWindowPicture) {
    TestWindowProcess::Options square{.name = "square"};
    square.width = 1000, square.height = 1000;
    auto window = open(square);
    auto closed = open({.name = "closed"});
    ASSERT_TRUE(window && closed);
    const uint32_t closedNumber = closed->window();
    closed->end();
    ASSERT_TRUE(testsupport::eventually([&] { return !WindowCapture::IsWindowValid(closedNumber); }, kPatience));

    const struct Case {
        const char* what;
        std::function<void(VideoCaptureConfig&)> change;
        int32_t result;
        VideoSize output;
    } cases[] = {
        {"index 0", [](VideoCaptureConfig& c) { c.index = 0; }, PLX::eErrorCodeInvalid, {}},
        {"a region", [](VideoCaptureConfig& c) { c.width = 10; }, PLX::eErrorCodeInvalid, {}},
        {"fps 0", [](VideoCaptureConfig& c) { c.fps = 0; }, PLX::eErrorCodeInvalid, {}},
        {"a closed window",
         [&](VideoCaptureConfig& c) { c.index = static_cast<int32_t>(closedNumber); },
         PLX::eErrorCodeNotExist,
         {}},
        {"pixelFormat 2", [](VideoCaptureConfig& c) { c.pixelFormat = 2; }, PLX::eErrorCodeInvalid, {}},
        {"no output size: the picture's", [](VideoCaptureConfig&) {}, PLX::eErrorCodeSuccess, {1000, 1000}},
        {"output 1280 x 720: the square fitted into it",
         [](VideoCaptureConfig& c) { c.outputWidth = 1280, c.outputHeight = 720; },
         PLX::eErrorCodeSuccess,
         {720, 720}},
        {"a box of 640 x 640",
         [](VideoCaptureConfig& c) { c.outputWidthMax = 640, c.outputHeightMax = 640; },
         PLX::eErrorCodeSuccess,
         {640, 640}},
        {"output 1280 x 720 inside a box of 640 x 640",
         [](VideoCaptureConfig& c) {
             c.outputWidth = 1280, c.outputHeight = 720, c.outputWidthMax = 640, c.outputHeightMax = 640;
         },
         PLX::eErrorCodeSuccess,
         {640, 640}},
        {"pixelFormat 0 is taken, and ends as 1",
         [](VideoCaptureConfig& c) { c.pixelFormat = 0; },
         PLX::eErrorCodeSuccess,
         {1000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowCapture capture;
        VideoCaptureConfig config = windowConfig(window->window());
        config.videoHandler = [](const auto&, const auto&, const auto&, uint32_t, bool) {};
        c.change(config);
        ASSERT_EQ(capture.open(config), c.result);
        const VideoCaptureConfig& done = capture.config();
        if (c.result != PLX::eErrorCodeSuccess) {
            // Back at the defaults.
            EXPECT_EQ(done.index, 0);
            EXPECT_FALSE(done.videoHandler);
            EXPECT_EQ(capture.windowId(), 0u);
            EXPECT_EQ(capture.start(), PLX::eErrorCodeNotInitialized);
            continue;
        }
        EXPECT_EQ((VideoSize{done.outputWidth, done.outputHeight}), c.output);
        EXPECT_EQ((VideoSize{done.width, done.height}), (VideoSize{1000, 1000}));
        EXPECT_EQ(done.x, 0);
        EXPECT_EQ(done.y, 0);
        EXPECT_EQ(done.pixelFormat, VideoCaptureConfig::kPixelFormatBGRA);
        EXPECT_EQ(capture.videoPixelFormat(), WindowCapture::kVideoPixelFormatBGRA);
        EXPECT_EQ(capture.videoPixelSize(), (VideoSize{1000, 1000}));
        EXPECT_EQ(capture.videoSize(), (VideoSize{1000, 1000}));
        EXPECT_EQ(capture.windowId(), window->window());
        EXPECT_EQ(capture.open(config), PLX::eErrorCodeBusy);
    }

    // The lifecycle's refusals.
    WindowCapture capture;
    EXPECT_EQ(capture.start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    EXPECT_EQ(capture.resume(), PLX::eErrorCodeFault);
    ASSERT_EQ(capture.open(windowConfig(window->window())), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.start(), PLX::eErrorCodeBusy);
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capture.resume(), PLX::eErrorCodeSuccess);
    capture.stop();
    EXPECT_EQ(capture.pause(), PLX::eErrorCodeFault);
    capture.close();
    EXPECT_EQ(capture.open(windowConfig(window->window())), PLX::eErrorCodeSuccess);
}

TEST_P(WindowCaptureTest, PicturesEqualImportAndBringTheWindowToTheFront) {
    testsupport::TempDir dir;
    TestWindowProcess::Options options{.name = "pictured", .pid = "701"};
    options.width = 333, options.height = 222, options.x = 40, options.y = 50;
    auto window = open(options);
    auto other = open({.name = "other", .pid = "702"});
    ASSERT_TRUE(window && other);
    activate(other->window());

    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    const uint64_t beforeStart = MediaClock::hostTimeNs();
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    // The window's application comes to the front when capture starts.
    EXPECT_TRUE(testsupport::eventually([&] { return activeWindow() == window->window(); }, kPatience))
        << activeWindow();
    ASSERT_TRUE(delivered.waitForPictures(5));
    const std::shared_ptr<PixelBuffer> picture = delivered.newest();
    capture.stop();
    expectPaced(capture.attempts());

    const std::vector<Delivered::Picture> pictures = delivered.pictures();
    // The first duration runs from the start of the loop; the times follow the host clock.
    EXPECT_GT(pictures[0].duration.value, 0);
    EXPECT_LE(pictures[0].duration.value,
              static_cast<int64_t>(MediaClock::hostTimeFromMediaTime(pictures[0].time) - beforeStart));
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].width, 333);
        EXPECT_EQ(pictures[i].height, 222);
        EXPECT_EQ(pictures[i].flags, 0u);
        EXPECT_FALSE(pictures[i].isPlayer);
        EXPECT_EQ(pictures[i].time.timescale, MediaTime::kNanosecondScale);
        if (i > 0) {
            EXPECT_EQ((pictures[i].time - pictures[i - 1].time).value, pictures[i].duration.value);
        }
    }
    EXPECT_EQ(picture->format(), platform::codec::PixelFormat::BGRA32);
    EXPECT_EQ(pixelsDifferingFromImport(*picture, *window, dir), 0) << "pixels that differ from import's picture";
}

TEST_P(WindowCaptureTest, AResizeChangesTheSizeFromTheNextPictureOn) {
    LogLines log;
    TestWindowProcess::Options options{.name = "resized"};
    options.width = 300, options.height = 200, options.x = 100, options.y = 100;
    auto window = open(options);
    ASSERT_TRUE(window);
    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(delivered.waitForPictures(2));

    ASSERT_EQ(x->run("xdotool windowsize --sync " + std::to_string(window->window()) + " 420 260").exitCode, 0);
    // An attempt that began before the resize may still bring the old size; the one after it cannot.
    const size_t resizedAt = delivered.pictures().size();
    ASSERT_TRUE(delivered.waitForPictures(resizedAt + 2));
    // The program paints what the resize uncovered; the newest pictures show it.
    std::shared_ptr<PixelBuffer> newest;
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            newest = delivered.newest();
            return newest->width() == 420 && showsPattern(*newest);
        },
        kPatience));
    capture.stop();
    expectPaced(capture.attempts());

    const std::vector<Delivered::Picture> pictures = delivered.pictures();
    EXPECT_EQ((VideoSize{pictures[resizedAt + 1].width, pictures[resizedAt + 1].height}), (VideoSize{420, 260}));
    bool resized = false;
    for (const Delivered::Picture& picture : pictures) {
        const VideoSize size{picture.width, picture.height};
        EXPECT_EQ(size, (resized ? VideoSize{420, 260} : size));
        resized = resized || size == VideoSize{420, 260};
        EXPECT_TRUE(size == (VideoSize{300, 200}) || size == (VideoSize{420, 260}));
    }
    const std::string origin = "(" + std::to_string(static_cast<int>(capture.windowBounds().origin.x)) + ", " +
                               std::to_string(static_cast<int>(capture.windowBounds().origin.y)) + ")";
    EXPECT_EQ(log.matching({"WINDOW RESIZED"}), std::vector<std::string>{"WINDOW RESIZED: " + origin + " 420x260"});
    EXPECT_EQ(capture.windowBounds().size, (platform::Size{420, 260}));
}

TEST_P(WindowCaptureTest, AWindowThatDisappearsPausesTheLoopAndIsReported) {
    LogLines log;
    auto window = open({.name = "doomed"});
    ASSERT_TRUE(window);
    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(delivered.waitForPictures(3));

    window->end();
    ASSERT_TRUE(delivered.waitForErrors(1));
    EXPECT_TRUE(capture.isPaused());
    EXPECT_TRUE(capture.isRunning());
    const std::vector<std::string> report = {
        " SCREEN CAPTURE: Capture returned NULL (1/5)", " SCREEN CAPTURE: Capture returned NULL (2/5)",
        " SCREEN CAPTURE: Capture returned NULL (3/5)", " SCREEN CAPTURE: Capture returned NULL (4/5)",
        " SCREEN CAPTURE: 5 consecutive capture failures, pausing..."};
    EXPECT_TRUE(testsupport::eventually([&] { return log.matching({" SCREEN CAPTURE:"}) == report; }, kPatience))
        << testing::PrintToString(log.matching({" SCREEN CAPTURE:"}));
    EXPECT_EQ(log.matching({"CAPTURE WINDOW CONTENT FAILED"}).size(), 5u);
    // A paused loop makes no attempts.
    const size_t attemptsWhilePaused = capture.attempts().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(capture.attempts().size(), attemptsWhilePaused);

    // Resuming counts again from the start.
    ASSERT_EQ(capture.resume(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(delivered.waitForErrors(2));
    EXPECT_TRUE(testsupport::eventually([&] { return log.matching({" SCREEN CAPTURE:"}).size() == 10; }, kPatience));
    std::vector<std::string> twice = report;
    twice.insert(twice.end(), report.begin(), report.end());
    EXPECT_EQ(log.matching({" SCREEN CAPTURE:"}), twice);
    EXPECT_EQ(delivered.errors(), (std::vector<int32_t>{PLX::eErrorCodeNotExist, PLX::eErrorCodeNotExist}));
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    expectPaced(capture.attempts());
}

TEST_P(WindowCaptureTest, APictureBetweenFailuresStartsTheCountAgain) {
    LogLines log;
    auto window = open({.name = "flaky"});
    ASSERT_TRUE(window);
    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    // The window is taken off the screen for three attempts at a time, then shown again for the next.
    capture.beforeAttempt = [&](WatchedCapture&, size_t attempt) {
        const bool hide = attempt % 4 != 0 && attempt < 12;
        const std::string number = std::to_string(window->window());
        x->run(hide ? "xdotool windowunmap --sync " + number : "xdotool windowmap --sync " + number);
    };
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(testsupport::eventually([&] { return capture.attempts().size() >= 14; }, kPatience));
    capture.stop();
    EXPECT_TRUE(delivered.errors().empty());
    const std::vector<std::string> failures = log.matching({" SCREEN CAPTURE:"});
    ASSERT_GE(failures.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(failures[i], " SCREEN CAPTURE: Capture returned NULL (" + std::to_string(i % 3 + 1) + "/5)");
    }
    EXPECT_GE(delivered.pictures().size(), 3u);
}

TEST_P(WindowCaptureTest, RenewsItsCaptureStateAfter250000Pictures) {
    LogLines log;
    auto window = open({.name = "long runner"});
    ASSERT_TRUE(window);
    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    // Three pictures short of the limit before the first one: the pass after the third picture renews.
    capture.beforeAttempt = [](WatchedCapture& self, size_t attempt) {
        if (attempt == 1) {
            self.setCaptureCounter(WindowCapture::kRenewalPictureCount - 3);
        }
    };
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(delivered.waitForPictures(6));
    capture.stop();
    EXPECT_LT(capture.captureCounter(), 100u);
    EXPECT_TRUE(delivered.errors().empty());
    EXPECT_EQ(log.matching({" SCREEN CAPTURE: Approaching", " SCREEN CAPTURE: Session", "ℹ️"}),
              (std::vector<std::string>{
                  " SCREEN CAPTURE: Approaching system frame limit (250000), recreating capture session...",
                  " SCREEN CAPTURE: Session stopped and resources released",
                  "ℹ️ SCREEN CAPTURE: Session restarted for window: long runner",
                  " SCREEN CAPTURE: Session recreated successfully"}));
    expectPaced(capture.attempts());

    // A renewal that fails (the display has gone) pauses and reports; resumed, it renews again once it can.
    log.lines();
    Delivered failed;
    WatchedCapture failing;
    ASSERT_EQ(openCapture(failing, failed, window->window()), PLX::eErrorCodeSuccess);
    failing.beforeAttempt = [](WatchedCapture& self, size_t attempt) {
        if (attempt == 1) {
            platform::DisplayService::setDisplaysForTesting(std::vector<platform::Display>{});
            self.setCaptureCounter(WindowCapture::kRenewalPictureCount);
        }
    };
    ASSERT_EQ(failing.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(failed.waitForErrors(1));
    EXPECT_EQ(failed.errors(), std::vector<int32_t>{PLX::eErrorCodeNotExist});
    EXPECT_TRUE(failing.isPaused());
    const std::vector<std::string> failure = log.matching({" ERROR:", " SCREEN CAPTURE: Failed"});
    EXPECT_EQ(failure, (std::vector<std::string>{" ERROR: Failed to reinit Metal: -978",
                                                 " SCREEN CAPTURE: Failed to recreate session: -978"}));
    platform::DisplayService::setDisplaysForTesting(std::nullopt);
    const size_t before = failed.pictures().size();
    ASSERT_EQ(failing.resume(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(failed.waitForPictures(before + 2));
    failing.stop();
    EXPECT_EQ(failed.errors().size(), 1u);
}

TEST_P(WindowCaptureTest, TheCursorIsDrawnOnlyWhileTheApplicationIsActiveAndThePointerOverTheWindow) {
    TestWindowProcess::Options own{.name = "shared", .pid = "801"};
    own.x = 20, own.y = 20;
    TestWindowProcess::Options sibling{.name = "sibling", .pid = "801"};
    sibling.x = 400, sibling.y = 20;
    TestWindowProcess::Options stranger{.name = "stranger", .pid = "802"};
    stranger.x = 400, stranger.y = 400;
    auto window = open(own), second = open(sibling), third = open(stranger);
    ASSERT_TRUE(window && second && third);
    const platform::Rect bounds = WindowCapture::GetWindow(window->window())->bounds;
    const auto left = static_cast<int32_t>(bounds.origin.x);
    const auto top = static_cast<int32_t>(bounds.origin.y);
    // Moves the pointer, in root coordinates, until xdotool sees it there (its own wait hangs on a move to where
    // the pointer already is).
    const auto movePointer = [&](int32_t rootX, int32_t rootY) {
        const std::string where = std::to_string(rootX) + " " + std::to_string(rootY);
        ASSERT_EQ(x->run("xdotool mousemove " + where).exitCode, 0);
        const std::string wanted = "x:" + std::to_string(rootX) + " y:" + std::to_string(rootY) + " ";
        EXPECT_TRUE(testsupport::eventually(
            [&] { return x->run("xdotool getmouselocation").output.starts_with(wanted); }, kPatience))
            << x->run("xdotool getmouselocation").output;
    };

    Delivered delivered;
    WindowCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(testsupport::eventually([&] { return capture.drawsMouseCursor(); }, kPatience));

    // Where the newest picture differs from the window's own pattern: the cursor, as a box in the picture.
    struct Box {
        int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        bool empty() const { return right < 0; }
    };
    const auto cursorIn = [](const PixelBuffer& picture) {
        Box box;
        for (int32_t y = 0; y < picture.height(); ++y) {
            for (int32_t x = 0; x < picture.width(); ++x) {
                if (!testsupport::showsWindowPatternAt(picture, x, y)) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                           std::max(box.bottom, y)};
                }
            }
        }
        return box;
    };
    const auto newestCursor = [&](const std::function<bool(const Box&)>& wanted) {
        Box box;
        const bool seen = testsupport::eventually(
            [&] {
                const std::shared_ptr<PixelBuffer> picture = delivered.newest();
                box = cursorIn(*picture);
                return wanted(box);
            },
            kPatience);
        EXPECT_TRUE(seen) << "the cursor's box: " << box.left << "," << box.top << " to " << box.right << ","
                          << box.bottom;
    };
    // Cursors are small and drawn around their hot spot: what shows lies within this distance of the pointer.
    constexpr int32_t kReach = 32;

    const struct Case {
        const char* what;
        int32_t pointerX, pointerY; // in the window's picture
        uint32_t active;            // the window made active first; 0 keeps the one before
        bool drawn;
    } cases[] = {
        {"over the window, its application active", 60, 50, window->window(), true},
        {"just left of the window: the cursor's right part shows", -3, 50, 0, true},
        {"far from the window", 200 + static_cast<int32_t>(bounds.size.width), 50, 0, false},
        {"over the window, another application active", 60, 50, third->window(), false},
        {"over the window, another window of its application active", 60, 50, second->window(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.active != 0) {
            activate(c.active);
        }
        movePointer(left + c.pointerX, top + c.pointerY);
        if (!c.drawn) {
            newestCursor([](const Box& box) { return box.empty(); });
            continue;
        }
        newestCursor([&](const Box& box) {
            return !box.empty() && box.left >= std::max(0, c.pointerX - kReach) && box.right <= c.pointerX + kReach &&
                   box.top >= c.pointerY - kReach && box.bottom <= c.pointerY + kReach;
        });
    }
    capture.stop();
    EXPECT_FALSE(capture.drawsMouseCursor());
}

TEST_P(WindowCaptureTest, PicturesOfAPlayerSaySo) {
    for (const auto& [className, isPlayer] :
         std::vector<std::pair<std::string, bool>>{{"MPlayer", true}, {"Media PLAYER", true}, {"Totem", false}}) {
        SCOPED_TRACE(className);
        auto window = open({.className = className});
        ASSERT_TRUE(window);
        Delivered delivered;
        WindowCapture capture;
        ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
        ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
        ASSERT_TRUE(delivered.waitForPictures(1));
        capture.stop();
        EXPECT_EQ(delivered.pictures()[0].isPlayer, isPlayer);
        EXPECT_EQ(capture.isPlayer(), isPlayer);
    }
}

TEST_P(WindowCaptureTest, TheWindowListKeepsApplicationWindowsOnly) {
    const std::string self = std::to_string(getpid());
    TestWindowProcess::Options shared{.name = "Listed", .pid = "901"};
    shared.width = 200, shared.height = 150, shared.x = 100, shared.y = 100;
    TestWindowProcess::Options browser{
        .className = WindowCapture::kChromeOwnerName, .name = "Docs", .pid = "904", .icon = "4x4:ff00ff00"};
    browser.width = 300, browser.height = 300;
    TestWindowProcess::Options other{.name = "Elsewhere", .pid = "905"};
    TestWindowProcess::Options ours{.name = "Own", .pid = self};
    ours.width = 200, ours.height = 100, ours.x = 700, ours.y = 600;
    auto listed = open(shared), dock = open({.name = "Panel", .pid = "902", .type = "dock"}),
         item = open({.name = "Item-0", .pid = "903"}), nameless = open({.pid = "none"}), chrome = open(browser),
         hidden = open(other), own = open(ours);
    ASSERT_TRUE(listed && dock && item && nameless && chrome && hidden && own);
    if (windowManager()) {
        // Windows that are not on screen stay in the list only for the two browsers.
        // A window the window manager has not taken on yet ignores the request, so each is minimised once it is
        // managed (it has WM_STATE) and the list is read once it is no longer viewable.
        for (const auto* window : {chrome.get(), hidden.get()}) {
            const std::string id = std::to_string(window->window());
            ASSERT_TRUE(testsupport::eventually(
                [&] {
                    return x->run("xprop -id " + id + " WM_STATE 2>/dev/null").output.find("Normal") !=
                           std::string::npos;
                },
                kPatience));
            ASSERT_EQ(x->run("xdotool windowminimize --sync " + id).exitCode, 0);
            ASSERT_TRUE(testsupport::eventually(
                [&] { return x->run("xwininfo -id " + id).output.find("IsViewable") == std::string::npos; },
                kPatience));
        }
    }

    std::map<std::string, const platform::Dictionary*> byName;
    const platform::Array list = WindowCapture::GetWindowList();
    for (const platform::Value& entry : list) {
        const platform::Dictionary* window = entry.dictionary();
        ASSERT_TRUE(window);
        byName[*window->getString("WindowName")] = window;
    }
    for (const char* left : {"Panel", "Item-0"}) {
        EXPECT_EQ(byName.count(left), 0u) << left;
    }
    // A window that names no process stays, with the process the X server knows made it.
    ASSERT_EQ(byName.count("test window"), 1u);
    EXPECT_EQ(byName["test window"]->getInt("WindowOwnerPID"), nameless->pid());
    EXPECT_EQ(byName.count("Elsewhere"), windowManager() ? 0u : 1u);
    ASSERT_EQ(byName.count("Listed"), 1u);
    const platform::Dictionary& entry = *byName["Listed"];
    EXPECT_EQ(entry.getUInt("WindowNumber"), listed->window());
    EXPECT_EQ(entry.getInt("WindowOwnerPID"), 901);
    EXPECT_EQ(*entry.getString("WindowOwnerName"), "TestWindow");
    EXPECT_EQ(entry.getDouble("WindowWidth"), 200.0);
    EXPECT_EQ(entry.getDouble("WindowHeight"), 150.0);
    const platform::Bytes* content = entry.getBytes("WindowContentImageData");
    ASSERT_TRUE(content && content->size() > 3);
    EXPECT_EQ((std::vector<uint8_t>(content->begin(), content->begin() + 3)), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_TRUE(entry.getBytes("WindowIconImageData")->empty());
    if (windowManager()) {
        // Off screen: no picture, and the application's icon in its place.
        ASSERT_EQ(byName.count("Docs"), 1u);
        EXPECT_TRUE(byName["Docs"]->getBytes("WindowContentImageData")->empty());
        const platform::Bytes* icon = byName["Docs"]->getBytes("WindowIconImageData");
        ASSERT_TRUE(icon && icon->size() > 8);
        EXPECT_EQ((std::vector<uint8_t>(icon->begin(), icon->begin() + 4)),
                  (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
        EXPECT_TRUE(WindowCapture::IsChromeWindow(chrome->window()));
    }

    EXPECT_EQ(WindowCapture::GetWindowName(listed->window()), "Listed");
    EXPECT_EQ(WindowCapture::GetWindowOwnerName(listed->window()), "TestWindow");
    EXPECT_EQ(WindowCapture::GetWindowOwnerPid(listed->window()), 901);
    EXPECT_FALSE(WindowCapture::IsChromeWindow(listed->window()));
    EXPECT_FALSE(WindowCapture::IsSafariWindow(listed->window()));
    EXPECT_EQ(WindowCapture::GetWindowName(0x7FFFFF), "");
    EXPECT_EQ(WindowCapture::GetWindowOwnerPid(0x7FFFFF), 0);

    // The displays: one of 1280 x 1024, with as many pixels as points.
    EXPECT_EQ(WindowCapture::GetOnlineDisplayList(5).size(), 1u);
    EXPECT_TRUE(WindowCapture::GetOnlineDisplayList(0).empty());
    EXPECT_EQ(WindowCapture::DipToPixelScale(0), 1.0);
    EXPECT_EQ(WindowCapture::DisplaySize(0), (VideoSize{1280, 1024}));
    EXPECT_EQ(WindowCapture::DisplayPixelSize(0), (VideoSize{1280, 1024}));
    EXPECT_EQ(WindowCapture::DisplaySize(1), (VideoSize{}));
    WindowCapture capture;
    EXPECT_EQ(capture.initMetalWithDisplayIndex(2), PLX::eErrorCodeNotExist);

    // This program's own window under a point counted from the bottom of the display.
    const platform::Rect ownBounds = WindowCapture::GetWindow(own->window())->bounds;
    const platform::Point inside{ownBounds.origin.x + 10, 1024 - ownBounds.origin.y - 10};
    EXPECT_EQ(WindowCapture::TopmostAppWindowAtPoint(inside), own->window());
    EXPECT_EQ(WindowCapture::TopmostAppWindowAtPoint({inside.x, 1024 - ownBounds.origin.y + 10}), 0u);

    if (!windowManager()) {
        // A second window of the same process and title that covers the display exactly.
        TestWindowProcess::Options full{.name = "Listed", .pid = "901"};
        full.width = 1280, full.height = 1024;
        auto cover = open(full);
        ASSERT_TRUE(cover);
        EXPECT_EQ(WindowCapture::FindFullScreenWindowWithSameWindowOwnerPidAndWindowName(listed->window()),
                  cover->window());
        EXPECT_EQ(WindowCapture::FindFullScreenWindowWithSameWindowOwnerPidAndWindowName(own->window()), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowCaptureTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

} // namespace
