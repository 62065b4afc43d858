// test-labels: e2e gui slow
// test-lock: projection-road
// The whole sending road against the test receiver in another process: the core logs in to the receiver, which
// needs no login code, opens the projection stream with a source on a private Xvfb screen and the loopback device
// of a private PulseAudio, and plays it. What the receiver wrote is checked from outside: ffprobe reads an H.264
// stream of the screen's size, ffmpeg decodes it without an error, and sox finds the 1 kHz tone played into the
// loopback device in the received sound. A switch to one window then brings that window's size to the receiver, and
// closing the window brings the stream back to the entire screen, stopped. Switches of a stopped, a paused and a
// playing stream ask the receiver for what keeps the stream as the user left it.
#include "app/core/MediaStreamSource.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/StreamRegistry.h"
#include "app/media/Source.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/DesktopRoadFixture.h"
#include "tests/support/ReceiverDump.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/SoundTools.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/support/TestWindowProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
constexpr int kSampleRate = 44100; // mono, signed 16-bit: what the projection stream is opened with

using testsupport::copyIndexedFrames;
using testsupport::findFile;
using testsupport::indexOf;

class ProjectionRoad : public testsupport::DesktopRoadFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startDesktop({.width = kScreenWidth, .height = kScreenHeight, .windowManager = true}));
        ASSERT_NO_FATAL_FAILURE(startProjector());
    }
};

TEST_F(ProjectionRoad, TheReceiverGetsTheScreenAndTheSoundThenAWindowThenTheScreenAgain) {
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted, Names::kSwitchContentToDefault,
                            Names::kSwitchContentToDefaultFailed, Names::kSwitchProjectionContent});
    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    const std::optional<platform::Dictionary> opened = waitNotice(notices, Names::kClientStreamOpened);
    ASSERT_TRUE(opened) << testing::PrintToString(receiver.events());
    const std::string uid = *opened->getString(Names::kKeyUID);

    const std::string tone = dir / "tone.wav";
    ASSERT_TRUE(testsupport::makeTone(tone, 1000, 30, kSampleRate, 2));
    testsupport::ScreenAnimator animator(*x, 30, {0, 0, 64, 64});
    facade->play(uid, 1);
    ASSERT_TRUE(waitNotice(notices, Names::kClientStreamStarted));
    // A stream starts muted; the user turns the sound on.
    facade->unmute(uid);
    ASSERT_TRUE(waitEvent("stream-unmuted ")) << testing::PrintToString(receiver.events());
    testsupport::TonePlayer player(*pulse, tone, dir / "paplay.log", kLoopback);

    // Two seconds of pictures and at least one of sound.
    std::string video;
    std::string sound;
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] {
            video = findFile(receiver.folder(), std::regex(R"(video-\d+-\d+\.h264)"));
            sound = findFile(receiver.folder(), std::regex(R"(audio-\d+-\d+\.pcm)"));
            if (video.empty() || sound.empty()) {
                return false;
            }
            const std::string pcm = testsupport::readFile(sound);
            const std::string index = testsupport::readFile(indexOf(video));
            const auto lines = static_cast<size_t>(std::count(index.begin(), index.end(), '\n'));
            const size_t firstSound = pcm.find_first_not_of('\0');
            return lines >= 60 && firstSound != std::string::npos && pcm.size() - firstSound >= 2 * kSampleRate;
        },
        60s))
        << testing::PrintToString(receiver.events());

    const std::string frames = dir / "screen.h264";
    ASSERT_GT(copyIndexedFrames(video, indexOf(video), frames), 0u);
    const auto probe = testsupport::run("ffprobe -v error -f h264 -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height -of csv=p=0 " +
                                        quote(frames));
    EXPECT_EQ(probe.output, "h264," + std::to_string(kScreenWidth) + "," + std::to_string(kScreenHeight) + "\n");
    const auto decode = testsupport::run("ffmpeg -nostdin -v error -f h264 -i " + quote(frames) + " -f null - 2>&1");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");

    // One second of the received sound from its first sample that is not silent.
    const std::string pcm = testsupport::readFile(sound);
    const size_t first = pcm.find_first_not_of('\0') & ~size_t(1);
    std::ofstream(dir / "tone.raw", std::ios::binary) << pcm.substr(first, 2 * kSampleRate);
    const auto stat = testsupport::run("sox -t raw -r " + std::to_string(kSampleRate) + " -e signed -b 16 -c 1 " +
                                       quote(dir / "tone.raw") + " -n stat 2>&1");
    std::smatch frequency;
    ASSERT_TRUE(std::regex_search(stat.output, frequency, std::regex(R"(Rough\s+frequency:\s+(\d+))"))) << stat.output;
    EXPECT_NEAR(std::stoi(frequency[1]), 1000, 30) << stat.output;

    // One window: its size reaches the receiver as the new picture size.
    std::string error;
    auto window = testsupport::TestWindowProcess::start({.width = 320, .height = 240, .x = 100, .y = 80}, error);
    ASSERT_TRUE(window) << error;
    const std::string info = x->run("xwininfo -id " + std::to_string(window->window())).output;
    std::smatch width;
    std::smatch height;
    ASSERT_TRUE(std::regex_search(info, width, std::regex(R"(Width:\s+(\d+))"))) << info;
    ASSERT_TRUE(std::regex_search(info, height, std::regex(R"(Height:\s+(\d+))"))) << info;
    const size_t before = receiver.events().size();
    ASSERT_EQ(QV_StreamManagerDelegate::SharedInstance()->switchStreamContent(
                  uid, ePLXContentTypeWindow, static_cast<int32_t>(window->window()), std::stoi(width[1]),
                  std::stoi(height[1]), true),
              0);
    const std::optional<platform::Dictionary> switched = waitNotice(notices, Names::kSwitchProjectionContent);
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->getInt(Names::kKeyType), QV_StreamManagerDelegate::kVideoSourceWindow);
    const std::optional<std::string> config = waitEvent("video-config ", before);
    ASSERT_TRUE(config) << testing::PrintToString(receiver.events());
    EXPECT_NE(config->find(" " + std::string(width[1]) + " " + std::string(height[1])), std::string::npos) << *config;

    // The window goes: the stream falls back to the entire screen and stops.
    const size_t beforeClose = receiver.events().size();
    window.reset();
    const std::optional<platform::Dictionary> fallback = waitNotice(notices, Names::kSwitchContentToDefault);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(*fallback->getString(Names::kKeyUID), uid);
    EXPECT_EQ(fallback->getUInt(Names::kKeyDisplayId), 0u);
    EXPECT_TRUE(waitEvent("stream-stopped ", beforeClose)) << testing::PrintToString(receiver.events());
    facade->disconnect(uid);
    EXPECT_TRUE(waitEvent("stream-closed ")) << testing::PrintToString(receiver.events());
}

