// Device lists, loopback detection and switching the system's defaults to the loopback device and back, against a
// private PulseAudio whose devices are named as each case needs, checked with pactl.

#include "app/media/AudioCaptureBase.h"
#include "app/media/DefaultAudioOutput.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"

namespace {

using media::AudioCaptureBase;
using media::AudioCaptureConfig;
using media::AudioDevice;
using namespace testsupport;
using namespace std::chrono_literals;

constexpr auto kEventually = 20s;

// The steps a capturer's open takes, callable one by one.
class Capturer : public AudioCaptureBase {
public:
    void setSource(int32_t source) {
        mConf = AudioCaptureConfig{};
        mConf.source = source;
    }
    using AudioCaptureBase::recordOriginalAudioDevices;
};

// Log lines of the capturer, as the logger echoes them.
class LogLines {
public:
    LogLines() {
        PLX::Logger::getInstance().open(nullptr, nullptr, nullptr, 0, PLX::Logger::kLevelVerbose, 1);
        testing::internal::CaptureStdout();
    }
    std::string text() {
        if (!mText) {
            mText = testing::internal::GetCapturedStdout();
            PLX::Logger::getInstance().close();
        }
        return *mText;
    }
    ~LogLines() { text(); }

private:
    std::optional<std::string> mText;
};

class AudioCaptureBaseTest : public ::testing::Test {
protected:
    void startServer(const PulseServer::Options& options) {
        std::string error;
        mPulse = PulseServer::start(options, error);
        ASSERT_TRUE(mPulse) << error;
        mPulse->makeDefault();
    }
    std::string pactl(const std::string& arguments) { return testsupport::pactl(*mPulse, arguments); }

    // The user's own devices, none of them built in, and the loopback device.
    void startUsualServer() {
        startServer({.sinks = {"Speakers", "Headset", "BlackHole2ch_UID"},
                     .sources = {"UsbMicrophone"},
                     .defaultSink = "Headset",
                     .defaultSource = "UsbMicrophone"});
    }

