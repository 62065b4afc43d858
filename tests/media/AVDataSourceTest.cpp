// test-labels: gui
// The capture-and-encode unit on a private Xvfb: its result codes, blocks reaching two listeners in order with one
// reference each and all back in their factory after close, blocks going straight back without listeners, and the
// idle repeat of the newest picture on a still display, checked with ffprobe, and of a window's while it is away.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/graphics/DisplayService.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/MemoryBlockFactory.h"
#include "tests/media/H264TestSupport.h"
#include "tests/media/MemoryBlockTools.h"
#include "tests/support/ScreenModes.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/Shell.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

using namespace media;
using h264test::probeValues;
using h264test::sh;
using mediatest::allBlocksFree;
using PLX::MemoryBlock;
using PLX::MemoryBlockFactory;
using testsupport::ScreenAnimator;
using testsupport::TestWindowProcess;
using testsupport::XServer;
using namespace std::chrono_literals;

namespace {

struct Arrival {
    const void* listener;
    const MemoryBlock* block;
    int32_t referenceCount;
    uint32_t flags;
    uint64_t timestamp;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bytes;
};

// Records every block in one log shared by all listeners (so the order between listeners shows) and hands it
// back to its factory at once, as a stream source that sends nothing would.
class RecordingListener : public AVDataSourceListener {
public:
    RecordingListener(std::mutex& mutex, std::vector<Arrival>& log) : mMutex(mutex), mLog(log) {}

    void onAVDataSourceVideoData(AVDataSource*, const std::shared_ptr<MemoryBlock>& block) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLog.push_back({this, block.get(), block->referenceCount(), block->flags(), block->timestamp(),
                            block->int32Arg1(), block->int32Arg2(),
                            std::vector<uint8_t>(block->memory(), block->memory() + block->size())});
        }
        MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo)->recycle(block);
    }
    void onAVDataSourceAudioData(AVDataSource*, const std::shared_ptr<MemoryBlock>& block) override {
        MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kAudio)->recycle(block);
    }
    void onAVDataSourceError(AVDataSource*, int32_t) override { ++errors; }

    std::atomic<int> errors{0};

private:
    std::mutex& mMutex;
    std::vector<Arrival>& mLog;
};

AVDataSourceConfig displayConfig() {
    AVDataSourceConfig config;
    config.video.type = VideoCaptureConfig::kTypeDisplay;
    config.video.index = -1;
    return config;
}

class AVDataSourceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server = XServer::start({.width = 640, .height = 480}, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
    }
    void TearDown() override {
        // A test that stopped early leaves no unit delivering into the log.
        for (const auto& unit : units) {
            unit->close(false);
        }
        platform::DisplayService::setDisplaysForTesting(std::nullopt);
        unsetenv("DISPLAY");
    }

    size_t arrivals() {
        std::lock_guard<std::mutex> lock(mutex);
        return log.size();
    }
    bool runUntilArrivals(size_t count, std::chrono::milliseconds limit = 20s) {
        return platform::dispatch::runMainLoopUntil([&] { return arrivals() >= count; }, limit);
    }

    // Writes the frames from `from` on into one Annex B file.
    std::string dumpFrom(const testsupport::TempDir& dir, size_t from) {
        const std::string path = dir / "frames.h264";
        std::ofstream out(path, std::ios::binary);
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = from; i < log.size(); ++i) {
            out.write(reinterpret_cast<const char*>(log[i].bytes.data()),
                      static_cast<std::streamsize>(log[i].bytes.size()));
        }
        return path;
    }

    // The first frame from `from` on that has the size; its index, or none.
    std::optional<size_t> firstOfSize(size_t from, int32_t width, int32_t height) {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i].width == width && log[i].height == height) {
                return i;
            }
        }
        return std::nullopt;
    }

    // The main display as the source provider sees it, at the size given, keeping the real one's identifier.
    static void fakeMainDisplay(double width, double height) {
        std::vector<platform::Display> displays;
        platform::DisplayService::setDisplaysForTesting(std::nullopt);
        ASSERT_TRUE(platform::DisplayService::onlineDisplays(displays));
        displays.resize(1);
        displays[0].bounds.size = {width, height};
        platform::DisplayService::setDisplaysForTesting(displays);
    }

    // Opens the unit on the window and starts it, its blocks going to a recording listener: the listener, or null
    // when the unit did not open or start.
    std::shared_ptr<RecordingListener> startWindowUnit(AVDataSource& unit, uint32_t window) {
        AVDataSourceConfig config;
        config.video.type = VideoCaptureConfig::kTypeWindow;
        config.video.index = static_cast<int32_t>(window);
        if (unit.open(config) != PLX::eErrorCodeSuccess) {
            return nullptr;
        }
        auto listener = std::make_shared<RecordingListener>(mutex, log);
        unit.regDataSourceListener(listener);
        return unit.start(false) == PLX::eErrorCodeSuccess ? listener : nullptr;
    }

    std::shared_ptr<AVDataSource> makeUnit() {
        units.push_back(AVDataSource::create());
        return units.back();
    }

    std::unique_ptr<XServer> server;
    std::mutex mutex;
    std::vector<Arrival> log;
    std::vector<std::shared_ptr<AVDataSource>> units;
};

