// The note of the user's sound devices, which a program that dies while it has the devices switched to the loopback
// device leaves for its next start: written whole or not at all, never naming the loopback device, there exactly
// while the devices are switched, and acted on at the next start against a private PulseAudio checked with pactl.

#include "app/media/AudioDeviceNote.h"
#include "app/media/AudioCaptureAU.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Shell.h"
#include "tests/support/SoundTools.h"

namespace {

using media::AudioCaptureAU;
using media::AudioDeviceNote;
using namespace testsupport;
using namespace std::chrono_literals;

constexpr const char* kLoopback = "BlackHole2ch_UID";
const std::string kLoopbackMonitor = std::string(kLoopback) + ".monitor";

media::AudioCaptureConfig loopbackConfig() {
    media::AudioCaptureConfig config;
    config.source = media::AudioCaptureConfig::kSourceLoopback;
    config.sampleRate = 44100;
    config.numOfChannels = 2;
    config.bitsPerSample = 16;
    config.formatFlags = media::kAudioFormatFlagSignedInteger | media::kAudioFormatFlagPacked;
    return config;
}

class AudioDeviceNoteTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("NIMBRA_STATE_DIR", mState.path().c_str(), 1); }
    void TearDown() override {
        AudioCaptureAU::sharedInstance().closeNow();
        unsetenv("NIMBRA_STATE_DIR");
    }

    void startServer(const PulseServer::Options& options) {
        std::string error;
        mPulse = PulseServer::start(options, error);
        ASSERT_TRUE(mPulse) << error;
        mPulse->makeDefault();
    }
    std::string defaults() { return pactl(*mPulse, "get-default-sink") + " " + pactl(*mPulse, "get-default-source"); }

    TempDir mState;
    std::unique_ptr<PulseServer> mPulse;
};

TEST_F(AudioDeviceNoteTest, ReadersSeeAWholeNoteOrNoneAndTheLoopbackIsNeverWrittenDown) {
    EXPECT_EQ(AudioDeviceNote::path(), mState / AudioDeviceNote::kFileName);
    EXPECT_FALSE(AudioDeviceNote::read());
    ASSERT_TRUE(AudioDeviceNote::write({"UsbMicrophone", "Headset"}));
    const auto note = AudioDeviceNote::read();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->input, "UsbMicrophone");
    EXPECT_EQ(note->output, "Headset");
    struct stat info {};
    ASSERT_EQ(::stat(AudioDeviceNote::path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Replaced over and over while another thread reads it: each reading is one of the two notes, whole.
    std::atomic<bool> writing{true};
    std::atomic<int> readings{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (writing) {
            const auto seen = AudioDeviceNote::read();
            const bool whole = seen && ((seen->output == "Headset" && seen->input == "UsbMicrophone") ||
                                        (seen->output == "Speakers" && seen->input == "Microphone"));
            broken += whole ? 0 : 1;
            ++readings;
        }
    });
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(i % 2 == 0 ? AudioDeviceNote::write({"Microphone", "Speakers"})
                               : AudioDeviceNote::write({"UsbMicrophone", "Headset"}));
    }
    writing = false;
    reader.join();
    EXPECT_GT(readings.load(), 0);
    EXPECT_EQ(broken.load(), 0) << "of " << readings.load() << " readings";
    // Nothing is left beside the note.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mState.path()), {}), 1);

    ASSERT_TRUE(AudioDeviceNote::write({kLoopback, "Speakers"}));
    const auto withoutLoopback = AudioDeviceNote::read();
    ASSERT_TRUE(withoutLoopback);
    EXPECT_FALSE(withoutLoopback->input);
    EXPECT_EQ(withoutLoopback->output, "Speakers");
    writeFile(AudioDeviceNote::path(), std::string(kLoopback) + " Speakers");
    EXPECT_FALSE(AudioDeviceNote::read()) << "no JSON object, no note";
    AudioDeviceNote::remove();
    EXPECT_FALSE(AudioDeviceNote::exists());
}

// Written before the capture switches the devices, removed once they are back.
TEST_F(AudioDeviceNoteTest, TheNoteIsThereExactlyWhileTheDevicesAreSwitched) {
    ASSERT_NO_FATAL_FAILURE(startServer({.sinks = {"Speakers", "Headset", kLoopback},
                                         .sources = {"UsbMicrophone"},
                                         .defaultSink = "Headset",
                                         .defaultSource = "UsbMicrophone"}));
    AudioCaptureAU& capturer = AudioCaptureAU::sharedInstance();
    ASSERT_EQ(capturer.open(loopbackConfig()), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(defaultsAre(*mPulse, kLoopback, kLoopbackMonitor)) << defaults();
    const auto note = AudioDeviceNote::read();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->output, "Headset");
    EXPECT_EQ(note->input, "UsbMicrophone");

    capturer.close(true);
    EXPECT_TRUE(AudioDeviceNote::exists()) << "the devices come back a second later";
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([] { return !AudioDeviceNote::exists(); }, 20s));
    EXPECT_TRUE(defaultsAre(*mPulse, "Headset", "UsbMicrophone")) << defaults();
}

