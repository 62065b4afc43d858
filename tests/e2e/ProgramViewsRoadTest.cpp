// test-labels: e2e gui slow
// More of the shipped program as a person uses it, seen only from outside (the same road as ProgramRoadTest: the
// real nimbra in its own process and namespace, a fresh HOME with the configuration scripts/make-keys writes,
// test_receiver across a veth pair, xdotool, screenshots). The receiver's own picture, a 1280 x 720 clip of colour
// bars, shows in the remote-view window as ffmpeg decodes the clip, and the window's snapshot button saves a PNG of
// it that pngcheck passes. A change of the screen's mode with xrandr while projecting reaches the receiver as a key
// frame at each new size, showing the screen as it is.

#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramRoad.h"
#include "tests/support/ReceiverDump.h"
#include "tests/support/ScreenModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace programroad;
using testsupport::hangBound;
using testsupport::ProgramRoad;
using testsupport::quote;

constexpr const char* kName = "Harbour Room";
constexpr const char* kCode = "4729";

// The remote-view window as it first opens (800 by 510): its picture between the title bar and the button bar, and
// the snapshot button in the middle of the button bar.
constexpr Area kRemotePicture{0, 28, 800, 450};
constexpr int kSnapshotX = 380;
constexpr int kSnapshotY = 494;

TEST(ProgramViewsRoadTest, TheReceiversPictureShowsInTheRemoteViewAndItsSnapshotIsAPng) {
    ProgramRoad road("remoteview");
    ASSERT_TRUE(road.ready()) << road.error();
    // The clip as a receiver's encoder writes it, and the picture ffmpeg decodes from it at the window's size and at
    // its own (every frame of the bars is the same).
    const std::string clip = road.artifacts() + "/clip.h264";
    ASSERT_EQ(testsupport::run("ffmpeg -v error -y -f lavfi -i smptebars=size=1280x720:rate=10 -t 10 -c:v libx264 "
                               "-g 10 -f h264 " +
                               quote(clip))
                  .exitCode,
              0);
    const std::string expectedSmall = road.artifacts() + "/clip-800x450.png";
    const std::string expectedFull = road.artifacts() + "/clip-1280x720.png";
    ASSERT_EQ(testsupport::run("ffmpeg -v error -y -i " + quote(clip) + " -frames:v 1 -vf scale=800:450 " +
                               quote(expectedSmall) + " && ffmpeg -v error -y -i " + quote(clip) + " -frames:v 1 " +
                               quote(expectedFull))
                  .exitCode,
              0);

    ASSERT_TRUE(road.startReceiver({"--code", kCode, "--name", kName, "--remote-view", "--rv-file", clip}))
        << road.receiver().output();
    ASSERT_TRUE(road.announce(kName));
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    ASSERT_FALSE(logIn(road, kName, kCode).empty());

    road.screenshot("connected");
    road.click(kRemoteViewX, kPanelButtonsY);
    std::string window;
    ASSERT_TRUE(testsupport::eventually([&] { return !(window = otherWindow(road, 800)).empty(); }, hangBound(30s)))
        << road.x()
               .run("for w in $(xdotool search --onlyvisible --pid " + std::to_string(road.programPid()) +
                    "); do xdotool getwindowname $w; xdotool getwindowgeometry $w; done 2>&1")
               .output
        << testing::PrintToString(road.receiver().events()) << road.screenshotScreen("no-remote-view");
    // The picture on screen, as the X server shows it, until it is the clip's.
    const std::string picture = road.artifacts() + "/remote-view-picture.png";
    double shown = 1;
    testsupport::eventually(
        [&] {
            const std::string shot = road.screenshotWindow(window, "remote-view");
            testsupport::run(ProgramRoad::kTimeout + "convert " + quote(shot) + " -crop " +
                             std::to_string(kRemotePicture.width) + "x" + std::to_string(kRemotePicture.height) + "+" +
                             std::to_string(kRemotePicture.x) + "+" + std::to_string(kRemotePicture.y) + " +repage " +
                             quote(picture));
            shown = difference(picture, expectedSmall);
            return shown < 0.03;
        },
        hangBound(30s));
    EXPECT_LT(shown, 0.03) << "the window's picture is not the clip's";

    // The snapshot button saves the picture at the receiver's size into the user's downloads.
    const std::filesystem::path downloads = road.home() + "/Downloads";
    road.x().run(ProgramRoad::kTimeout + "xdotool windowactivate --sync " + window + " mousemove --window " + window +
                 " " + std::to_string(kSnapshotX) + " " + std::to_string(kSnapshotY) + " click 1");
    std::string snapshot;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            if (!std::filesystem::is_directory(downloads)) {
                return false;
            }
            for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
                if (entry.path().extension() == ".png" && entry.file_size() > 0) {
                    snapshot = entry.path();
                }
            }
            return !snapshot.empty();
        },
        hangBound(20s)))
        << road.programOutput();
    road.screenshotWindow(window, "remote-view-saved");
    // Written in one go: pngcheck reads the whole file as complete once it is there.
    const auto check = testsupport::run("pngcheck " + quote(snapshot));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("(1280x720,"), std::string::npos) << check.output;
    EXPECT_LT(difference(snapshot, expectedFull), 0.03);

    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