TEST_F(AVDataSourceTest, ResultCodesOfOpenAndStart) {
    auto unit = AVDataSource::create();
    AVDataSourceConfig soundOnly;
    soundOnly.audio.type = 3;
    EXPECT_EQ(unit->open(soundOnly), PLX::eErrorCodeInvalid);
    EXPECT_EQ(unit->open(AVDataSourceConfig{}), PLX::eErrorCodeSuccess);
    EXPECT_EQ(unit->start(false), PLX::eErrorCodeNotInitialized);

    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    EXPECT_EQ(unit->videoType(), 1);
    EXPECT_EQ(unit->videoWidth(), 640);
    EXPECT_EQ(unit->videoHeight(), 480);
    EXPECT_EQ(unit->open(displayConfig()), PLX::eErrorCodeBusy);
    unit->close(false);
    EXPECT_EQ(unit->videoType(), 0);
    EXPECT_EQ(unit->videoWidth(), -1);
    EXPECT_TRUE(unit->isAudioMuted());

    AVDataSourceConfig missingWindow;
    missingWindow.video.type = VideoCaptureConfig::kTypeWindow;
    missingWindow.video.index = 0x7fffff0;
    EXPECT_NE(unit->open(missingWindow), PLX::eErrorCodeSuccess);
    EXPECT_EQ(unit->videoType(), 0);
}

TEST_F(AVDataSourceTest, BlocksReachTwoListenersInOrderAndAllReturnToTheFactory) {
    MemoryBlockFactory& factory = *MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo);
    ScreenAnimator animator(*server, 30, {0, 0, 640, 480});
    auto unit = AVDataSource::create();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    auto first = std::make_shared<RecordingListener>(mutex, log);
    auto second = std::make_shared<RecordingListener>(mutex, log);
    unit->regDataSourceListener(first);
    unit->regDataSourceListener(second);
    unit->regDataSourceListener(first); // no duplicate
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(runUntilArrivals(20));
    unit->close(false);

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(log.size() % 2, 0u);
    for (size_t i = 0; i + 1 < log.size(); i += 2) {
        EXPECT_EQ(log[i].listener, first.get()) << i;
        EXPECT_EQ(log[i + 1].listener, second.get()) << i;
        EXPECT_EQ(log[i].block, log[i + 1].block) << i;
        EXPECT_EQ(log[i].referenceCount, 2) << i;
    }
    EXPECT_EQ(log.front().flags, 1u) << "the stream opens with a key frame";
    EXPECT_TRUE(allBlocksFree(factory));
    EXPECT_TRUE(unit->isThereNoAnyDataSourceListener());
}

