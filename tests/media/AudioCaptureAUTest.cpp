// The shared sound capturer against a private PulseAudio: a tone played with paplay reaches every listener in
// blocks of the device's buffer size, as sox and an independent parec hear it; the capture's lifecycle, its
// listeners, and the user's devices put back a second after the last close.

#include "app/media/AudioCaptureAU.h"
#include "app/media/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"

namespace {

using media::AudioCaptureAU;
using media::AudioCaptureConfig;
using namespace testsupport;
using namespace std::chrono_literals;

constexpr auto kEventually = 20s;

// A data source's part: every block it is handed, and whether each came from the shared capturer with no flags.
class Listener : public media::AudioPacketAvailableDelegate {
public:
    void audioCaptureAU(AudioCaptureAU* capturer, const uint8_t* data, int32_t dataSize, int32_t numSamples,
                        uint32_t flags, uint64_t timestamp) override {
        if (capturer != &AudioCaptureAU::sharedInstance() || flags != 0) {
            mStrange = true;
        }
        blocks.add(data, static_cast<size_t>(dataSize), static_cast<uint32_t>(numSamples), timestamp);
    }
    bool waitForSoundingBlocks(size_t count) { return blocks.waitForSound(count * 2048); }
    size_t count() { return blocks.count(); }

    SoundBlocks blocks;
    std::atomic<bool> mStrange{false};
};

AudioCaptureConfig stereo16() {
    AudioCaptureConfig config;
    config.source = AudioCaptureConfig::kSourceLoopback;
    config.sampleRate = 44100;
    config.numOfChannels = 2;
    config.bitsPerSample = 16;
    config.formatFlags = media::kAudioFormatFlagSignedInteger | media::kAudioFormatFlagPacked;
    return config;
}

class AudioCaptureAUTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        mPulse = PulseServer::start({.sinks = {"Speakers", "Headset", "BlackHole2ch_UID"},
                                     .sources = {"UsbMicrophone"},
                                     .defaultSink = "Headset",
                                     .defaultSource = "UsbMicrophone"},
                                    error);
        ASSERT_TRUE(mPulse) << error;
        mPulse->makeDefault();
        mTone = mDir / "tone.wav";
        ASSERT_TRUE(makeTone(mTone, 1000, 20));
    }

    // Every test leaves the shared capturer closed and its deferred half run, as the next test expects.
    void TearDown() override {
        capturer().removeAllDelegate();
        capturer().close(true);
        EXPECT_TRUE(finishClosing());
    }

    static AudioCaptureAU& capturer() { return AudioCaptureAU::sharedInstance(); }

    // Runs the main queue until the deferred half of the last close has run: a block queued as long after as it
    // is queued after it.
    static bool runPastDeferredClose() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        platform::dispatch::Queue::main().after(std::chrono::milliseconds(AudioCaptureAU::kDeferredCloseMs),
                                                [done] { *done = true; });
        return platform::dispatch::runMainLoopUntil([&] { return done->load(); },
                                                    std::chrono::duration_cast<std::chrono::milliseconds>(kEventually));
    }
    // The same, and the capturer is back at its defaults.
    static bool finishClosing() { return runPastDeferredClose() && capturer().config().sampleRate == 0; }

    std::string pactl(const std::string& arguments) { return testsupport::pactl(*mPulse, arguments); }

    bool defaultsAre(const std::string& sink, const std::string& source) {
        return testsupport::defaultsAre(*mPulse, sink, source);
    }
    // Whether the one playing stream is (or comes to be) on the sink.
    bool streamPlaysOn(const std::string& sink) {
        return eventually(
            [&] {
                const auto streams = streamSinks(*mPulse);
                return streams.size() == 1 && streams.begin()->second == sink;
            },
            kEventually);
    }

    TempDir mDir;
    std::unique_ptr<PulseServer> mPulse;
    std::string mTone;
};

