// test-labels: e2e gui slow
// test-lock: projection-road
// The user's sound devices on the whole sending road, against test receivers in other processes and a private
// PulseAudio checked with pactl: a loopback device added while the projection runs without sound carries the
// system's sound to the receiver at once (sox finds the tone in what it received), and when every session is lost
// at once (the receivers gone without a word), the system's output and input are the user's own again.
#include "app/core/Nimbra.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "platform/audio/NullSink.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/DesktopRoadFixture.h"
#include "tests/support/SoundTools.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

namespace Names = QVNotificationNames;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;
using testsupport::quote;

constexpr int kSampleRate = 44100; // mono, signed 16-bit: what the projection stream is opened with

// The receiver's sound dump, once one exists.
std::string soundDump(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(audio-\d+-\d+\.pcm)"))) {
            return entry.path();
        }
    }
    return {};
}

class SoundDevicesRoad : public testsupport::DesktopRoadFixture {
protected:
    // The screen, a sound server with the user's speakers and microphone (and the loopback device when asked
    // for), and the facade.
    void startWith(bool loopback) {
        std::string error;
        x = testsupport::XServer::start({.width = 320, .height = 240}, error);
        ASSERT_TRUE(x) << error;
        x->makeDefault();
        std::vector<std::string> sinks = {"Speakers"};
        if (loopback) {
            sinks.push_back(kLoopback);
        }
        pulse = testsupport::PulseServer::start(
            {.sinks = sinks, .sources = {"Microphone"}, .defaultSource = "Microphone"}, error);
        ASSERT_TRUE(pulse) << error;
        pulse->makeDefault();
        ASSERT_NO_FATAL_FAILURE(startProjector());
    }

    // Connects and plays to the receiver, with the sound on; its UID.
    std::string project(testsupport::TestReceiverProcess& to, const std::string& address = "127.0.0.1") {
        NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted});
        facade->postNotificationSearchEnter(address + ":" + std::to_string(to.port()));
        const std::optional<platform::Dictionary> opened = waitNotice(notices, Names::kClientStreamOpened);
        EXPECT_TRUE(opened) << testing::PrintToString(to.events());
        if (!opened) {
            return {};
        }
        const std::string uid = *opened->getString(Names::kKeyUID);
        facade->play(uid, 1);
        EXPECT_TRUE(waitNotice(notices, Names::kClientStreamStarted));
        facade->unmute(uid);
        EXPECT_TRUE(waitEvent(to, "stream-unmuted ")) << testing::PrintToString(to.events());
        return uid;
    }

    std::optional<std::string> waitEvent(testsupport::TestReceiverProcess& at, const std::string& prefix) {
        std::optional<std::string> found;
        platform::dispatch::runMainLoopUntil(
            [&] {
                found = at.waitEvent(prefix, 0ms);
                return found.has_value();
            },
            30s);
        return found;
    }

    bool defaultsAre(const std::string& sink, const std::string& source) {
        return testsupport::defaultsAre(*pulse, sink, source);
    }
    std::string defaults() {
        return testsupport::pactl(*pulse, "get-default-sink") + " " + testsupport::pactl(*pulse, "get-default-source");
    }
};

TEST_F(SoundDevicesRoad, ALoopbackDeviceAddedDuringTheProjectionCarriesTheSoundAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startWith(false));
    ASSERT_TRUE(receiver.start({})) << receiver.output();
    ASSERT_FALSE(Nimbra::SharedInstance().detectAudioDriver());
    const std::string uid = project(receiver);
    ASSERT_FALSE(uid.empty());
    EXPECT_TRUE(defaultsAre("Speakers", "Microphone")) << "nothing to switch to yet: " << defaults();

    // What the sound dialog's OK does.
    std::string error;
    ASSERT_TRUE(platform::audio::loadNullSink(kLoopback, error)) << error;
    ASSERT_TRUE(Nimbra::SharedInstance().detectAudioDriver());
    Nimbra::SharedInstance().useAddedAudioDriver();
    EXPECT_TRUE(facade->audioDriverInstalled());
    EXPECT_TRUE(defaultsAre(kLoopback, std::string(kLoopback) + ".monitor")) << defaults();

    // Played as any program plays: to the system's output.
    const std::string tone = dir / "tone.wav";
    ASSERT_TRUE(testsupport::makeTone(tone, 1000, 30, kSampleRate, 2));
    testsupport::TonePlayer player(*pulse, tone, dir / "paplay.log");
    std::string sound;
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] {
            sound = soundDump(receiver.folder());
            if (sound.empty()) {
                return false;
            }
            const std::string pcm = testsupport::readFile(sound);
            const size_t first = pcm.find_first_not_of('\0');
            return first != std::string::npos && pcm.size() - first >= 2 * kSampleRate;
        },
        60s))
        << testing::PrintToString(receiver.events());
    const std::string pcm = testsupport::readFile(sound);
    const size_t first = pcm.find_first_not_of('\0') & ~size_t(1);
    std::ofstream(dir / "tone.raw", std::ios::binary) << pcm.substr(first, 2 * kSampleRate);
    const testsupport::SoxStat stat =
        testsupport::soxStat(testsupport::rawSoundArguments(dir / "tone.raw", kSampleRate, 1, 16));
    EXPECT_NEAR(stat.frequency, 1000, 30);
    EXPECT_GT(stat.rms, 0);

    facade->disconnect(uid);
    EXPECT_TRUE(waitEvent(receiver, "stream-closed ")) << testing::PrintToString(receiver.events());
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return defaultsAre("Speakers", "Microphone"); }, 10s))
        << defaults();
}

TEST_F(SoundDevicesRoad, WhenEverySessionIsLostTheUsersDevicesComeBack) {
    ASSERT_NO_FATAL_FAILURE(startWith(true));
    testsupport::TestReceiverProcess second;
    ASSERT_TRUE(receiver.start({"--name", "One", "--mac", "02:00:00:00:00:01"})) << receiver.output();
    ASSERT_TRUE(second.start({"--name", "Two", "--mac", "02:00:00:00:00:02", "--listen", "127.0.0.2"}))
        << second.output();
    const std::string one = project(receiver, "127.0.0.1");
    const std::string two = project(second, "127.0.0.2");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    EXPECT_TRUE(defaultsAre(kLoopback, std::string(kLoopback) + ".monitor")) << defaults();

    NoticeRecorder states({Names::kDeviceStateChanged});
    receiver.sendSignal(SIGSTOP);
    second.sendSignal(SIGSTOP);
    std::set<std::string> lost;
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] {
            for (const NoticeRecorder::Notice& notice : states.take()) {
                const auto state = notice.payload.getInt(Names::kKeyState);
                const std::string* uid = notice.payload.getString(Names::kKeyUID);
                if (state && *state < 4 && uid != nullptr) {
                    lost.insert(*uid);
                }
            }
            return lost.size() == 2;
        },
        60s));
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return defaultsAre("Speakers", "Microphone"); }, 10s))
        << defaults();
    receiver.sendSignal(SIGKILL);
    second.sendSignal(SIGKILL);
}

} // namespace