TEST_F(AVDataSourceTest, WithoutListenersBlocksGoStraightBack) {
    MemoryBlockFactory& factory = *MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo);
    ScreenAnimator animator(*server, 30, {0, 0, 640, 480});
    auto unit = AVDataSource::create();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    auto late = std::make_shared<RecordingListener>(mutex, log);
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    platform::dispatch::runMainLoopFor(1s);
    EXPECT_TRUE(allBlocksFree(factory));
    // A listener that joins later still gets frames, so the unit was encoding all along.
    unit->regDataSourceListener(late);
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(runUntilArrivals(3));
    unit->close(false);
    EXPECT_TRUE(allBlocksFree(factory));
}

TEST_F(AVDataSourceTest, AStillDisplayRepeatsTheNewestPictureEveryHalfSecondWithEveryFifthAKeyFrame) {
    auto unit = AVDataSource::create();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    auto listener = std::make_shared<RecordingListener>(mutex, log);
    unit->regDataSourceListener(listener);
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    // The display's own first pictures, then six half-second repeats.
    ASSERT_TRUE(runUntilArrivals(1));
    platform::dispatch::runMainLoopFor(1500ms);
    const size_t before = arrivals();
    ASSERT_TRUE(runUntilArrivals(before + 6));
    unit->close(false);

    testsupport::TempDir dir;
    const std::string dump = dir / "idle.h264";
    std::vector<uint32_t> flags;
    std::vector<uint64_t> times;
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::ofstream out(dump, std::ios::binary);
        for (const Arrival& arrival : log) {
            out.write(reinterpret_cast<const char*>(arrival.bytes.data()),
                      static_cast<std::streamsize>(arrival.bytes.size()));
            flags.push_back(arrival.flags);
            times.push_back(arrival.timestamp);
        }
    }
    // The repeats come every 499995300 ns of picture time; the count of repeats runs on from the start, so the
    // key frames among them are exactly those whose repeat number is a multiple of five.
    size_t repeats = 0;
    size_t keyRepeats = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[i - 1] == static_cast<uint64_t>(AVDataSource::kRepeatTimeStep)) {
            ++repeats;
            keyRepeats += flags[i];
        }
    }
    EXPECT_GE(repeats, 6u);
    EXPECT_GE(keyRepeats, 1u);
    EXPECT_LE(keyRepeats, (repeats + 4) / 5 + 1);

    const std::string probe =
        sh("ffprobe -v error -show_frames -show_entries frame=key_frame,width,height " + testsupport::quote(dump));
    const auto keys = probeValues(probe, "key_frame");
    ASSERT_EQ(keys.size(), flags.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], flags[i] ? "1" : "0") << i;
    }
    EXPECT_EQ(probeValues(probe, "width").front(), "640");
}

