// The capturer of its own, delivering through the configuration's handler: the device each source asks for is the
// one recorded (the loopback plays a 1 kHz tone, the built-in microphone is a 440 Hz sine source), and closing puts
// the user's devices back.

#include "app/media/AudioCaptureAV.h"

#include <gtest/gtest.h>

#include <atomic>

#include "source/Utils/ErrorCode.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"

namespace {

using media::AudioCaptureAV;
using media::AudioCaptureConfig;
using namespace testsupport;
using namespace std::chrono_literals;

constexpr auto kEventually = 20s;

media::AudioHandler handlerInto(SoundBlocks& blocks, std::atomic<bool>& flagged) {
    return [&](const uint8_t* data, uint32_t bytes, uint32_t frames, uint32_t flags, uint64_t time) {
        flagged = flagged || flags != 0;
        blocks.add(data, bytes, frames, time);
    };
}

AudioCaptureConfig mono16(int32_t source, media::AudioHandler handler) {
    AudioCaptureConfig config;
    config.source = source;
    config.sampleRate = 44100;
    config.numOfChannels = 1;
    config.bitsPerSample = 16;
    config.formatFlags = media::kAudioFormatFlagSignedInteger | media::kAudioFormatFlagPacked;
    config.handler = std::move(handler);
    return config;
}

class AudioCaptureAVTest : public ::testing::Test {
protected:
    void startServer(bool loopbackInstalled) {
        std::vector<std::string> sinks = {"Headset"};
        if (loopbackInstalled) {
            sinks.push_back("BlackHole2ch_UID");
        }
        std::string error;
        mPulse = PulseServer::start(
            {.sinks = sinks, .sources = {"UsbMicrophone"}, .defaultSink = "Headset", .defaultSource = "UsbMicrophone"},
            error);
        ASSERT_TRUE(mPulse) << error;
        mPulse->makeDefault();
        // The built-in microphone hears a 440 Hz sine.
        pactl("load-module module-sine-source source_name=BuiltInMicrophoneDevice rate=44100 frequency=440");
        mTone = mDir / "tone.wav";
        ASSERT_TRUE(makeTone(mTone, 1000, 20));
    }
    std::string pactl(const std::string& arguments) { return testsupport::pactl(*mPulse, arguments); }
    bool defaultsAre(const std::string& sink, const std::string& source) {
        return testsupport::defaultsAre(*mPulse, sink, source);
    }

    TempDir mDir;
    std::unique_ptr<PulseServer> mPulse;
    std::string mTone;
};

struct SourceCase {
    const char* what;
    int32_t source;
    bool loopbackInstalled;
    double frequency; // what the recording must hear
};

class AudioCaptureAVSourceTest : public AudioCaptureAVTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(AudioCaptureAVSourceTest, RecordsTheDeviceTheSourceAsksFor) {
    const SourceCase& c = GetParam();
    startServer(c.loopbackInstalled);
    SoundBlocks received;
    std::atomic<bool> flagged{false};
    AudioCaptureAV capturer;
    ASSERT_EQ(capturer.open(mono16(c.source, handlerInto(received, flagged))), PLX::eErrorCodeSuccess);
    ASSERT_EQ(capturer.start(), PLX::eErrorCodeSuccess);
    TonePlayer player(*mPulse, mTone, mDir / "paplay.log");
    ASSERT_TRUE(received.waitForSound(44100 * 2 / 2)); // half a second
    capturer.stop();
    EXPECT_FALSE(flagged);
    for (const auto& [bytes, frames] : received.sizes()) {
        ASSERT_EQ(frames, 512u);
        ASSERT_EQ(bytes, 1024u);
    }
    const std::vector<uint8_t> steady = steadyPart(received.sound(), 2);
    const std::string file = mDir / "captured.raw";
    writeFile(file, steady.data(), steady.size());
    EXPECT_NEAR(soxStat(rawSoundArguments(file, 44100, 1, 16)).frequency, c.frequency, 30);

    capturer.close(true);
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
}

INSTANTIATE_TEST_SUITE_P(Sources, AudioCaptureAVSourceTest,
                         ::testing::Values(SourceCase{"microphone", 1, true, 440},
                                           SourceCase{"loopback", 2, true, 1000}, SourceCase{"either", 0, true, 1000},
                                           SourceCase{"either_loopback_missing", 0, false, 440}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(AudioCaptureAVTest, AnswersForItsStateAndSwitchesBackOnClose) {
    startServer(true);
    SoundBlocks received;
    std::atomic<bool> flagged{false};
    AudioCaptureAV capturer;
    EXPECT_EQ(capturer.start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capturer.pause(), PLX::eErrorCodeFault);
    ASSERT_EQ(capturer.open(mono16(AudioCaptureConfig::kSourceLoopback, handlerInto(received, flagged))),
              PLX::eErrorCodeSuccess);
    EXPECT_TRUE(defaultsAre("BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));
    EXPECT_EQ(capturer.open(mono16(AudioCaptureConfig::kSourceMicrophone, handlerInto(received, flagged))),
              PLX::eErrorCodeBusy);
    EXPECT_EQ(capturer.pause(), PLX::eErrorCodeFault) << "not started";
    ASSERT_EQ(capturer.start(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capturer.start(), PLX::eErrorCodeBusy);
    ASSERT_TRUE(eventually([&] { return received.count() > 3; }, kEventually));
    ASSERT_EQ(capturer.pause(), PLX::eErrorCodeSuccess);
    const size_t atPause = received.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(received.count(), atPause);
    ASSERT_EQ(capturer.resume(), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return received.count() > atPause + 3; }, kEventually));

    // Closed (the flag does not matter), the user's devices are back at once and it may open again.
    capturer.close(false);
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    EXPECT_EQ(capturer.start(), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(capturer.open(mono16(AudioCaptureConfig::kSourceMicrophone, handlerInto(received, flagged))),
              PLX::eErrorCodeSuccess);
    EXPECT_EQ(pactl("get-default-source"), "BuiltInMicrophoneDevice");
    capturer.close(true);
    EXPECT_EQ(pactl("get-default-source"), "UsbMicrophone");
}

TEST_F(AudioCaptureAVTest, AFailedOpenLeavesTheUsersDevices) {
    startServer(false);
    SoundBlocks received;
    std::atomic<bool> flagged{false};
    AudioCaptureAV capturer;
    AudioCaptureConfig stereo24 = mono16(AudioCaptureConfig::kSourceLoopback, handlerInto(received, flagged));
    stereo24.bitsPerSample = 24;
    EXPECT_EQ(capturer.open(stereo24), PLX::eErrorCodeInvalid);
    EXPECT_EQ(capturer.open(mono16(AudioCaptureConfig::kSourceLoopback, handlerInto(received, flagged))),
              PLX::eErrorCodeFault)
        << "no loopback device";
    EXPECT_TRUE(defaultsAre("Headset", "UsbMicrophone"));
    EXPECT_EQ(capturer.start(), PLX::eErrorCodeNotInitialized);
}

} // namespace
