// test-labels: e2e gui slow
// test-lock: projection-road
// A change of the screen's mode (xrandr on the private Xvfb) on the whole sending road, against the test receiver in
// another process. While projecting, switching to 320 x 240 and back brings the receiver a configuration packet with
// each new size and, in the dump, a key frame at each new size (ffprobe), decoded without an error. A change made
// while only connected is taken up when Play comes: the receiver gets pictures of the screen as it is now. Touch
// back from the receiver lands on the screen as it is after each change (xinput's report and xdotool's position).
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/DesktopRoadFixture.h"
#include "tests/support/PointerWatch.h"
#include "tests/support/ReceiverDump.h"
#include "tests/support/ScreenModes.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;
using testsupport::quote;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kSmallWidth = 320;
constexpr int kSmallHeight = 240;

using testsupport::ProbedFrame;
using testsupport::probeFrames;

class DisplayChangeRoad : public testsupport::DesktopRoadFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop({.width = kScreenWidth, .height = kScreenHeight}));
        ASSERT_TRUE(testsupport::addScreenMode(*x, kSmallWidth, kSmallHeight));
        ASSERT_NO_FATAL_FAILURE(startProjector());
    }

    // Connects by address and waits until the projection stream is open; the receiver's UID.
    std::string connect(NoticeRecorder& notices) {
        facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
        const std::optional<platform::Dictionary> opened = waitNotice(notices, Names::kClientStreamOpened);
        EXPECT_TRUE(opened) << testing::PrintToString(receiver.events());
        return opened ? *opened->getString(Names::kKeyUID) : std::string();
    }

    // Waits for a configuration packet with that size among the receiver's events from `from` on.
    bool waitConfig(int width, int height, size_t from) {
        const std::string size = " " + std::to_string(width) + " " + std::to_string(height);
        return platform::dispatch::runMainLoopUntil(
            [&] {
                const std::vector<std::string> events = receiver.events();
                for (size_t i = from; i < events.size(); ++i) {
                    const std::string& event = events[i];
                    if (event.rfind("video-config ", 0) == 0 && event.size() >= size.size() &&
                        event.compare(event.size() - size.size(), size.size(), size) == 0) {
                        return true;
                    }
                }
                return false;
            },
            30s);
    }

    // Frames of the dump until `count` are indexed and the last one has the size; the frames copied to `path`.
    std::vector<ProbedFrame> framesUntil(const std::string& path, int width, int height, size_t count) {
        std::vector<ProbedFrame> frames;
        platform::dispatch::runMainLoopUntil(
            [&] {
                const std::string video =
                    testsupport::findFile(receiver.folder(), std::regex(R"(video-\d+-\d+\.h264)"));
                if (video.empty() || testsupport::copyIndexedFrames(video, testsupport::indexOf(video), path) < count) {
                    return false;
                }
                frames = probeFrames(path);
                return !frames.empty() && frames.back().width == width && frames.back().height == height;
            },
            30s);
        return frames;
    }
};

TEST_F(DisplayChangeRoad, WhileProjectingEachNewModeReachesTheReceiverAsAKeyFrameOfItsSize) {
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted});
    const std::string uid = connect(notices);
    ASSERT_FALSE(uid.empty());
    testsupport::ScreenAnimator animator(*x, 30, {0, 0, 64, 64});
    facade->play(uid, 1);
    ASSERT_TRUE(waitNotice(notices, Names::kClientStreamStarted));
    ASSERT_TRUE(waitConfig(kScreenWidth, kScreenHeight, 0)) << testing::PrintToString(receiver.events());

    const struct { int width, height; } modes[] = {{kSmallWidth, kSmallHeight}, {kScreenWidth, kScreenHeight}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(std::to_string(mode.width) + "x" + std::to_string(mode.height));
        const size_t before = receiver.events().size();
        ASSERT_TRUE(testsupport::setScreenMode(*x, mode.width, mode.height));
        EXPECT_TRUE(waitConfig(mode.width, mode.height, before)) << testing::PrintToString(receiver.events());
    }
    const std::string frames = dir / "frames.h264";
    const std::vector<ProbedFrame> probed = framesUntil(frames, kScreenWidth, kScreenHeight, 10);
    ASSERT_FALSE(probed.empty());
    // The sizes in the order they came, each run beginning with a key frame.
    const std::vector<std::string> runs = testsupport::sizeRuns(probed, [](size_t i, bool key, const std::string& run) {
        EXPECT_TRUE(key) << "frame " << i << " opens " << run;
    });
    EXPECT_EQ(runs, (std::vector<std::string>{"640x480", "320x240", "640x480"}));
    const auto decode = testsupport::run("ffmpeg -nostdin -v error -f h264 -i " + quote(frames) + " -f null - 2>&1");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
    const std::vector<std::string> events = receiver.events();
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const std::string& event) {
        return event.rfind("stream-stopped ", 0) == 0;
    })) << testing::PrintToString(events);
    facade->disconnect(uid);
    EXPECT_TRUE(waitEvent("stream-closed ")) << testing::PrintToString(receiver.events());
}