// Colour bars on the screen come back as the same colours when the coded stream is decoded with the matrix and
// range its own VUI names: the description the stream carries matches the conversion the encoder made.
TEST_F(AVDataSourceTest, ColourBarsOnTheScreenDecodeToTheirColoursByTheStreamsOwnColourDescription) {
    struct Bar {
        const char* name;
        uint8_t red, green, blue;
    };
    const Bar bars[] = {{"white", 255, 255, 255}, {"yellow", 255, 255, 0}, {"cyan", 0, 255, 255}, {"green", 0, 255, 0},
                        {"magenta", 255, 0, 255}, {"red", 255, 0, 0},      {"blue", 0, 0, 255},   {"black", 0, 0, 0}};
    constexpr int kBarWidth = 80;
    testsupport::TempDir dir;
    std::string inputs;
    for (const Bar& bar : bars) {
        char colour[16];
        std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", bar.red, bar.green, bar.blue);
        inputs += " xc:'" + std::string(colour) + "'";
    }
    sh("convert -size " + std::to_string(kBarWidth) + "x480" + inputs + " +append " +
       testsupport::quote(dir / "bars.png"));
    // display sets the root's background and answers 1 even when it did; the picture checks below tell.
    server->run("display -window root " + testsupport::quote(dir / "bars.png"));

    auto unit = makeUnit();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    unit->regDataSourceListener(std::make_shared<RecordingListener>(mutex, log));
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(runUntilArrivals(1));
    unit->close(false);
    const std::string dump = dumpFrom(dir, 0);

    const std::string probe = sh("ffprobe -v error -select_streams v:0 -show_entries stream=color_space,color_range " +
                                 testsupport::quote(dump));
    const auto spaces = probeValues(probe, "color_space");
    const auto ranges = probeValues(probe, "color_range");
    ASSERT_EQ(spaces.size(), 1u);
    ASSERT_EQ(ranges.size(), 1u);
    // ffprobe's names for the matrix and range, as the scale filter spells them.
    const std::string matrix = spaces[0] == "smpte170m" || spaces[0] == "bt470bg" ? "bt601" : spaces[0];
    const std::string range = ranges[0] == "pc" ? "pc" : "tv";
    sh("ffmpeg -v error -y -i " + testsupport::quote(dump) + " -frames:v 1 -vf scale=in_color_matrix=" + matrix +
       ":in_range=" + range + ",format=rgb24 -f rawvideo " + testsupport::quote(dir / "decoded.rgb"));
    const std::vector<uint8_t> rgb = h264test::readBytes(dir / "decoded.rgb");
    ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
    constexpr int kTolerance = 8;
    for (size_t i = 0; i < std::size(bars); ++i) {
        const Bar& bar = bars[i];
        SCOPED_TRACE(bar.name);
        const size_t at = (120u * 640u + i * kBarWidth + kBarWidth / 2) * 3; // above the pointer
        EXPECT_NEAR(rgb[at], bar.red, kTolerance);
        EXPECT_NEAR(rgb[at + 1], bar.green, kTolerance);
        EXPECT_NEAR(rgb[at + 2], bar.blue, kTolerance);
    }
}

TEST_F(AVDataSourceTest, AResizedWindowGetsANewEncoderWhoseFirstFrameIsAKeyFrameOfTheNewSize) {
    std::string error;
    TestWindowProcess::Options options;
    options.width = 300, options.height = 200;
    auto window = testsupport::TestWindowProcess::start(options, error);
    ASSERT_TRUE(window) << error;
    auto unit = AVDataSource::create();
    ASSERT_TRUE(startWindowUnit(*unit, window->window()));
    ASSERT_TRUE(runUntilArrivals(3));

    ASSERT_EQ(server->run("xdotool windowsize --sync " + std::to_string(window->window()) + " 420 260").exitCode, 0);
    auto resizedAt = [&]() -> size_t {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].width == 420) {
                return i;
            }
        }
        return 0;
    };
    ASSERT_TRUE(
        platform::dispatch::runMainLoopUntil([&] { return resizedAt() != 0 && arrivals() > resizedAt() + 2; }, 20s));
    unit->close(false);
    const size_t first = resizedAt();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(log[first].flags, 1u);
        EXPECT_EQ(log[first].height, 260);
        EXPECT_EQ(log[first - 1].width, 300) << "pictures before the resize keep the old size";
    }
    testsupport::TempDir dir;
    const std::string probe = sh("ffprobe -v error -show_frames -show_entries frame=key_frame,width,height " +
                                 testsupport::quote(dumpFrom(dir, first)));
    EXPECT_EQ(probeValues(probe, "key_frame").front(), "1");
    EXPECT_EQ(probeValues(probe, "width").front(), "420");
    EXPECT_EQ(probeValues(probe, "height").front(), "260");
    EXPECT_EQ(unit->videoWidth(), -1);
}

