// test-labels: gui
// Window capture on a private Xvfb, with and without the openbox window manager, of windows made by test_window:
// opening and its completed configuration, pictures checked against ImageMagick's import, resizes by xdotool, a
// window sent to another desktop, minimised or unmapped and brought back, a window that disappears, the pacing of
// attempts, the renewal after many pictures and when the cursor is drawn.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/media/WindowCaptureTestSupport.h"

namespace {

using namespace windowcapturetest;

class WindowCaptureTest : public WindowCaptureFixture {};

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
    testsupport::TempDir dir;
    TestWindowProcess::Options options{.name = "resized"};
    options.width = 300, options.height = 200, options.x = 100, options.y = 100;
    auto window = open(options);
    ASSERT_TRUE(window);
    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(delivered.waitForPictures(2));

    // Each resize gives the server a new off-screen picture of the window, which the capture must take up.
    const VideoSize sizes[] = {{420, 260}, {200, 150}, {200, 300}};
    std::vector<size_t> resizedAt;
    for (const VideoSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_EQ(x->run("xdotool windowsize --sync " + std::to_string(window->window()) + " " +
                         std::to_string(size.width) + " " + std::to_string(size.height))
                      .exitCode,
                  0);
        // An attempt that began before the resize may still bring the old size; the one after it cannot.
        resizedAt.push_back(delivered.pictures().size());
        ASSERT_TRUE(delivered.waitForPictures(resizedAt.back() + 2));
        // The program paints what the resize uncovered; the newest pictures show it, as import does.
        std::shared_ptr<PixelBuffer> newest;
        EXPECT_TRUE(testsupport::eventually(
            [&] {
                newest = delivered.newest();
                return newest->width() == size.width && newest->height() == size.height && showsPattern(*newest);
            },
            kPatience));
        EXPECT_EQ(pixelsDifferingFromImport(*newest, *window, dir), 0) << "pixels that differ from import's picture";
    }
    capture.stop();
    expectPaced(capture.attempts());

