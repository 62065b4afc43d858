// test-labels: gui
// The source provider on a private Xvfb: the stream-size, split-size and bit-rate rules, units shared by the
// streams of one display and closed half a second after the last of them, a window beside a display, the
// identifiers, and the shared sound capture on a private PulseAudio.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/media/AVDataSource.h"
#include "app/media/AudioCaptureAU.h"
#include "app/media/Source.h"
#include "app/media/SourceProvider.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Shell.h"
#include "tests/support/SoundTools.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

using namespace media;
using testsupport::TestWindowProcess;
using testsupport::XServer;
using namespace std::chrono_literals;

namespace {

class SilentListener : public SourceListener {
public:
    void onSourceVideoData(Source*, const uint8_t*, int32_t, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceAudioData(Source*, const uint8_t*, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceError(Source*, int32_t) override {}
};

class SoundCounter : public SilentListener {
public:
    void onSourceAudioData(Source*, const uint8_t*, int32_t, int32_t, uint32_t, uint64_t) override { ++buffers; }
    std::atomic<int> buffers{0};
};

TEST(SourceProviderSizes, StreamSplitAndBitRateFollowTheMainDisplay) {
    struct Case {
        StreamSize pixels;
        StreamSize stream;
        StreamSize split;
        int32_t bitRate;
    };
    const Case cases[] = {
        {{1280, 800}, {1280, 800}, {1280, 800}, 10485760},    {{1440, 900}, {1440, 900}, {1440, 900}, 15728640},
        {{1920, 1080}, {1920, 1080}, {1920, 1080}, 15728640}, {{1920, 1200}, {1728, 1080}, {1280, 800}, 15728640},
        {{2560, 1600}, {1728, 1080}, {1280, 800}, 15728640},  {{3840, 2160}, {1920, 1080}, {1280, 720}, 15728640},
        {{3440, 1440}, {2580, 1080}, {1280, 534}, 73400320},  {{5120, 1440}, {3840, 1080}, {1280, 360}, 73400320},
        {{2560, 1080}, {2560, 1080}, {1280, 540}, 26214400},  {{0, 0}, {0, 0}, {0, 0}, 10485760},
    };
    for (const Case& c : cases) {
        const StreamSize stream = SourceProvider::streamSizeFor(c.pixels);
        EXPECT_EQ(stream, c.stream) << c.pixels.width << "x" << c.pixels.height;
        EXPECT_EQ(SourceProvider::splitStreamSizeFor(c.pixels), c.split) << c.pixels.width << "x" << c.pixels.height;
        EXPECT_EQ(SourceProvider::bitRateFor(stream), c.bitRate) << c.pixels.width << "x" << c.pixels.height;
    }
}

class SourceProviderScreens : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SourceProviderScreens, TheSizesOfARealScreen) {
    std::string error;
    auto server = XServer::start({.width = GetParam().first, .height = GetParam().second}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    SourceProvider& provider = SourceProvider::SharedInstance();
    const StreamSize pixels = provider.getScreenPixelSize();
    EXPECT_EQ(pixels, (StreamSize{double(GetParam().first), double(GetParam().second)}));
    EXPECT_EQ(provider.getStreamSize(), SourceProvider::streamSizeFor(pixels));
    EXPECT_EQ(provider.getSpiltStreamSize(), SourceProvider::splitStreamSizeFor(pixels));
    EXPECT_EQ(provider.getBitRate(), SourceProvider::bitRateFor(provider.getStreamSize()));
    unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(Xvfb, SourceProviderScreens,
                         testing::Values(std::make_pair(1920, 1080), std::make_pair(2560, 1600),
                                         std::make_pair(2560, 1440)));

class SourceProviderTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server = XServer::start({.width = 640, .height = 480}, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
    }
    void TearDown() override { unsetenv("DISPLAY"); }

    std::unique_ptr<XServer> server;
    std::shared_ptr<SilentListener> listener = std::make_shared<SilentListener>();
    SourceProvider& provider = SourceProvider::SharedInstance();
};

TEST_F(SourceProviderTest, TwoDisplayStreamsShareOneUnitClosedHalfASecondAfterTheSecondRelease) {
    VideoSourceConfig display{.type = 1, .index = 0};
    std::shared_ptr<Source> first;
    std::shared_ptr<Source> second;
    EXPECT_EQ(provider.createSource(first, &display, nullptr, nullptr), PLX::eErrorCodeInvalid);
    ASSERT_EQ(provider.createSource(first, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(provider.createSource(second, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    EXPECT_EQ(second->sourceId(), first->sourceId() + 1);
    std::shared_ptr<AVDataSource> unit = first->parent();
    ASSERT_TRUE(unit);
    EXPECT_EQ(second->parent(), unit);
    ASSERT_EQ(first->start(), PLX::eErrorCodeSuccess);
    ASSERT_EQ(second->start(), PLX::eErrorCodeSuccess);

    provider.releaseSource(first, true);
    platform::dispatch::runMainLoopFor(800ms);
    EXPECT_EQ(unit->videoType(), 1) << "the second stream still uses the unit";
    EXPECT_EQ(first->state(), 0);

    provider.releaseSource(second, true);
    platform::dispatch::runMainLoopFor(300ms);
    EXPECT_EQ(unit->videoType(), 1) << "closed only half a second later";
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return unit->videoType() == 0; }, 5s));
    provider.releaseSource(second, true); // a second release only logs
}

// At the end of the process the main queue runs no more: a unit still waiting for its close closes at once, and
// its delayed close, should the queue run after all, finds nothing left to do.
TEST_F(SourceProviderTest, AUnitWaitingForItsCloseClosesAtOnceWhenTheProcessEnds) {
    VideoSourceConfig display{.type = 1, .index = 0};
    std::shared_ptr<Source> source;
    ASSERT_EQ(provider.createSource(source, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    std::shared_ptr<AVDataSource> unit = source->parent();
    ASSERT_TRUE(unit);
    ASSERT_EQ(source->start(), PLX::eErrorCodeSuccess);
    provider.releaseSource(source, true);
    EXPECT_EQ(unit->videoType(), 1);

    provider.closeNow();
    EXPECT_EQ(unit->videoType(), 0);
    std::shared_ptr<Source> next;
    ASSERT_EQ(provider.createSource(next, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    ASSERT_NE(next->parent(), unit);
    platform::dispatch::runMainLoopFor(800ms);
    EXPECT_EQ(unit->videoType(), 0);
    EXPECT_EQ(next->parent()->videoType(), 1) << "the new unit is not closed by the old one's delayed close";
    provider.releaseSource(next, true);
    provider.closeNow();
}

TEST_F(SourceProviderTest, AWindowAndADisplayUseTwoUnits) {
    std::string error;
    auto window = TestWindowProcess::start({}, error);
    ASSERT_TRUE(window) << error;
    VideoSourceConfig display{.type = 1, .index = 0};
    VideoSourceConfig shared{.type = 2, .index = static_cast<int32_t>(window->window())};
    std::shared_ptr<Source> screen;
    std::shared_ptr<Source> windowSource;
    ASSERT_EQ(provider.createSource(screen, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(provider.createSource(windowSource, &shared, nullptr, listener), PLX::eErrorCodeSuccess);
    EXPECT_NE(screen->parent(), windowSource->parent());
    EXPECT_EQ(windowSource->parent()->videoType(), 2);
    std::shared_ptr<AVDataSource> units[] = {screen->parent(), windowSource->parent()};
    provider.releaseAllSources();
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] { return units[0]->videoType() == 0 && units[1]->videoType() == 0; }, 5s));
}

TEST_F(SourceProviderTest, IdentifiersGoInOrderAndWrapSkippingThoseInUse) {
    VideoSourceConfig display{.type = 1, .index = 0};
    std::vector<std::shared_ptr<Source>> sources(3);
    for (auto& source : sources) {
        ASSERT_EQ(provider.createSource(source, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    }
    const int32_t first = sources[0]->sourceId();
    EXPECT_EQ(sources[1]->sourceId(), first + 1);
    EXPECT_EQ(sources[2]->sourceId(), first + 2);
    // Identifiers run on to 65535 and start again from 1, passing over the ones still held.
    provider.releaseSource(sources[1], true);
    std::shared_ptr<Source> next;
    int32_t last = sources[2]->sourceId();
    std::vector<std::shared_ptr<Source>> passing;
    while (last != SourceProvider::kMaxSourceId) {
        std::shared_ptr<Source> made;
        ASSERT_EQ(provider.createSource(made, &display, nullptr, listener), PLX::eErrorCodeSuccess);
        last = made->sourceId();
        provider.releaseSource(made, true);
    }
    for (int32_t expected = 1; expected < first; ++expected) {
        ASSERT_EQ(provider.createSource(next, &display, nullptr, listener), PLX::eErrorCodeSuccess);
        EXPECT_EQ(next->sourceId(), expected);
        passing.push_back(next);
    }
    ASSERT_EQ(provider.createSource(next, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    EXPECT_EQ(next->sourceId(), first + 1) << "the freed identifier, between two in use";
    ASSERT_EQ(provider.createSource(next, &display, nullptr, listener), PLX::eErrorCodeSuccess);
    EXPECT_EQ(next->sourceId(), first + 3);
    std::shared_ptr<AVDataSource> unit = next->parent();
    provider.removeAllSources();
    EXPECT_EQ(sources[0]->state(), 0);
    EXPECT_EQ(next->state(), 0);
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return unit->videoType() == 0; }, 5s));
}

// Two units capture the one system sound, taken from the user only once a stream sends it; a paused stream drops its
// share, releasing one unit with keepAudio leaves the other sounding, and releasing the last without it puts the
// user's devices back.
class SourceProviderSoundTest : public SourceProviderTest {
protected:
    void SetUp() override {
        SourceProviderTest::SetUp();
        std::string error;
        pulse = testsupport::PulseServer::start({.sinks = {"Headset", "BlackHole2ch_UID"},
                                                 .sources = {"UsbMicrophone"},
                                                 .defaultSink = "Headset",
                                                 .defaultSource = "UsbMicrophone"},
                                                error);
        ASSERT_TRUE(pulse) << error;
        pulse->makeDefault();
        tone = dir / "tone.wav";
        ASSERT_TRUE(testsupport::makeTone(tone, 440, 30));
    }

    bool sendingSound() { return testsupport::defaultsAre(*pulse, "BlackHole2ch_UID", "BlackHole2ch_UID.monitor"); }
    // The user's devices, at once or once the capture's deferred close has put them back.
    bool usersDevicesBack() {
        return platform::dispatch::runMainLoopUntil(
            [&] { return testsupport::defaultsAre(*pulse, "Headset", "UsbMicrophone"); }, 10s);
    }

    static bool soundGrows(const SoundCounter& counter) {
        const int before = counter.buffers.load();
        return platform::dispatch::runMainLoopUntil([&] { return counter.buffers.load() >= before + 5; }, 10s);
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::PulseServer> pulse;
    std::string tone;
};

TEST_F(SourceProviderSoundTest, TwoUnitsShareTheSoundCaptureAndTheLastReleasePutsTheDevicesBack) {
    const AudioSourceConfig loopback{.type = 3, .sampleRate = 44100, .numOfChannels = 2, .bitsPerSample = 16};
    // The main display by position and by "main": the same screen, two units.
    const VideoSourceConfig byPosition{.type = 1, .index = 0};
    const VideoSourceConfig byMain{.type = 1, .index = -1};
    auto firstCounter = std::make_shared<SoundCounter>();
    auto secondCounter = std::make_shared<SoundCounter>();
    std::shared_ptr<Source> first;
    std::shared_ptr<Source> second;
    ASSERT_EQ(provider.createSource(first, &byPosition, &loopback, firstCounter), PLX::eErrorCodeSuccess);
    ASSERT_EQ(provider.createSource(second, &byMain, &loopback, secondCounter), PLX::eErrorCodeSuccess);
    ASSERT_NE(first->parent(), second->parent());
    EXPECT_TRUE(testsupport::defaultsAre(*pulse, "Headset", "UsbMicrophone")) << "nothing is sent yet";
    for (const auto& source : {first, second}) {
        ASSERT_EQ(source->start(), PLX::eErrorCodeSuccess);
        source->unmute();
    }
    EXPECT_TRUE(sendingSound());
    testsupport::TonePlayer player(*pulse, tone, dir / "paplay.log");
    EXPECT_TRUE(soundGrows(*firstCounter));
    EXPECT_TRUE(soundGrows(*secondCounter));

    first->pause();
    platform::dispatch::runMainLoopFor(200ms);
    const int paused = firstCounter->buffers.load();
    EXPECT_TRUE(soundGrows(*secondCounter));
    EXPECT_EQ(firstCounter->buffers.load(), paused) << "a paused stream sends no sound";

    std::shared_ptr<AVDataSource> firstUnit = first->parent();
    provider.releaseSource(first, true);
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return firstUnit->videoType() == 0; }, 5s));
    EXPECT_TRUE(soundGrows(*secondCounter)) << "the other unit still hears the system";
    EXPECT_TRUE(testsupport::defaultsAre(*pulse, "BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));

    std::shared_ptr<AVDataSource> secondUnit = second->parent();
    provider.releaseSource(second, false);
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return secondUnit->videoType() == 0; }, 5s));
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] { return testsupport::defaultsAre(*pulse, "Headset", "UsbMicrophone"); }, 10s));
}

// Two streams of the same screen share one unit. When every session is lost at once, each release judges from its
// own moment whether others keep the sound: the unit's last release may be one that was told to keep it. No stream
// is left, so the user's devices come back all the same.
class SourceProviderReleaseOrderTest : public SourceProviderSoundTest,
                                       public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(SourceProviderReleaseOrderTest, NoStreamLeftMeansTheUsersDevicesAreBack) {
    const AudioSourceConfig loopback{.type = 3, .sampleRate = 44100, .numOfChannels = 2, .bitsPerSample = 16};
    const VideoSourceConfig screen{.type = 1, .index = 0};
    std::shared_ptr<Source> first;
    std::shared_ptr<Source> second;
    ASSERT_EQ(provider.createSource(first, &screen, &loopback, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(provider.createSource(second, &screen, &loopback, listener), PLX::eErrorCodeSuccess);
    ASSERT_EQ(first->parent(), second->parent());
    std::shared_ptr<AVDataSource> unit = first->parent();
    for (const auto& source : {first, second}) {
        ASSERT_EQ(source->start(), PLX::eErrorCodeSuccess);
        source->unmute();
    }
    EXPECT_TRUE(sendingSound());

    provider.releaseSource(first, GetParam().first);
    provider.releaseSource(second, GetParam().second);
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return unit->videoType() == 0; }, 5s));
    EXPECT_TRUE(usersDevicesBack()) << testsupport::pactl(*pulse, "get-default-sink");
}

// The system's sound goes to the loopback device only while a stream sends it: a stream that is not started,
// muted (by the user or by the receiver's layout), paused or stopped leaves the user's devices in place, and so does
// one showing a window, which never sends sound. Sound comes whenever one is sending.
TEST_F(SourceProviderSoundTest, TheSoundIsTakenOnlyWhileAStreamSendsIt) {
    const AudioSourceConfig loopback{.type = 3, .sampleRate = 44100, .numOfChannels = 1, .bitsPerSample = 16};
    const VideoSourceConfig display{.type = 1, .index = 0};
    auto counter = std::make_shared<SoundCounter>();
    std::shared_ptr<Source> screen;
    ASSERT_EQ(provider.createSource(screen, &display, &loopback, counter), PLX::eErrorCodeSuccess);
    testsupport::TonePlayer player(*pulse, tone, dir / "paplay.log");
    struct Step {
        const char* what;
        std::function<void(Source&)> action;
        bool sending;
    };
    const auto start = [](Source& source) { EXPECT_EQ(source.start(), PLX::eErrorCodeSuccess); };
    const Step steps[] = {
        {"started muted", start, false},          {"unmuted", &Source::unmute, true},
        {"paused", &Source::pause, false},        {"resumed", &Source::resume, true},
        {"hidden", &Source::silentlyMute, false}, {"shown", &Source::silentlyUnmute, true},
        {"muted", &Source::mute, false},          {"unmuted again", &Source::unmute, true},
        {"stopped", &Source::stop, false},        {"started again", start, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action(*screen);
        if (step.sending) {
            EXPECT_TRUE(sendingSound());
            EXPECT_TRUE(soundGrows(*counter));
        } else {
            EXPECT_TRUE(usersDevicesBack());
        }
    }

    // The stream goes on with a window instead: no sound is sent, and the user's devices come back.
    std::string error;
    auto window = TestWindowProcess::start({}, error);
    ASSERT_TRUE(window) << error;
    const VideoSourceConfig shared{.type = 2, .index = static_cast<int32_t>(window->window())};
    std::shared_ptr<Source> windowSource;
    ASSERT_EQ(provider.createSource(windowSource, &shared, &loopback, counter), PLX::eErrorCodeSuccess);
    windowSource->unmute();
    start(*windowSource);
    provider.releaseSource(screen, true);
    EXPECT_TRUE(usersDevicesBack());
    provider.releaseSource(windowSource, false);
}

INSTANTIATE_TEST_SUITE_P(KeepAudio, SourceProviderReleaseOrderTest,
                         ::testing::Values(std::make_pair(false, true), std::make_pair(true, true)),
                         [](const auto& info) {
                             return std::string(info.param.first ? "keep" : "close") + "_then_" +
                                    (info.param.second ? "keep" : "close");
                         });

} // namespace