// A window the user sends away (here unmapped) gives no pictures for a while: its last one is repeated every half
// second, as a still display's is, and pictures taken anew follow once the window is back; nothing is reported.
TEST_F(AVDataSourceTest, AWindowAwayRepeatsItsLastPictureUntilItIsBack) {
    std::string error;
    auto window = testsupport::TestWindowProcess::start({}, error);
    ASSERT_TRUE(window) << error;
    auto unit = makeUnit();
    const std::shared_ptr<RecordingListener> listener = startWindowUnit(*unit, window->window());
    ASSERT_TRUE(listener);
    ASSERT_TRUE(runUntilArrivals(3));
    // Repeats since an arrival: frames each exactly one step of picture time after the frame before.
    const auto repeatsFrom = [&](size_t from) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t repeats = 0;
        for (size_t i = std::max<size_t>(from, 1); i < log.size(); ++i) {
            repeats += log[i].timestamp - log[i - 1].timestamp == static_cast<uint64_t>(AVDataSource::kRepeatTimeStep);
        }
        return repeats;
    };
    const std::string number = std::to_string(window->window());

    ASSERT_EQ(server->run("xdotool windowunmap --sync " + number).exitCode, 0);
    const size_t away = arrivals();
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return repeatsFrom(away) >= 3; }, 20s));
    ASSERT_EQ(server->run("xdotool windowmap --sync " + number).exitCode, 0);
    const size_t back = arrivals();
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return arrivals() >= back + 5; }, 20s));
    unit->close(false);
    EXPECT_LT(repeatsFrom(back), 2u) << "pictures come again once the window is back";
    EXPECT_EQ(listener->errors, 0);
}

// The encoder follows the full and split stream sizes of the main display the source provider reports (the pictures
// stay 640 x 480 and are scaled); a size that is already there re-creates nothing.
// xrandr switches the screen to another mode and back while the unit runs: at each switch the first frame of the
// new size is a key frame whose parameter sets say that size, full size or, when the split size was asked for, the
// split size of the new mode.
TEST_F(AVDataSourceTest, AScreenModeChangeGetsANewEncoderWhoseFirstFrameIsAKeyFrameOfTheNewSize) {
    // A 16:9 mode beside the 4:3 screen, so that the split size (scaled to 720 lines) differs between them too.
    ASSERT_TRUE(testsupport::addScreenMode(*server, 320, 180));
    ScreenAnimator animator(*server, 30, {0, 0, 64, 64});
    auto unit = makeUnit();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    unit->regDataSourceListener(std::make_shared<RecordingListener>(mutex, log));
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(runUntilArrivals(3));
    struct Step {
        int screenWidth, screenHeight;
        bool split;
        int codedWidth, codedHeight;
    } steps[] = {{320, 180, false, 320, 180}, {640, 480, false, 640, 480}, {320, 180, true, 1280, 720}};
    testsupport::TempDir dir;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.screenWidth) + "x" + std::to_string(step.screenHeight));
        if (step.split) {
            ASSERT_EQ(unit->resetEncoderWithNewFrame(false), PLX::eErrorCodeSuccess);
        }
        const size_t before = arrivals();
        ASSERT_TRUE(testsupport::setScreenMode(*server, step.screenWidth, step.screenHeight));
        std::optional<size_t> first;
        ASSERT_TRUE(platform::dispatch::runMainLoopUntil(
            [&] {
                first = firstOfSize(before, step.codedWidth, step.codedHeight);
                return first && arrivals() > *first + 1;
            },
            20s));
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(log[*first].flags, 1u);
        }
        const std::string probe = sh("ffprobe -v error -show_frames -show_entries frame=key_frame,width,height " +
                                     testsupport::quote(dumpFrom(dir, *first)));
        EXPECT_EQ(probeValues(probe, "key_frame").front(), "1");
        EXPECT_EQ(probeValues(probe, "width").front(), std::to_string(step.codedWidth));
        EXPECT_EQ(probeValues(probe, "height").front(), std::to_string(step.codedHeight));
        EXPECT_EQ(unit->videoWidth(), step.codedWidth);
    }
}