TEST(ProgramViewsRoadTest, AScreenModeChangeWhileProjectingReachesTheReceiverAtEachSize) {
    ProgramRoad road("screenmode", 1920, 1080);
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(testsupport::addScreenMode(road.x(), 1280, 720));
    // A red square near the top left corner, on screen in both modes.
    testsupport::ChildProcess square;
    const std::string squareOutput = road.artifacts() + "/square.txt";
    ASSERT_TRUE(square.start({"env", "DISPLAY=" + road.x().display(),
                              std::string(NIMBRA_BINARY_DIR) + "/tests/support/test_window", "--fill", "ff0000",
                              "--geometry", "200x200+500+300", "--override-redirect"},
                             squareOutput));
    ASSERT_TRUE(testsupport::eventually([&] { return !testsupport::readFile(squareOutput).empty(); }, hangBound(20s)));

    ASSERT_TRUE(road.startReceiver({"--code", kCode, "--name", kName})) << road.receiver().output();
    ASSERT_TRUE(road.announce(kName));
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    const std::string client = logIn(road, kName, kCode);
    ASSERT_FALSE(client.empty());
    road.click(kPlayX, kPanelButtonsY);
    const auto opened = road.receiver().waitEvent("open-stream " + client);
    ASSERT_TRUE(opened) << testing::PrintToString(road.receiver().events());
    const std::string video = road.receiver().path("video-" + client + "-" + words(*opened).at(2) + ".h264");
    ASSERT_TRUE(road.receiver().waitEvent("video-config " + client))
        << testing::PrintToString(road.receiver().events());

    const struct { int width, height; } modes[] = {{1280, 720}, {1920, 1080}};
    for (const auto& mode : modes) {
        const std::string size = std::to_string(mode.width) + "x" + std::to_string(mode.height);
        SCOPED_TRACE(size);
        const size_t before = road.receiver().events().size();
        ASSERT_TRUE(testsupport::setScreenMode(road.x(), mode.width, mode.height));
        // The receiver's configuration packet with the new size.
        ASSERT_TRUE(testsupport::eventually(
            [&] {
                const std::vector<std::string> events = road.receiver().events();
                return std::any_of(events.begin() + std::min(before, events.size()), events.end(),
                                   [&](const std::string& event) {
                                       const std::vector<std::string> parts = words(event);
                                       return parts.size() >= 6 && parts[0] == "video-config" && parts[1] == client &&
                                              parts[4] + "x" + parts[5] == size;
                                   });
            },
            hangBound(30s)))
            << testing::PrintToString(road.receiver().events());
        road.screenshotScreen("screen-" + size);
    }

    // The frames as the receiver got them: a run of each size, each begun by a key frame, all decoded without an
    // error; the last frame shows the screen as it is now.
    const std::string frames = road.artifacts() + "/frames.h264";
    std::vector<testsupport::ProbedFrame> probed;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            if (testsupport::copyIndexedFrames(video, testsupport::indexOf(video), frames) == 0) {
                return false;
            }
            probed = testsupport::probeFrames(frames);
            return !probed.empty() && probed.back().width == 1920 && probed.size() >= 3;
        },
        hangBound(30s)));
    const std::vector<std::string> runs = testsupport::sizeRuns(probed, [](size_t i, bool key, const std::string& run) {
        EXPECT_TRUE(key) << "frame " << i << " opens " << run;
    });
    EXPECT_EQ(runs, (std::vector<std::string>{"1920x1080", "1280x720", "1920x1080"}));
    const auto decode = testsupport::run("ffmpeg -nostdin -v error -f h264 -i " + quote(frames) + " -f null - 2>&1");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
    const std::string last = road.artifacts() + "/last-frame.png";
    // Each decoded frame written over the one before: the last one stays.
    ASSERT_EQ(testsupport::run("ffmpeg -v error -y -f h264 -i " + quote(frames) + " -update 1 " + quote(last)).exitCode,
              0);
    const ProgramRoad::Rgb inSquare = ProgramRoad::pixel(last, 600, 400);
    EXPECT_TRUE(inSquare.red > 200 && inSquare.green < 60 && inSquare.blue < 60)
        << inSquare.red << " " << inSquare.green << " " << inSquare.blue;

    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

} // namespace