TEST_F(DisplayChangeRoad, AChangeWhileOnlyConnectedIsTakenUpWhenPlayComes) {
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted});
    const std::string uid = connect(notices);
    ASSERT_FALSE(uid.empty());
    ASSERT_TRUE(testsupport::setScreenMode(*x, kSmallWidth, kSmallHeight));
    ASSERT_EQ(x->run("xsetroot -solid '#3366cc'").exitCode, 0);
    facade->play(uid, 1);
    ASSERT_TRUE(waitNotice(notices, Names::kClientStreamStarted));
    ASSERT_TRUE(waitConfig(kSmallWidth, kSmallHeight, 0)) << testing::PrintToString(receiver.events());

    const std::string frames = dir / "frames.h264";
    const std::vector<ProbedFrame> probed = framesUntil(frames, kSmallWidth, kSmallHeight, 1);
    ASSERT_FALSE(probed.empty());
    EXPECT_TRUE(probed.front().key);
    EXPECT_EQ(probed.front().width, kSmallWidth);
    // The picture is the screen as it is now: its colour, away from the pointer.
    const auto decoded = testsupport::run("ffmpeg -nostdin -v error -f h264 -i " + quote(frames) +
                                          " -frames:v 1 -vf crop=8:8:16:16 -f rawvideo -pix_fmt rgb24 - | od -An "
                                          "-tu1 -N3");
    std::istringstream values(decoded.output);
    int red = 0, green = 0, blue = 0;
    ASSERT_TRUE(values >> red >> green >> blue) << decoded.output;
    EXPECT_NEAR(red, 0x33, 8);
    EXPECT_NEAR(green, 0x66, 8);
    EXPECT_NEAR(blue, 0xcc, 8);
    facade->disconnect(uid);
    EXPECT_TRUE(waitEvent("stream-closed ")) << testing::PrintToString(receiver.events());
}

TEST_F(DisplayChangeRoad, TouchBackLandsOnTheScreenAsItIsAfterEachChange) {
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted});
    const std::string uid = connect(notices);
    ASSERT_FALSE(uid.empty());
    facade->play(uid, 1);
    ASSERT_TRUE(waitNotice(notices, Names::kClientStreamStarted));
    const std::optional<std::string> login = waitEvent("login ");
    ASSERT_TRUE(login);
    std::istringstream words(*login);
    std::string word;
    std::string clientId;
    words >> word >> clientId;
    testsupport::PointerWatch watch(*x);
    ASSERT_TRUE(watch.ready()) << watch.log();

    const struct {
        int width, height;
        double x, y; // where the receiver's user touched, as fractions of the picture
        int expectedX, expectedY;
    } steps[] = {{kSmallWidth, kSmallHeight, 0.5, 0.25, 160, 60}, {kScreenWidth, kScreenHeight, 0.25, 0.75, 160, 360}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        ASSERT_TRUE(testsupport::setScreenMode(*x, step.width, step.height));
        const size_t mark = watch.lines().size();
        ASSERT_TRUE(
            receiver.command("mouse " + clientId + " 1 " + std::to_string(step.x) + " " + std::to_string(step.y)));
        const std::string at = std::to_string(step.expectedX) + " " + std::to_string(step.expectedY);
        EXPECT_TRUE(watch.waitFor("move " + at, mark)) << testing::PrintToString(watch.lines(mark));
        EXPECT_EQ(watch.position(), at);
    }
    facade->disconnect(uid);
    EXPECT_TRUE(waitEvent("stream-closed ")) << testing::PrintToString(receiver.events());
}

} // namespace