TEST_F(AVDataSourceTest, TheEncoderIsRecreatedAtTheFullOrSplitStreamSize) {
    ScreenAnimator animator(*server, 30, {0, 0, 64, 64});
    auto unit = makeUnit();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    auto listener = std::make_shared<RecordingListener>(mutex, log);
    unit->regDataSourceListener(listener);
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(runUntilArrivals(2));

    struct Step {
        double screenWidth;
        double screenHeight;
        bool fullSize;
        int32_t width;
        int32_t height;
        bool recreated;
    };
    const Step steps[] = {
        {1920, 1080, false, 1280, 720, true}, {2560, 1600, false, 1280, 720, false},
        {2560, 1440, true, 1920, 1080, true}, {2560, 1440, true, 1920, 1080, false},
        {2560, 1600, false, 1152, 720, true}, {1366, 768, false, 1152, 720, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.screenWidth << "x" << step.screenHeight << " full " << step.fullSize);
        fakeMainDisplay(step.screenWidth, step.screenHeight);
        const size_t from = arrivals();
        EXPECT_EQ(unit->resetEncoderWithNewFrame(step.fullSize), PLX::eErrorCodeSuccess);
        EXPECT_EQ(unit->videoWidth(), step.width);
        EXPECT_EQ(unit->videoHeight(), step.height);
        // Frames the old encoder still had under way may come first.
        ASSERT_TRUE(platform::dispatch::runMainLoopUntil(
            [&] { return firstOfSize(from, step.width, step.height).has_value(); }, 20s));
        const std::optional<size_t> first = firstOfSize(from, step.width, step.height);
        ASSERT_TRUE(runUntilArrivals(*first + 3));
        std::lock_guard<std::mutex> lock(mutex);
        if (step.recreated) {
            EXPECT_EQ(log[*first].flags, 1u) << "a new encoder starts with a key frame";
        }
        for (size_t i = *first; i < log.size(); ++i) {
            EXPECT_EQ(log[i].width, step.width) << i;
        }
    }

    // No screen to size for: the encoder cannot be made, the listeners hear it once, and no frame follows.
    fakeMainDisplay(0, 0);
    EXPECT_EQ(unit->resetEncoderWithNewFrame(true), PLX::eErrorCodeSuccess);
    platform::dispatch::runMainLoopFor(500ms);
    const size_t stopped = arrivals();
    platform::dispatch::runMainLoopFor(500ms);
    EXPECT_EQ(arrivals(), stopped);
    EXPECT_EQ(listener->errors.load(), 1);
    EXPECT_EQ(unit->resetEncoderWithNewFrame(true), PLX::eErrorCodeNotInitialized);
    unit->close(false);
}

// The receiver's layout changes ask for resets faster than encoders are made: a request returns at once, the
// resets run on the unit's own queue, those still waiting merge into the newest, and the last size asked for is
// the one in force.
TEST_F(AVDataSourceTest, ResetsAskedForFasterThanEncodersAreMadeMergeAndTheLastWins) {
    ScreenAnimator animator(*server, 30, {0, 0, 64, 64});
    auto unit = makeUnit();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    unit->regDataSourceListener(std::make_shared<RecordingListener>(mutex, log));
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(runUntilArrivals(2));
    fakeMainDisplay(1920, 1080);
    const size_t from = arrivals();
    constexpr int kRequests = 1000;
    for (int i = 0; i < kRequests; ++i) {
        // Full size and split size in turn; the last is split: 1280 x 720.
        unit->requestEncoderReset(i % 2 == 0);
    }
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return firstOfSize(from, 1280, 720).has_value(); }, 20s));
    const std::optional<size_t> first = firstOfSize(from, 1280, 720);
    ASSERT_TRUE(runUntilArrivals(*first + 5));
    std::lock_guard<std::mutex> lock(mutex);
    int changes = 0;
    for (size_t i = from + 1; i < log.size(); ++i) {
        changes += log[i].width != log[i - 1].width || log[i].height != log[i - 1].height ? 1 : 0;
    }
    EXPECT_LE(changes, 10) << "a thousand requests made " << changes << " encoders";
    RecordProperty("size_changes_for_a_thousand_requests", changes);
    // The last request is the one in force: the frames since the last new encoder have its size.
    EXPECT_EQ(log.back().width, 1280);
    EXPECT_EQ(log.back().height, 720);
    EXPECT_EQ(unit->videoHeight(), 720);
    platform::DisplayService::setDisplaysForTesting(std::nullopt);
}