struct RecoveryCase {
    const char* what;
    std::vector<std::string> sinks; // besides the loopback device
    std::string defaultSink, defaultSource;
    std::optional<AudioDeviceNote::Devices> note;
    bool recovered;
    std::string sink, source; // the defaults afterwards
    friend void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.what; }
};

class AudioDeviceRecoveryTest : public AudioDeviceNoteTest, public ::testing::WithParamInterface<RecoveryCase> {};

// The start after a run that died while switched: the user's devices come back from the note, a device that has
// gone meanwhile gives way to another real one, and what the user has chosen since is left alone. The note goes in
// each case; without one nothing is touched.
TEST_P(AudioDeviceRecoveryTest, TheNextStartPutsTheUsersDevicesBack) {
    const RecoveryCase& c = GetParam();
    std::vector<std::string> sinks = c.sinks;
    sinks.push_back(kLoopback);
    ASSERT_NO_FATAL_FAILURE(startServer({.sinks = sinks,
                                         .sources = {"UsbMicrophone"},
                                         .defaultSink = c.defaultSink,
                                         .defaultSource = c.defaultSource}));
    if (c.note) {
        ASSERT_TRUE(AudioDeviceNote::write(*c.note));
    }
    EXPECT_EQ(AudioCaptureAU::sharedInstance().recoverDevicesLeftSwitched(), c.recovered);
    EXPECT_TRUE(defaultsAre(*mPulse, c.sink, c.source)) << defaults();
    EXPECT_FALSE(AudioDeviceNote::exists());
}

INSTANTIATE_TEST_SUITE_P(
    Notes, AudioDeviceRecoveryTest,
    ::testing::Values(
        RecoveryCase{"left_on_loopback",
                     {"Speakers", "Headset"},
                     kLoopback,
                     kLoopbackMonitor,
                     AudioDeviceNote::Devices{"UsbMicrophone", "Headset"},
                     true,
                     "Headset",
                     "UsbMicrophone"},
        RecoveryCase{"users_output_gone",
                     {"Speakers"},
                     kLoopback,
                     kLoopbackMonitor,
                     AudioDeviceNote::Devices{"UsbMicrophone", "Headset"},
                     true,
                     "Speakers",
                     "UsbMicrophone"},
        RecoveryCase{"user_chose_since",
                     {"Speakers", "Headset"},
                     "Speakers",
                     "UsbMicrophone",
                     AudioDeviceNote::Devices{"UsbMicrophone", "Headset"},
                     false,
                     "Speakers",
                     "UsbMicrophone"},
        RecoveryCase{
            "no_note", {"Speakers"}, kLoopback, kLoopbackMonitor, std::nullopt, false, kLoopback, kLoopbackMonitor}),
    [](const auto& info) { return std::string(info.param.what); });

// A note that cannot be acted on now (no sound server to ask) is kept for a later start.
TEST_F(AudioDeviceNoteTest, WithoutASoundServerTheNoteIsKept) {
    setenv("PULSE_SERVER", (mState / "no-server").c_str(), 1);
    ASSERT_TRUE(AudioDeviceNote::write({"UsbMicrophone", "Headset"}));
    EXPECT_FALSE(AudioCaptureAU::sharedInstance().recoverDevicesLeftSwitched());
    EXPECT_TRUE(AudioDeviceNote::read());
    unsetenv("PULSE_SERVER");
}

// A capture that finds the loopback device already the default (left there by a run that died) never takes it for
// the user's: it takes the device the note names, else another real one, and switches back to that.
TEST_F(AudioDeviceNoteTest, ACaptureNeverTakesTheLoopbackDeviceForTheUsers) {
    ASSERT_NO_FATAL_FAILURE(startServer({.sinks = {"Speakers", "Headset", kLoopback},
                                         .sources = {"UsbMicrophone"},
                                         .defaultSink = kLoopback,
                                         .defaultSource = kLoopbackMonitor}));
    AudioCaptureAU& capturer = AudioCaptureAU::sharedInstance();
    for (const bool noted : {false, true}) {
        SCOPED_TRACE(noted ? "with a note" : "without a note");
        ASSERT_EQ(pactl(*mPulse, "set-default-sink " + std::string(kLoopback)), "");
        ASSERT_EQ(pactl(*mPulse, "set-default-source " + kLoopbackMonitor), "");
        if (noted) {
            ASSERT_TRUE(AudioDeviceNote::write({std::nullopt, "Headset"}));
        }
        ASSERT_EQ(capturer.open(loopbackConfig()), PLX::eErrorCodeSuccess);
        EXPECT_NE(capturer.originalAudioOutputDeviceUid(), kLoopback);
        EXPECT_NE(capturer.originalAudioInputDeviceUid(), kLoopback);
        capturer.closeNow();
        EXPECT_TRUE(defaultsAre(*mPulse, noted ? "Headset" : "Speakers", "UsbMicrophone")) << defaults();
        EXPECT_FALSE(AudioDeviceNote::exists());
    }
}

} // namespace