TEST_F(ProjectionRoad, ASwitchKeepsTheStreamAsTheUserLeftIt) {
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted, Names::kClientStreamResumed});
    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    const std::optional<platform::Dictionary> opened = waitNotice(notices, Names::kClientStreamOpened);
    ASSERT_TRUE(opened) << testing::PrintToString(receiver.events());
    const std::string uid = *opened->getString(Names::kKeyUID);
    const uint32_t streamId = static_cast<uint32_t>(*opened->getUInt(Names::kKeyStreamId));
    QV_StreamManagerDelegate* bridge = QV_StreamManagerDelegate::SharedInstance();
    const auto switchToScreen = [&](bool autoStart) {
        return bridge->switchStreamContent(uid, ePLXContentTypeScreen, 0, kScreenWidth, kScreenHeight, autoStart);
    };

    // Stopped, and sound off as every stream starts: auto-start starts it, muted.
    size_t from = receiver.events().size();
    ASSERT_EQ(switchToScreen(true), 0);
    ASSERT_TRUE(waitEvent("stream-started ", from)) << testing::PrintToString(receiver.events());
    EXPECT_TRUE(waitEvent("stream-muted ", from)) << testing::PrintToString(receiver.events());
    // The receiver starts a stream before it answers; the sender's source starts with the answer, as the user's
    // next step waits for.
    ASSERT_TRUE(waitNotice(notices, Names::kClientStreamStarted));

    // Paused: auto-start resumes it.
    facade->pause(uid);
    ASSERT_TRUE(waitEvent("stream-paused ", from));
    from = receiver.events().size();
    ASSERT_EQ(switchToScreen(true), 0);
    EXPECT_TRUE(waitEvent("stream-resumed ", from)) << testing::PrintToString(receiver.events());
    ASSERT_TRUE(waitNotice(notices, Names::kClientStreamResumed));

    // Playing with sound, without auto-start: the new source waits stopped, and the sound stays on.
    facade->unmute(uid);
    ASSERT_TRUE(waitEvent("stream-unmuted ", from));
    from = receiver.events().size();
    ASSERT_EQ(switchToScreen(false), 0);
    const std::shared_ptr<media::Source> source =
        MediaStreamSource::mediaSource(StreamRegistry::SharedInstance()->source(streamId));
    ASSERT_TRUE(source);
    EXPECT_NE(source->state(), QV_StreamManagerDelegate::kSourceStateStarted);
    EXPECT_FALSE(source->isAudioMuted());
    EXPECT_TRUE(waitEvent("stream-unmuted ", from)) << testing::PrintToString(receiver.events());

    facade->disconnect(uid);
    EXPECT_TRUE(waitEvent("stream-closed ")) << testing::PrintToString(receiver.events());
}

} // namespace