// A window's encoder that could not be re-created is made again from the next picture, at the picture's size.
TEST_F(AVDataSourceTest, AFailedEncoderIsMadeAgainAtTheNextPicture) {
    std::string error;
    TestWindowProcess::Options options;
    options.width = 300, options.height = 200;
    auto window = testsupport::TestWindowProcess::start(options, error);
    ASSERT_TRUE(window) << error;
    auto unit = makeUnit();
    const std::shared_ptr<RecordingListener> listener = startWindowUnit(*unit, window->window());
    ASSERT_TRUE(listener);
    ASSERT_TRUE(runUntilArrivals(2));

    const size_t before = arrivals();
    fakeMainDisplay(0, 0);
    EXPECT_EQ(unit->resetEncoderWithNewFrame(true), PLX::eErrorCodeSuccess);
    platform::DisplayService::setDisplaysForTesting(std::nullopt);
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return listener->errors.load() == 1; }, 5s));
    ASSERT_TRUE(runUntilArrivals(arrivals() + 3));
    unit->close(false);
    EXPECT_EQ(listener->errors.load(), 1);
    std::lock_guard<std::mutex> lock(mutex);
    size_t keyFrames = 0;
    for (size_t i = before; i < log.size(); ++i) {
        EXPECT_EQ(log[i].width, 300) << i;
        keyFrames += log[i].flags;
    }
    EXPECT_EQ(keyFrames, 1u) << "the new encoder starts with a key frame";
}

class DiscardingListener : public SourceListener {
public:
    void onSourceVideoData(Source*, const uint8_t*, int32_t, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceAudioData(Source*, const uint8_t*, int32_t, int32_t, uint32_t, uint64_t) override {}
    void onSourceError(Source*, int32_t) override {}
};

// A stream source that has to drop a frame while it waits for a key frame asks its unit for one: the unit's next
// encoded picture is a key frame, where a changing screen would otherwise give a key frame only every few seconds.
TEST_F(AVDataSourceTest, AFrameDroppedWhileWaitingForAKeyFrameAsksTheUnitForOne) {
    ScreenAnimator animator(*server, 30, {0, 0, 640, 480});
    auto unit = makeUnit();
    ASSERT_EQ(unit->open(displayConfig()), PLX::eErrorCodeSuccess);
    auto recorder = std::make_shared<RecordingListener>(mutex, log);
    unit->regDataSourceListener(recorder);
    ASSERT_EQ(unit->start(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(runUntilArrivals(3));
    auto keyWithin = [&](size_t from, size_t count) {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = from; i < from + count && i < log.size(); ++i) {
            if (log[i].flags == 1) {
                return true;
            }
        }
        return false;
    };

    SourceConfig config;
    config.sourceId = 1;
    config.listener = std::make_shared<DiscardingListener>();
    config.video.type = VideoCaptureConfig::kTypeDisplay;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The source is fed by hand, so the unit's frames do not reach it; its start asks for a key frame too.
        Source source;
        ASSERT_EQ(source.open(config, unit), PLX::eErrorCodeSuccess);
        ASSERT_EQ(source.start(), PLX::eErrorCodeSuccess);
        ASSERT_TRUE(runUntilArrivals(arrivals() + 3));

        const size_t before = arrivals();
        auto dropped = MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo)->acquire(16);
        dropped->setSize(16);
        dropped->setFlags(0);
        dropped->setReferenceCount(1);
        source.onAVDataSourceVideoData(unit.get(), dropped);
        ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return dropped->referenceCount() <= 0; }, 10s));
        const size_t after = arrivals();
        ASSERT_TRUE(runUntilArrivals(after + 3));
        source.close();
        // The picture being encoded when the request came may still go out as it was.
        EXPECT_TRUE(keyWithin(before, after - before + 2));
    }
    unit->close(false);
}

} // namespace