    // The picture after each resize has its size (the next resize comes later), and sizes only ever move on to the
    // next one: none goes back to an earlier size.
    const std::vector<Delivered::Picture> pictures = delivered.pictures();
    const std::vector<VideoSize> order = {{300, 200}, sizes[0], sizes[1], sizes[2]};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ((VideoSize{pictures[resizedAt[i] + 1].width, pictures[resizedAt[i] + 1].height}), sizes[i]);
    }
    size_t reached = 0;
    for (size_t at = 0; at < pictures.size(); ++at) {
        const auto found = std::find(order.begin(), order.end(), VideoSize{pictures[at].width, pictures[at].height});
        ASSERT_NE(found, order.end()) << "picture " << at;
        const auto index = static_cast<size_t>(found - order.begin());
        EXPECT_GE(index, reached) << "picture " << at;
        reached = std::max(reached, index);
    }
    // One line per resize, with the bounds the window had then.
    std::vector<std::string> expected;
    for (const VideoSize& size : sizes) {
        expected.push_back(std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    std::vector<std::string> logged;
    for (const std::string& line : log.matching({"WINDOW RESIZED"})) {
        logged.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(logged, expected);
    const std::string origin = "(" + std::to_string(static_cast<int>(capture.windowBounds().origin.x)) + ", " +
                               std::to_string(static_cast<int>(capture.windowBounds().origin.y)) + ")";
    EXPECT_EQ(log.matching({"WINDOW RESIZED"}).back(), "WINDOW RESIZED: " + origin + " 200x300");
    EXPECT_EQ(capture.windowBounds().size, (platform::Size{200, 300}));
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

// A window the user sends away (another desktop, minimised; without a window manager, unmapped) still exists: the
// loop takes no picture of it and counts no failure, however long it is away, and pictures come again, showing the
// window, once it is back. One that is closed while away is reported as gone.
TEST_P(WindowCaptureTest, AWindowNotShownIsWaitedForAndOneClosedMeanwhileIsReported) {
    LogLines log;
    testsupport::TempDir dir;
    TestWindowProcess::Options options{.name = "away"};
    options.width = 240, options.height = 160, options.x = 60, options.y = 60;
    auto window = open(options);
    ASSERT_TRUE(window);
    const std::string id = std::to_string(window->window());
    if (windowManager()) {
        ASSERT_TRUE(managed(window->window()));
    }
    struct Away {
        const char* name;
        std::string hide, show;
    };
    std::vector<Away> aways;
    // The first desktop is shown again however the test ends, for the tests that follow.
    const std::shared_ptr<void> firstDesktop(nullptr, [&](void*) { x->run("wmctrl -s 0 2>/dev/null"); });
    if (windowManager()) {
        aways = {{"another desktop", "wmctrl -s 1", "wmctrl -s 0"},
                 {"minimised", "xdotool windowminimize --sync " + id, "wmctrl -ia " + id}};
    } else {
        aways = {{"unmapped", "xdotool windowunmap --sync " + id, "xdotool windowmap --sync " + id}};
    }

    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(delivered.waitForPictures(3));
    const auto waitingLines = [&] { return log.matching({" SCREEN CAPTURE: Window not shown"}).size(); };
    const auto shownLines = [&] { return log.matching({" SCREEN CAPTURE: Window shown again"}).size(); };
    for (size_t i = 0; i < aways.size(); ++i) {
        SCOPED_TRACE(aways[i].name);
        ASSERT_EQ(x->run(aways[i].hide).exitCode, 0);
        ASSERT_TRUE(testsupport::eventually([&] { return waitingLines() == i + 1; }, kPatience));
        // Twice as many attempts as a failure count needs, and not one picture meanwhile.
        const size_t pictures = delivered.pictures().size();
        const size_t attempts = capture.attempts().size();
        ASSERT_TRUE(testsupport::eventually(
            [&] { return capture.attempts().size() >= attempts + 2 * WindowCapture::kMaxConsecutiveFailures; },
            kPatience));
        EXPECT_EQ(delivered.pictures().size(), pictures);
        EXPECT_FALSE(capture.isPaused());

        ASSERT_EQ(x->run(aways[i].show).exitCode, 0);
        ASSERT_TRUE(testsupport::eventually([&] { return shownLines() == i + 1; }, kPatience));
        // Back, it repaints what it lost; the pictures show it as import does (once the window manager has ended
        // its restoring, which import cannot read through).
        long differing = -1;
        EXPECT_TRUE(testsupport::eventually(
            [&] {
                const std::shared_ptr<PixelBuffer> newest = delivered.newest();
                differing = showsPattern(*newest) ? pixelsDifferingFromImport(*newest, *window, dir) : -1;
                return differing == 0;
            },
            kPatience))
            << differing << " pixels that differ from import's picture";
    }
    EXPECT_TRUE(delivered.errors().empty());
    EXPECT_TRUE(log.matching({" SCREEN CAPTURE: Capture returned NULL", "CAPTURE WINDOW CONTENT FAILED"}).empty())
        << testing::PrintToString(log.matching({" SCREEN CAPTURE:"}));

    // Closed while away: gone, and reported after five failures as any window that disappears.
    ASSERT_EQ(x->run(aways[0].hide).exitCode, 0);
    ASSERT_TRUE(testsupport::eventually([&] { return waitingLines() == aways.size() + 1; }, kPatience));
    window->end();
    ASSERT_TRUE(delivered.waitForErrors(1));
    EXPECT_EQ(delivered.errors(), std::vector<int32_t>{PLX::eErrorCodeNotExist});
    EXPECT_TRUE(capture.isPaused());
    capture.stop();
    expectPaced(capture.attempts());
}

TEST_P(WindowCaptureTest, APictureBetweenFailuresStartsTheCountAgain) {
    LogLines log;
    auto window = open({.name = "flaky"});
    ASSERT_TRUE(window);
    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    // Three attempts at a time give no picture, as pictures the server does not deliver would; the next gives one.
    capture.failAttempt = [](size_t attempt) { return attempt % 4 != 0 && attempt < 12; };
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
        // Each is minimised once it is managed, and the list is read once it is no longer viewable.
        for (const auto* window : {chrome.get(), hidden.get()}) {
            const std::string id = std::to_string(window->window());
            ASSERT_TRUE(managed(window->window()));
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