    TempDir mDir;
    std::unique_ptr<PulseServer> mPulse;
};

TEST_F(AudioCaptureBaseTest, ListsEveryDeviceByDirectionWithItsFormat) {
    startServer({.sinks = {"Speakers", "BlackHole2ch_UID"}, .sources = {"UsbMicrophone"}});
    Capturer capturer;
    ASSERT_EQ(capturer.refreshAllAudioDevice(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capturer.audioDeviceIdTotal(), 3);
    ASSERT_EQ(capturer.audioOutputDeviceTotal(), 2);
    ASSERT_EQ(capturer.audioInputDeviceTotal(), 3);
    EXPECT_EQ(capturer.audioOutputDeviceList()[0].deviceUid, "Speakers");
    EXPECT_EQ(capturer.audioOutputDeviceList()[1].deviceUid, "BlackHole2ch_UID");
    EXPECT_EQ(capturer.audioInputDeviceList()[1].deviceUid, "BlackHole2ch_UID");
    EXPECT_EQ(capturer.audioInputDeviceList()[2].deviceUid, "UsbMicrophone");
    // Both sides of the loopback device are one device.
    EXPECT_EQ(capturer.audioInputDeviceList()[1].deviceId, capturer.audioOutputDeviceList()[1].deviceId);
    EXPECT_EQ(capturer.audioDeviceIdList()[1], capturer.audioOutputDeviceList()[1].deviceId);

    const AudioDevice& loopback = capturer.audioOutputDeviceList()[1];
    EXPECT_EQ(loopback.deviceName, "BlackHole2ch_UID");
    EXPECT_EQ(loopback.streamDesc.sampleRate, 44100);
    EXPECT_EQ(loopback.streamDesc.formatId, media::kAudioFormatLinearPcm);
    EXPECT_EQ(loopback.streamDesc.formatFlags, media::kAudioFormatFlagSignedInteger | media::kAudioFormatFlagPacked);
    EXPECT_EQ(loopback.streamDesc.bytesPerFrame, 4u);
    EXPECT_EQ(loopback.streamDesc.bytesPerPacket, 4u);
    EXPECT_EQ(loopback.streamDesc.framesPerPacket, 1u);
    EXPECT_EQ(loopback.streamDesc.channelsPerFrame, 2u);
    EXPECT_EQ(loopback.streamDesc.bitsPerChannel, 16u);
    EXPECT_EQ(loopback.bufferFrameSize, 512u);
    EXPECT_EQ(loopback.bufferList.numberBuffers, 1u);
    EXPECT_EQ(loopback.bufferList.buffers[0].numberChannels, 2u);
    EXPECT_EQ(loopback.bufferList.buffers[0].dataByteSize, 2048u);
    EXPECT_EQ(loopback.channelTotal, 2u);

    // Read on its own: a capture-only device has no output side.
    AudioDevice microphone;
    microphone.deviceId = capturer.audioInputDeviceList()[2].deviceId;
    EXPECT_EQ(AudioCaptureBase::GetAudioDevicePropertyData(microphone, AudioCaptureBase::kScopeOutput),
              PLX::eErrorCodeFault);
    EXPECT_EQ(capturer.getAudioDevicePropertyData(microphone, AudioCaptureBase::kScopeInput), PLX::eErrorCodeSuccess);
    EXPECT_EQ(microphone.deviceUid, "UsbMicrophone");
}

struct DetectionCase {
    const char* what;
    PulseServer::Options server;
    bool detected;
};

class AudioDriverDetectionTest : public AudioCaptureBaseTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(AudioDriverDetectionTest, FindsTheLoopbackOnlyAsOutputAndInputOfOneDevice) {
    startServer(GetParam().server);
    EXPECT_EQ(AudioCaptureBase::DetectAudioDriver(), GetParam().detected);
}

std::vector<std::string> manySinks(int count) {
    std::vector<std::string> sinks = {"BlackHole2ch_UID"};
    for (int i = 1; i < count; ++i) {
        sinks.push_back("Sink" + std::to_string(i));
    }
    return sinks;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, AudioDriverDetectionTest,
    ::testing::Values(DetectionCase{"installed", {.sinks = {"Speakers", "BlackHole2ch_UID"}}, true},
                      DetectionCase{"input only", {.sinks = {"Speakers"}, .sources = {"BlackHole2ch_UID"}}, false},
                      DetectionCase{"absent", {.sinks = {"Speakers"}, .sources = {"UsbMicrophone"}}, false},
                      DetectionCase{"32 devices", {.sinks = manySinks(32)}, true},
                      DetectionCase{"33 devices", {.sinks = manySinks(33)}, false}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(AudioCaptureBaseTest, MoreThanThirtyTwoDevicesLeaveTheListsAsTheyWere) {
    startServer({.sinks = manySinks(33)});
    Capturer capturer;
    EXPECT_EQ(capturer.refreshAllAudioDevice(), PLX::eErrorCodeOverflow);
    EXPECT_EQ(capturer.audioDeviceIdTotal(), 0);
    EXPECT_EQ(capturer.audioOutputDeviceTotal(), 0);
    EXPECT_EQ(capturer.refreshCurrentAudioDevice(), PLX::eErrorCodeOverflow);
}

TEST_F(AudioCaptureBaseTest, CurrentDevicesFollowTheSystemAndAreClearedWhenTheDefaultOutputIsGone) {
    startUsualServer();
    Capturer capturer;
    ASSERT_EQ(capturer.refreshCurrentAudioDevice(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(capturer.currentAudioOutputDeviceUid(), "Headset");
    EXPECT_EQ(capturer.currentAudioInputDeviceUid(), "UsbMicrophone");
    EXPECT_GE(capturer.detectCurrentAudioOutputDevice(), 0);

    // The default output leaves the system; its monitor was not the default input.
    pactl("unload-module $(pactl list short modules | awk '/sink_name=Headset/ {print $1}')");
    pactl("unload-module $(pactl list short modules | awk '/sink_name=Speakers/ {print $1}')");
    pactl("unload-module $(pactl list short modules | awk '/sink_name=BlackHole2ch_UID/ {print $1}')");
    EXPECT_EQ(capturer.refreshCurrentAudioDevice(), PLX::eErrorCodeFault);
    EXPECT_FALSE(capturer.currentAudioOutputDeviceUid());
    EXPECT_FALSE(capturer.currentAudioInputDeviceUid());
}

// The built-in microphone answers to its own identifier and to the name PulseAudio gives the machine's own card;
// lookups for outputs compare identifiers only.
TEST_F(AudioCaptureBaseTest, FindsAndSwitchesDevicesByIdentifier) {
    startServer({.sinks = {"Headset", "alsa_output.pci-0000_00_1f.3.analog-stereo"},
                 .sources = {"UsbMicrophone", "alsa_input.pci-0000_00_1f.3.analog-stereo"},
                 .defaultSink = "Headset",
                 .defaultSource = "UsbMicrophone"});
    Capturer capturer;
    ASSERT_EQ(capturer.refreshAllAudioDevice(), PLX::eErrorCodeSuccess);
    const int32_t microphone = capturer.getAudioInputDeviceIndexByUID(std::string("BuiltInMicrophoneDevice"));
    ASSERT_GE(microphone, 0);
    EXPECT_EQ(capturer.audioInputDeviceList()[static_cast<size_t>(microphone)].deviceUid,
              "alsa_input.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(capturer.switchAudioInputToMicrophone(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(pactl("get-default-source"), "alsa_input.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(capturer.switchAudioOutputToSpeaker(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(pactl("get-default-sink"), "alsa_output.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(capturer.getAudioOutputDeviceIndexByUID(std::string("BuiltInSpeakerDevice")), PLX::eErrorCodeNotExist);
    EXPECT_EQ(capturer.getAudioOutputDeviceIndexByUID(std::string("Headset")), 0);

    struct Case {
        std::optional<std::string> uid;
        int32_t index;
        int32_t switched;
    };
    for (const Case& c :
         {Case{std::nullopt, PLX::eErrorCodeInvalid, PLX::eErrorCodeInvalid},
          Case{std::string("NoSuchDevice"), PLX::eErrorCodeNotExist, PLX::eErrorCodeFault},
          // A headphone output matches only its own identifier.
          Case{std::string("BuiltInHeadphoneOutputDevice"), PLX::eErrorCodeNotExist, PLX::eErrorCodeFault}}) {
        EXPECT_EQ(capturer.getAudioInputDeviceIndexByUID(c.uid), c.index) << c.uid.value_or("none");
        EXPECT_EQ(capturer.switchAudioInputByUIDTo(c.uid), c.switched) << c.uid.value_or("none");
        EXPECT_EQ(capturer.switchAudioOutputByUIDTo(c.uid), c.switched) << c.uid.value_or("none");
    }
    EXPECT_EQ(capturer.switchAudioOutputToHeadphone(), PLX::eErrorCodeFault);
    for (const int32_t position : {-1, capturer.audioInputDeviceTotal(), 32}) {
        EXPECT_EQ(capturer.switchAudioInputTo(position), PLX::eErrorCodeInvalid) << position;
        EXPECT_EQ(capturer.switchAudioOutputTo(position), PLX::eErrorCodeInvalid) << position;
    }
    EXPECT_EQ(pactl("get-default-sink"), "alsa_output.pci-0000_00_1f.3.analog-stereo");
}

// The whole round: record the user's devices, switch to the loopback (a stream already playing goes along), and
// put the user's own devices back, not built-in ones.
TEST_F(AudioCaptureBaseTest, SwitchesToTheLoopbackAndBackToTheUsersOwnDevices) {
    startUsualServer();
    const std::string tone = mDir / "tone.wav";
    ASSERT_TRUE(makeTone(tone, 440, 30));
    TonePlayer player(*mPulse, tone, mDir / "paplay.log");
    auto streamOn = [&](const std::string& sink) {
        return eventually(
            [&] {
                const auto streams = streamSinks(*mPulse);
                return streams.size() == 1 && streams.begin()->second == sink;
            },
            kEventually);
    };
    ASSERT_TRUE(streamOn("Headset"));

    Capturer capturer;
    capturer.setSource(AudioCaptureConfig::kSourceLoopback);
    ASSERT_EQ(capturer.refreshCurrentAudioDevice(), PLX::eErrorCodeSuccess);
    capturer.recordOriginalAudioDevices();
    EXPECT_EQ(capturer.originalAudioOutputDeviceUid(), "Headset");
    EXPECT_EQ(capturer.originalAudioInputDeviceUid(), "UsbMicrophone");
    ASSERT_EQ(capturer.switchToSpecificAudioDevice(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(pactl("get-default-sink"), "BlackHole2ch_UID");
    EXPECT_EQ(pactl("get-default-source"), "BlackHole2ch_UID.monitor");
    EXPECT_EQ(capturer.currentAudioOutputDeviceUid(), "BlackHole2ch_UID");
    EXPECT_EQ(capturer.currentAudioInputDeviceUid(), "BlackHole2ch_UID");
    EXPECT_TRUE(streamOn("BlackHole2ch_UID")) << pactl("list short sink-inputs");

    LogLines log;
    capturer.switchToOriginalAudioDevice();
    EXPECT_EQ(pactl("get-default-sink"), "Headset");
    EXPECT_EQ(pactl("get-default-source"), "UsbMicrophone");
    EXPECT_TRUE(streamOn("Headset")) << pactl("list short sink-inputs");
    EXPECT_FALSE(capturer.originalAudioOutputDeviceUid());
    EXPECT_EQ(capturer.currentAudioOutputDeviceUid(), "Headset");

    // Once only: a second run changes nothing, even after the user picks other devices.
    pactl("set-default-sink Speakers");
    capturer.switchToOriginalAudioDevice();
    EXPECT_EQ(pactl("get-default-sink"), "Speakers");
    const std::string lines = log.text();
    EXPECT_NE(lines.find("AudioCaptureBase: Restored output to Headset"), std::string::npos) << lines;
    EXPECT_NE(lines.find("AudioCaptureBase: Restored input to UsbMicrophone"), std::string::npos) << lines;
    EXPECT_NE(lines.find("AudioCaptureBase: No original output device to restore"), std::string::npos) << lines;
}

struct FallbackCase {
    const char* what;
    int32_t audioSource;
    bool loopbackInstalled;
    int32_t result;
    const char* sink;   // the default output once switched
    const char* source; // the default input once switched
};

class AudioSwitchFallbackTest : public AudioCaptureBaseTest, public ::testing::WithParamInterface<FallbackCase> {};

// Whatever the outcome, switching back gives the user's own devices: a failed switch to the loopback is undone at
// once and never replaced by built-in devices the user did not choose.
TEST_P(AudioSwitchFallbackTest, SwitchesAsTheSourceAsksAndFallsBackWithoutLosingTheUsersDevices) {
    const FallbackCase& c = GetParam();
    std::vector<std::string> sinks = {"Headset", "alsa_output.pci-0000_00_1f.3.analog-stereo"};
    if (c.loopbackInstalled) {
        sinks.push_back("BlackHole2ch_UID");
    }
    startServer({.sinks = sinks,
                 .sources = {"UsbMicrophone", "BuiltInMicrophoneDevice"},
                 .defaultSink = "Headset",
                 .defaultSource = "UsbMicrophone"});
    Capturer capturer;
    capturer.setSource(c.audioSource);
    ASSERT_EQ(capturer.refreshCurrentAudioDevice(), PLX::eErrorCodeSuccess);
    capturer.recordOriginalAudioDevices();
    EXPECT_EQ(capturer.switchToSpecificAudioDevice(), c.result);
    EXPECT_EQ(pactl("get-default-sink"), c.sink);
    EXPECT_EQ(pactl("get-default-source"), c.source);
    capturer.switchToOriginalAudioDevice();
    EXPECT_EQ(pactl("get-default-sink"), "Headset");
    EXPECT_EQ(pactl("get-default-source"), "UsbMicrophone");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AudioSwitchFallbackTest,
    ::testing::Values(FallbackCase{"loopback", 2, true, 0, "BlackHole2ch_UID", "BlackHole2ch_UID.monitor"},
                      FallbackCase{"loopback_missing", 2, false, PLX::eErrorCodeFault, "Headset", "UsbMicrophone"},
                      FallbackCase{"either", 0, true, 0, "BlackHole2ch_UID", "BlackHole2ch_UID.monitor"},
                      FallbackCase{"either_loopback_missing", 0, false, 0, "Headset", "BuiltInMicrophoneDevice"},
                      FallbackCase{"microphone", 1, true, 0, "Headset", "BuiltInMicrophoneDevice"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AudioCaptureBaseTest, ChecksTheConfiguration) {
    Capturer capturer;
    struct Case {
        int32_t sampleRate, channels, bits;
        uint32_t flags;
        bool accepted;
    };
    for (const Case& c : {Case{44100, 2, 16, 0xC, true}, Case{48000, 1, 32, 0x9, true}, Case{44100, 3, 16, 0xC, false},
                          Case{44100, 0, 16, 0xC, false}, Case{44100, 2, 24, 0xC, false}, Case{0, 2, 16, 0xC, false},
                          Case{44100, 2, 32, 0x29, false}}) {
        AudioCaptureConfig config;
        config.sampleRate = c.sampleRate;
        config.numOfChannels = c.channels;
        config.bitsPerSample = c.bits;
        config.formatFlags = c.flags;
        EXPECT_EQ(capturer.checkConf(config), c.accepted)
            << c.sampleRate << " Hz, " << c.channels << " ch, " << c.bits << " bits, flags " << c.flags;
    }
}

TEST_F(AudioCaptureBaseTest, ReadsAndMutesTheDefaultOutput) {
    startUsualServer();
    Capturer capturer;
    ASSERT_EQ(capturer.refreshAllAudioDevice(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(media::GetDefaultAudioOutputDevice(), capturer.audioOutputDeviceList()[1].deviceId);
    EXPECT_EQ(media::SetDefaultAudioOutputMute(true), 0);
    EXPECT_EQ(pactl("get-sink-mute Headset"), "Mute: yes");
    EXPECT_EQ(media::SetDefaultAudioOutputMute(false), 0);
    EXPECT_EQ(pactl("get-sink-mute Headset"), "Mute: no");

    startServer({.sinks = {}, .sources = {"UsbMicrophone"}});
    CapturedFaults faults;
    EXPECT_EQ(media::GetDefaultAudioOutputDevice(), 0u);
    EXPECT_EQ(media::SetDefaultAudioOutputMute(true), -1);
    const auto lines = faults.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Cannot get current audio device.\n"), lines.end());
}

} // namespace

struct LostDeviceCase {
    const char* what;
    std::vector<std::string> sinks;   // besides the loopback device; "Headset" is the user's output
    std::vector<std::string> sources; // "UsbMicrophone" is the user's input
    std::vector<std::string> unplugged;
    const char* sink;   // the default output once switched back
    const char* source; // the default input once switched back
    const char* logged;
    friend void PrintTo(const LostDeviceCase& c, std::ostream* out) { *out << c.what; }
};

class AudioLostDeviceTest : public AudioCaptureBaseTest, public ::testing::WithParamInterface<LostDeviceCase> {};

// A device the user had chosen and unplugged while sound was captured cannot be put back: the system goes to another
// real device (the machine's own first, then the first the server lists, for input a microphone first) and never
// stays on the silent loopback device while there is another.
TEST_P(AudioLostDeviceTest, AnUnpluggedDeviceGivesWayToAnotherRealOne) {
    const LostDeviceCase& c = GetParam();
    std::vector<std::string> sinks = c.sinks;
    sinks.push_back("BlackHole2ch_UID");
    startServer({.sinks = sinks, .sources = c.sources, .defaultSink = "Headset", .defaultSource = "UsbMicrophone"});
    Capturer capturer;
    capturer.setSource(AudioCaptureConfig::kSourceLoopback);
    ASSERT_EQ(capturer.refreshCurrentAudioDevice(), PLX::eErrorCodeSuccess);
    capturer.recordOriginalAudioDevices();
    ASSERT_EQ(capturer.switchToSpecificAudioDevice(), PLX::eErrorCodeSuccess);
    for (const std::string& device : c.unplugged) {
        ASSERT_TRUE(mPulse->unplug(device)) << pactl("list short modules");
    }
    ASSERT_TRUE(defaultsAre(*mPulse, "BlackHole2ch_UID", "BlackHole2ch_UID.monitor"));

    LogLines log;
    capturer.switchToOriginalAudioDevice();
    EXPECT_EQ(pactl("get-default-sink"), c.sink);
    EXPECT_EQ(pactl("get-default-source"), c.source);
    const std::string lines = log.text();
    EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    EXPECT_FALSE(capturer.originalAudioOutputDeviceUid());
    EXPECT_FALSE(capturer.originalAudioInputDeviceUid());
}

INSTANTIATE_TEST_SUITE_P(
    Unplugged, AudioLostDeviceTest,
    ::testing::Values(LostDeviceCase{"headset",
                                     {"Speakers", "Headset"},
                                     {"UsbMicrophone"},
                                     {"Headset"},
                                     "Speakers",
                                     "UsbMicrophone",
                                     "AudioCaptureBase: Original output Headset is gone; switched to Speakers"},
                      LostDeviceCase{"headset_with_sound_card",
                                     {"Speakers", "Headset", "alsa_output.pci-0000_00_1f.3.analog-stereo"},
                                     {"UsbMicrophone"},
                                     {"Headset"},
                                     "alsa_output.pci-0000_00_1f.3.analog-stereo",
                                     "UsbMicrophone",
                                     "switched to alsa_output.pci-0000_00_1f.3.analog-stereo"},
                      LostDeviceCase{"microphone",
                                     {"Speakers", "Headset"},
                                     {"UsbMicrophone", "Webcam"},
                                     {"UsbMicrophone"},
                                     "Headset",
                                     "Webcam",
                                     "AudioCaptureBase: Original input UsbMicrophone is gone; switched to Webcam"},
                      LostDeviceCase{"microphone_alone",
                                     {"Speakers", "Headset"},
                                     {"UsbMicrophone"},
                                     {"UsbMicrophone"},
                                     "Headset",
                                     "Speakers.monitor",
                                     "AudioCaptureBase: Original input UsbMicrophone is gone; switched to Speakers"},
                      LostDeviceCase{"both",
                                     {"Speakers", "Headset"},
                                     {"UsbMicrophone", "Webcam"},
                                     {"Headset", "UsbMicrophone"},
                                     "Speakers",
                                     "Webcam",
                                     "AudioCaptureBase: Original output Headset is gone; switched to Speakers"},
                      LostDeviceCase{"nothing_else",
                                     {"Headset"},
                                     {"UsbMicrophone"},
                                     {"Headset"},
                                     "BlackHole2ch_UID",
                                     "UsbMicrophone",
                                     "AudioCaptureBase: Original output Headset is gone and no other output is there"}),
    [](const auto& info) { return std::string(info.param.what); });
