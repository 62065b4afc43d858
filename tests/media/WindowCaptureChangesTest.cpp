// test-labels: gui
// Window capture keeps what it knows of the window (its off-screen picture, its description) until the X server
// reports a change: these tests change the window while it is captured and check that the pictures and the
// description follow. Content painted by another client, moves and new classes (xdotool), and a window hidden and
// shown with the window it lies in; pictures checked against the window's pattern and ImageMagick's import, moves
// against xwininfo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/media/WindowCaptureTestSupport.h"

namespace {

using namespace windowcapturetest;

class WindowCaptureChangesTest : public WindowCaptureFixture {
protected:
    // Where xwininfo says the window's inside lies on the screen.
    platform::Point absoluteOrigin(uint32_t window) {
        const std::string info = x->run("xwininfo -id " + std::to_string(window)).output;
        std::smatch left;
        std::smatch top;
        if (!std::regex_search(info, left, std::regex(R"(Absolute upper-left X: +(-?\d+))")) ||
            !std::regex_search(info, top, std::regex(R"(Absolute upper-left Y: +(-?\d+))"))) {
            ADD_FAILURE() << info;
            return {};
        }
        return {std::stod(left[1]), std::stod(top[1])};
    }
};

// Whether every pixel of the picture's columns [from, to) is the colour (0xRRGGBB).
bool columnsShow(const PixelBuffer& picture, int32_t from, int32_t to, uint32_t colour) {
    for (int32_t y = 0; y < picture.height(); ++y) {
        const uint8_t* row = picture.baseAddress(0) + static_cast<size_t>(y) * picture.bytesPerRow(0);
        for (int32_t x = from; x < to; ++x) {
            const uint8_t* pixel = row + static_cast<size_t>(x) * 4;
            if (((static_cast<uint32_t>(pixel[2]) << 16) | (static_cast<uint32_t>(pixel[1]) << 8) | pixel[0]) !=
                colour) {
                return false;
            }
        }
    }
    return true;
}

// Whether every pixel of the picture's columns [from, to) has the window's pattern colour.
bool columnsShowPattern(const PixelBuffer& picture, int32_t from, int32_t to) {
    for (int32_t y = 0; y < picture.height(); ++y) {
        for (int32_t x = from; x < to; ++x) {
            if (!testsupport::showsWindowPatternAt(picture, x, y)) {
                return false;
            }
        }
    }
    return true;
}

TEST_P(WindowCaptureChangesTest, PicturesShowWhatTheWindowShowsNowAndKeepWhatTheyShowedWhileHeld) {
    testsupport::TempDir dir;
    TestWindowProcess::Options options{.name = "painted"};
    options.width = 320, options.height = 240, options.x = 60, options.y = 60;
    auto window = open(options);
    OtherClient painter;
    ASSERT_TRUE(window && painter.ok());
    // Every picture is held, as a consumer that queues them would: more than the capture has shared pictures for.
    Delivered delivered(true);
    auto capture = std::make_unique<WindowCapture>();
    ASSERT_EQ(openCapture(*capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture->start(), PLX::eErrorCodeSuccess);
    constexpr size_t kBefore = 8;
    ASSERT_TRUE(delivered.waitForPictures(kBefore));

    // Another client paints the window's left half red; import sees it.
    constexpr uint32_t kRed = 0xFF0000;
    painter.fill(window->window(), 0, 0, 160, 240, kRed);
    const size_t paintedAt = delivered.pictures().size();
    ASSERT_TRUE(delivered.waitForPictures(paintedAt + 2));
    const std::vector<std::shared_ptr<PixelBuffer>> held = delivered.held();
    // The first picture begun after the paint shows it, and the newest is what import takes of the window.
    const PixelBuffer& after = *held[paintedAt + 1];
    EXPECT_TRUE(columnsShow(after, 0, 160, kRed));
    EXPECT_TRUE(columnsShowPattern(after, 160, 320));
    EXPECT_EQ(pixelsDifferingFromImport(*held.back(), *window, dir), 0) << "pixels that differ from import's picture";

    // Pictures taken before the paint still show the pattern: none was written again while it was held.
    const auto checkEarlyPictures = [&] {
        std::set<const uint8_t*> places;
        for (size_t i = 0; i < kBefore; ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            EXPECT_EQ(held[i]->width(), 320);
            EXPECT_EQ(held[i]->height(), 240);
            EXPECT_TRUE(showsPattern(*held[i]));
            places.insert(held[i]->baseAddress(0));
        }
        EXPECT_EQ(places.size(), kBefore) << "pictures held at once share memory";
    };
    checkEarlyPictures();
    EXPECT_TRUE(delivered.errors().empty());

    // They outlive the capturer, its connection and the window.
    capture->stop();
    capture.reset();
    window->end();
    checkEarlyPictures();
}

TEST_P(WindowCaptureChangesTest, MovesAndNewClassesWhileCapturingAreFollowed) {
    TestWindowProcess::Options options{.className = "Totem", .name = "wanderer"};
    options.width = 240, options.height = 160, options.x = 50, options.y = 50;
    auto window = open(options);
    ASSERT_TRUE(window);
    const std::string number = std::to_string(window->window());
    Delivered delivered;
    WatchedCapture capture;
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(delivered.waitForPictures(2));

    const struct Case {
        const char* what;
        std::string command;
        bool isPlayer;
    } cases[] = {
        {"moved", "xdotool windowmove --sync " + number + " 300 200", false},
        {"its class names a player", "xdotool set_window --class MPlayer " + number, true},
        {"moved again", "xdotool windowmove --sync " + number + " 120 400", true},
        {"its class no longer names a player", "xdotool set_window --class Totem " + number, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(x->run(c.command).exitCode, 0);
        // The class as xprop sees it, and the window's place as xwininfo does, are what the pictures follow.
        ASSERT_NE(x->run("xprop -id " + number + " WM_CLASS").output.find(c.isPlayer ? "\"MPlayer\"" : "\"Totem\""),
                  std::string::npos);
        const platform::Point origin = absoluteOrigin(window->window());
        const size_t changedAt = delivered.pictures().size();
        EXPECT_TRUE(testsupport::eventually(
            [&] {
                const std::vector<platform::Rect> bounds = capture.bounds();
                const std::vector<Delivered::Picture> pictures = delivered.pictures();
                return pictures.size() > changedAt && pictures.back().isPlayer == c.isPlayer &&
                       bounds.back().origin == origin;
            },
            kPatience))
            << "bounds " << capture.bounds().back().origin.x << "," << capture.bounds().back().origin.y << ", xwininfo "
            << origin.x << "," << origin.y;
        EXPECT_EQ(capture.bounds().back().size, (platform::Size{240, 160}));
    }
    capture.stop();
    EXPECT_TRUE(delivered.errors().empty());
    // Moves are not resizes.
    for (const Delivered::Picture& picture : delivered.pictures()) {
        EXPECT_EQ((VideoSize{picture.width, picture.height}), (VideoSize{240, 160}));
    }
}

// Without a window manager a test may put the window into a window of its own, as a window manager puts it into
// its frame; with one, the manager would take it back.
class WindowCaptureHolderTest : public WindowCaptureChangesTest {};

TEST_P(WindowCaptureHolderTest, AWindowHiddenWithTheWindowItLiesInGivesNoPictureUntilShownAgain) {
    LogLines log;
    testsupport::TempDir dir;
    TestWindowProcess::Options options{.name = "held"};
    options.width = 200, options.height = 120;
    auto window = open(options);
    OtherClient other;
    ASSERT_TRUE(window && other.ok());
    const uint32_t holder = other.makeHolder(40, 40, 400, 300);

    Delivered delivered;
    WatchedCapture capture;
    // Opened while the window is one of the root's, as the window list offers it.
    ASSERT_EQ(openCapture(capture, delivered, window->window()), PLX::eErrorCodeSuccess);
    // Put into the holder before the third attempt; the holder unmapped before the fifth and mapped again before the
    // seventh: the window itself stays mapped throughout, but is on screen only while the holder is.
    std::vector<bool> viewable;
    capture.beforeAttempt = [&](WatchedCapture&, size_t attempt) {
        if (attempt == 3) {
            other.reparent(window->window(), holder, 20, 30);
        } else if (attempt == 5) {
            other.unmap(holder);
        } else if (attempt == 7) {
            other.map(holder);
        }
        viewable.push_back(x->run("xwininfo -id " + std::to_string(window->window())).output.find("IsViewable") !=
                           std::string::npos);
    };
    ASSERT_EQ(capture.start(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(testsupport::eventually([&] { return capture.attempts().size() >= 9; }, kPatience));
    ASSERT_TRUE(delivered.waitForPictures(6));
    // Shown again, it repaints what it lost; the pictures show it as import does.
    std::shared_ptr<PixelBuffer> newest;
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            newest = delivered.newest();
            return showsPattern(*newest);
        },
        kPatience));
    EXPECT_EQ(pixelsDifferingFromImport(*newest, *window, dir), 0) << "pixels that differ from import's picture";
    capture.stop();

    EXPECT_EQ((std::vector<bool>(viewable.begin(), viewable.begin() + 7)),
              (std::vector<bool>{true, true, true, true, false, false, true}));
    // Not shown is not a failure: the loop waits for it.
    EXPECT_EQ(log.matching({" SCREEN CAPTURE:"}),
              (std::vector<std::string>{" SCREEN CAPTURE: Window not shown, waiting for it...",
                                        " SCREEN CAPTURE: Window shown again"}));
    EXPECT_TRUE(delivered.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowCaptureChangesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });
INSTANTIATE_TEST_SUITE_P(WithoutWindowManager, WindowCaptureHolderTest, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return "NoWindowManager"; });

} // namespace