TEST_F(AudioCaptureAUTest, ATonePlayedOnTheDesktopReachesTheListenerInExactBlocksAndTheUsersDevicesComeBack) {
    auto listener = std::make_shared<Listener>();
    capturer().addDelegate(listener);
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(defaultsAre("BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));
    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);

    const std::string parecFile = mDir / "parec.raw";
    ChildProcess parec;
    parec.endWith(SIGTERM);
    ASSERT_TRUE(parec.start({"sh", "-c",
                             mPulse->environment() +
                                 "exec parec --raw --latency-msec=20 --device=BlackHole2ch_UID.monitor --rate=44100 "
                                 "--channels=2 --format=s16le > " +
                                 quote(parecFile)},
                            mDir / "parec.log"));
    // Played to the system's default output, as any program plays.
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_TRUE(listener->waitForSoundingBlocks(44100 / 2 / 512)); // half a second
    capturer().stop();
    parec.signal(SIGTERM);
    parec.wait();

    for (const auto& [bytes, frames] : listener->blocks.sizes()) {
        ASSERT_EQ(bytes, 2048u);
        ASSERT_EQ(frames, 512u);
    }
    EXPECT_FALSE(listener->mStrange);

    // What was captured, written through the WAVE writer and read by sox.
    const std::vector<uint8_t> steady = steadyPart(listener->blocks.sound(), 4);
    ASSERT_FALSE(steady.empty());
    const std::string wave = mDir / "captured.wav";
    media::WaveFile* file = nullptr;
    ASSERT_EQ(media::WaveFileOpen(wave, 44100, 2, 16, stereo16().formatFlags, &file), PLX::eErrorCodeSuccess);
    media::AudioBufferList buffers{1, {{2, static_cast<uint32_t>(steady.size()), const_cast<uint8_t*>(steady.data())}}};
    ASSERT_EQ(media::WaveFileWrite(file, static_cast<uint32_t>(steady.size() / 4), &buffers), PLX::eErrorCodeSuccess);
    ASSERT_EQ(media::WaveFileClose(file), PLX::eErrorCodeSuccess);
    const SoxStat captured = soxStat(quote(wave));
    const SoxStat played = soxStat(quote(mTone));
    EXPECT_NEAR(captured.frequency, 1000, 30);
    ASSERT_GT(captured.rms, 0);
    EXPECT_NEAR(decibels(captured.rms / played.rms), 0, 1.0) << captured.rms << " vs " << played.rms;
    const std::vector<uint8_t> independentSound = steadyPart(bytesOf(readFile(parecFile)), 4);
    const std::string independentFile = mDir / "parec-steady.raw";
    writeFile(independentFile, independentSound.data(), independentSound.size());
    const SoxStat independent = soxStat(rawSoundArguments(independentFile, 44100, 2, 16));
    EXPECT_NEAR(independent.frequency, 1000, 30);
    ASSERT_GT(independent.rms, 0);
    EXPECT_NEAR(decibels(captured.rms / independent.rms), 0, 1.0);

    // Closing puts the user's own devices back a second later, with the playing stream.
    capturer().removeDelegate(listener.get());
    capturer().close(true);
    EXPECT_TRUE(defaultsAre("BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    EXPECT_TRUE(streamPlaysOn("Headset")) << pactl("list short sink-inputs");
}

TEST_F(AudioCaptureAUTest, FollowsItsLifecycleAndIsSharedByItsListeners) {
    EXPECT_EQ(capturer().start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capturer().pause(), PLX::eErrorCodeFault);
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    capturer().addDelegate(first);
    capturer().addDelegate(second);
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capturer().pause(), PLX::eErrorCodeFault) << "not started";

    // A second open while open changes nothing.
    AudioCaptureConfig mono = stereo16();
    mono.numOfChannels = 1;
    mono.sampleRate = 48000;
    EXPECT_EQ(capturer().open(mono), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capturer().config().numOfChannels, 2);
    EXPECT_EQ(capturer().config().sampleRate, 44100);

    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capturer().start(), PLX::eErrorCodeSuccess) << "running already";
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_TRUE(first->waitForSoundingBlocks(3));
    ASSERT_TRUE(second->waitForSoundingBlocks(3));

    // Paused, nothing is delivered; resumed, delivery goes on.
    ASSERT_EQ(capturer().pause(), PLX::eErrorCodeSuccess);
    const size_t atPause = first->count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(first->count(), atPause);
    ASSERT_EQ(capturer().resume(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return first->count() > atPause + 3; }, kEventually));

    // A listener that goes away without a word drops out; a removed one hears nothing more; the rest go on.
    std::weak_ptr<Listener> gone = second;
    second.reset();
    // A delivery under way on the capture thread holds the listener until it returns.
    EXPECT_TRUE(eventually([&] { return gone.expired(); }, kEventually));
    auto third = std::make_shared<Listener>();
    capturer().addDelegate(third);
    ASSERT_TRUE(third->waitForSoundingBlocks(3));
    capturer().removeDelegate(third.get());
    const size_t atRemoval = third->count();
    const size_t firstAtRemoval = first->count();
    ASSERT_TRUE(eventually([&] { return first->count() > firstAtRemoval + 3; }, kEventually));
    EXPECT_EQ(third->count(), atRemoval);

    // A close while another listener holds the capture leaves it running and the devices switched.
    capturer().close(true);
    const size_t atClose = first->count();
    ASSERT_TRUE(runPastDeferredClose());
    ASSERT_TRUE(eventually([&] { return first->count() > atClose + 3; }, kEventually));
    EXPECT_TRUE(defaultsAre("BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));
    EXPECT_EQ(capturer().config().sampleRate, 44100);

    // The last listener's close ends it; stopped, a running check fails.
    capturer().removeDelegate(first.get());
    capturer().close(true);
    EXPECT_EQ(capturer().pause(), PLX::eErrorCodeFault);
    EXPECT_EQ(capturer().resume(), PLX::eErrorCodeFault);
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
}

class AudioCaptureAUReopenTest : public AudioCaptureAUTest, public ::testing::WithParamInterface<bool> {};

// An open in the second after a close opens anew instead of answering for a capture that is gone, and the devices
// are put back only after the capture that is still running: to the user's own, even when the first close was one
// that reopens without putting them back.
TEST_P(AudioCaptureAUReopenTest, OpeningAgainRightAfterACloseStillDeliversSound) {
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);
    capturer().close(GetParam());
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);
    auto listener = std::make_shared<Listener>();
    capturer().addDelegate(listener);
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_TRUE(listener->waitForSoundingBlocks(5));
    // The called-off second half of the first close must not switch the devices under the running capture.
    ASSERT_TRUE(runPastDeferredClose());
    EXPECT_TRUE(defaultsAre("BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));
    const size_t blocks = listener->count();
    ASSERT_TRUE(eventually([&] { return listener->count() > blocks + 3; }, kEventually));

    capturer().removeDelegate(listener.get());
    capturer().close(true);
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
}

INSTANTIATE_TEST_SUITE_P(Closes, AudioCaptureAUReopenTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "restoring" : "keeping_devices"; });

// A data source whose last owner lets go while a block is being delivered to it ends on the recording's thread,
// and its teardown unregisters and closes the capture, as a data source does when it is destroyed.
class ClosingListener : public Listener {
public:
    ~ClosingListener() override {
        AudioCaptureAU::sharedInstance().removeDelegate(this);
        AudioCaptureAU::sharedInstance().close(true);
    }
    void audioCaptureAU(AudioCaptureAU* capturer, const uint8_t* data, int32_t dataSize, int32_t numSamples,
                        uint32_t flags, uint64_t timestamp) override {
        Listener::audioCaptureAU(capturer, data, dataSize, numSamples, flags, timestamp);
        if (!mHeld.exchange(true)) {
            mInDelivery.set_value();
            mReleased.wait();
        }
    }

    std::atomic<bool> mHeld{false};
    std::promise<void> mInDelivery;
    std::shared_future<void> mReleased;
};

TEST_F(AudioCaptureAUTest, AListenerThatEndsDuringADeliveryClosesTheCaptureSafely) {
    std::promise<void> release;
    auto listener = std::make_shared<ClosingListener>();
    listener->mReleased = release.get_future().share();
    std::future<void> inDelivery = listener->mInDelivery.get_future();
    capturer().addDelegate(listener);
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_EQ(inDelivery.wait_for(kEventually), std::future_status::ready);
    std::weak_ptr<ClosingListener> ended = listener;
    listener.reset();
    release.set_value();

    ASSERT_TRUE(eventually([&] { return ended.expired(); }, kEventually));
    // The close runs on the main queue, and its second half a second later.
    ASSERT_TRUE(
        platform::dispatch::runMainLoopUntil([] { return capturer().config().sampleRate == 0; },
                                             std::chrono::duration_cast<std::chrono::milliseconds>(kEventually)));
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    EXPECT_EQ(capturer().start(), PLX::eErrorCodeNotInitialized);
}

// The user's headset, unplugged while its sound went to the receiver, cannot be put back: the system's sound goes
// to the other speakers with what is playing, instead of staying on the silent loopback device.
TEST_F(AudioCaptureAUTest, AnOutputUnpluggedDuringCaptureGivesWayToAnotherRealDevice) {
    auto listener = std::make_shared<Listener>();
    capturer().addDelegate(listener);
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_TRUE(listener->waitForSoundingBlocks(3));
    ASSERT_TRUE(mPulse->unplug("Headset")) << pactl("list short modules");

    capturer().removeDelegate(listener.get());
    capturer().close(true);
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Speakers", "UsbMicrophone"));
    EXPECT_TRUE(streamPlaysOn("Speakers")) << pactl("list short sink-inputs");
}

struct LastListenerCase {
    const char* what;
    bool closes;         // whether the listener asks for a close after leaving
    bool restoreDevices; // and whether that close asks for the devices back
    friend void PrintTo(const LastListenerCase& c, std::ostream* out) { *out << c.what; }
};

class AudioCaptureAULastListenerTest : public AudioCaptureAUTest,
                                       public ::testing::WithParamInterface<LastListenerCase> {};

// However the last listener leaves, the capture ends and the user's devices come back: a listener released as one
// that "keeps the sound" for others that have gone meanwhile must not leave the system on the loopback device.
TEST_P(AudioCaptureAULastListenerTest, TheLastListenerLeavingEndsTheCaptureAndPutsTheDevicesBack) {
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    capturer().addDelegate(first);
    capturer().addDelegate(second);
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_TRUE(first->waitForSoundingBlocks(3));

    // The first to leave closes with restoration while the other still listens: nothing changes.
    capturer().removeDelegate(second.get());
    capturer().close(true);
    ASSERT_TRUE(runPastDeferredClose());
    EXPECT_TRUE(defaultsAre("BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));
    const size_t heard = first->count();
    ASSERT_TRUE(eventually([&] { return first->count() > heard + 3; }, kEventually));

    capturer().removeDelegate(first.get());
    if (GetParam().closes) {
        capturer().close(GetParam().restoreDevices);
    }
    const size_t atLeaving = first->count();
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    EXPECT_EQ(capturer().start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(first->count(), atLeaving);
}

INSTANTIATE_TEST_SUITE_P(Leaving, AudioCaptureAULastListenerTest,
                         ::testing::Values(LastListenerCase{"closing_with_restore", true, true},
                                           LastListenerCase{"closing_keeping_devices", true, false},
                                           LastListenerCase{"without_close", false, false}),
                         [](const auto& info) { return std::string(info.param.what); });

class AudioCaptureAUCloseNowTest : public AudioCaptureAUTest, public ::testing::WithParamInterface<bool> {};

// A program that ends cannot wait for the main queue: closing now puts the devices back before it returns, from a
// running capture or from one whose close is still to finish, and the second half of that close, should the main
// queue run after all, changes nothing.
TEST_P(AudioCaptureAUCloseNowTest, ClosingNowPutsTheDevicesBackBeforeReturning) {
    auto listener = std::make_shared<Listener>();
    capturer().addDelegate(listener);
    ASSERT_EQ(capturer().open(stereo16()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capturer().start(), PLX::eErrorCodeSuccess);
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_TRUE(listener->waitForSoundingBlocks(3));
    if (GetParam()) {
        capturer().removeDelegate(listener.get());
        capturer().close(true);
        EXPECT_TRUE(defaultsAre("BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));
    }

    capturer().closeNow();
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    EXPECT_EQ(capturer().start(), PLX::eErrorCodeNotInitialized);
    const size_t atClose = listener->count();

    pactl("set-default-sink Speakers");
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Speakers", "UsbMicrophone")) << "the user's later choice stands";
    EXPECT_EQ(listener->count(), atClose);
}

INSTANTIATE_TEST_SUITE_P(From, AudioCaptureAUCloseNowTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "closing" : "running"; });

// Only the system's sound is asked for: without the loopback device there is none, and the user's microphone,
// which the switch back leaves as the input, is not recorded in its place.
TEST_F(AudioCaptureAUTest, WithoutTheLoopbackDeviceNothingIsRecorded) {
    ASSERT_TRUE(mPulse->unplug("BlackHole2ch_UID"));
    auto listener = std::make_shared<Listener>();
    capturer().addDelegate(listener);
    EXPECT_EQ(capturer().open(stereo16()), PLX::eErrorCodeFault);
    EXPECT_EQ(capturer().start(), PLX::eErrorCodeNotInitialized);
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    EXPECT_EQ(listener->count(), 0u);
    EXPECT_EQ(pactl("list short source-outputs"), "") << "nobody records";
}

// A refused configuration switches nothing, so closing after it leaves the user's choice alone.
TEST_F(AudioCaptureAUTest, ARefusedConfigurationLeavesTheDevicesAsTheUserHasThem) {
    AudioCaptureConfig config = stereo16();
    config.numOfChannels = 3;
    EXPECT_EQ(capturer().open(config), PLX::eErrorCodeInvalid);
    EXPECT_EQ(capturer().start(), PLX::eErrorCodeNotInitialized);
    ASSERT_TRUE(finishClosing());
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
}

} // namespace
