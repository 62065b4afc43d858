// Devices, defaults, mute and stream moves of the sound-server stand-in, against a private PulseAudio and checked
// with pactl.

#include "platform/audio/SoundServer.h"
#include "platform/audio/NullSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"

namespace {

using platform::audio::SoundDevice;
using platform::audio::SoundServer;
using namespace testsupport;
using namespace std::chrono_literals;

// A bound that only catches a hang.
constexpr auto kEventually = 20s;

class SoundServerTest : public ::testing::Test {
protected:
    void startServer(const PulseServer::Options& options) {
        std::string error;
        mPulse = PulseServer::start(options, error);
        ASSERT_TRUE(mPulse) << error;
        mPulse->makeDefault();
        mServer = SoundServer::connect(error);
        ASSERT_TRUE(mServer) << error;
    }

    std::vector<SoundDevice> devices() {
        auto list = mServer->devices();
        EXPECT_TRUE(list);
        return list.value_or(std::vector<SoundDevice>{});
    }

    const SoundDevice* find(const std::vector<SoundDevice>& list, const std::string& uid) {
        auto found = std::find_if(list.begin(), list.end(), [&](const SoundDevice& d) { return d.uid == uid; });
        return found != list.end() ? &*found : nullptr;
    }

    uint32_t idOf(const std::string& uid) {
        const auto list = devices();
        const SoundDevice* device = find(list, uid);
        return device != nullptr ? device->id : 0;
    }

    std::string pactl(const std::string& arguments) { return testsupport::pactl(*mPulse, arguments); }

    TempDir mDir;
    std::unique_ptr<PulseServer> mPulse;
    std::unique_ptr<SoundServer> mServer;
};

TEST_F(SoundServerTest, ListsPlaybackDevicesWithTheirInputSideAndCaptureOnlyDevices) {
    startServer({.sinks = {"Speakers", "BlackHole2ch_UID"}, .sources = {"Microphone"}});
    const auto list = devices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].uid, "Speakers");
    EXPECT_EQ(list[1].uid, "BlackHole2ch_UID");
    EXPECT_EQ(list[2].uid, "Microphone");
    EXPECT_EQ(list[1].name, "BlackHole2ch_UID");
    for (const SoundDevice& playback : {list[0], list[1]}) {
        EXPECT_TRUE(playback.output.present) << playback.uid;
        EXPECT_TRUE(playback.input.present) << playback.uid;
        EXPECT_EQ(playback.output.format.sampleRate, 44100u);
        EXPECT_EQ(playback.output.format.channels, 2u);
        EXPECT_EQ(playback.output.format.bitsPerSample, 16u);
        EXPECT_TRUE(playback.output.format.isSigned);
        EXPECT_FALSE(playback.output.format.isFloat || playback.output.format.isBigEndian);
        EXPECT_EQ(playback.output.blockFrames, platform::audio::kDeviceBlockFrames);
    }
    EXPECT_FALSE(list[2].output.present);
    EXPECT_TRUE(list[2].input.present);
    std::set<uint32_t> ids;
    for (const SoundDevice& device : list) {
        EXPECT_NE(device.id, 0u);
        ids.insert(device.id);
    }
    EXPECT_EQ(ids.size(), 3u);
}

// The server's own indexes move when a device comes back and are shared between its sinks and sources (here the
// first sink and the first source both have index 0); our numbers do neither.
TEST_F(SoundServerTest, DeviceNumbersStayTheSameWhenTheServerRenumbers) {
    startServer({.sinks = {"Speakers", "Headset"}, .sources = {"Microphone"}});
    const uint32_t headset = idOf("Headset");
    const uint32_t microphone = idOf("Microphone");
    ASSERT_NE(headset, 0u);
    const std::string module = pactl("list short modules | awk '/sink_name=Headset/ {print $1}'");
    ASSERT_FALSE(module.empty());
    pactl("unload-module " + module);
    EXPECT_EQ(idOf("Headset"), 0u);
    pactl("load-module module-null-sink sink_name=Headset");
    EXPECT_EQ(idOf("Headset"), headset);
    std::string error;
    auto second = SoundServer::connect(error);
    ASSERT_TRUE(second) << error;
    const auto again = second->devices();
    ASSERT_TRUE(again);
    EXPECT_EQ(find(*again, "Microphone")->id, microphone);
}

TEST_F(SoundServerTest, ReadsAndSwitchesTheSystemDefaults) {
    startServer({.sinks = {"Speakers", "Headset", "BlackHole2ch_UID"},
                 .sources = {"Microphone"},
                 .defaultSink = "Headset",
                 .defaultSource = "Microphone"});
    const uint32_t headset = idOf("Headset");
    const uint32_t loopback = idOf("BlackHole2ch_UID");
    const uint32_t microphone = idOf("Microphone");
    EXPECT_EQ(mServer->defaultOutput(), headset);
    EXPECT_EQ(mServer->defaultInput(), microphone);

    ASSERT_TRUE(mServer->setDefaultOutput(loopback));
    ASSERT_TRUE(mServer->setDefaultInput(loopback));
    EXPECT_EQ(pactl("get-default-sink"), "BlackHole2ch_UID");
    EXPECT_EQ(pactl("get-default-source"), "BlackHole2ch_UID.monitor");
    // A monitor as the default input names the playback device it belongs to.
    EXPECT_EQ(mServer->defaultOutput(), loopback);
    EXPECT_EQ(mServer->defaultInput(), loopback);

    ASSERT_TRUE(mServer->setDefaultOutput(headset));
    ASSERT_TRUE(mServer->setDefaultInput(microphone));
    EXPECT_EQ(pactl("get-default-sink"), "Headset");
    EXPECT_EQ(pactl("get-default-source"), "Microphone");

    // Refused: a capture-only device as output, and numbers that name nothing.
    EXPECT_FALSE(mServer->setDefaultOutput(microphone));
    EXPECT_FALSE(mServer->setDefaultOutput(0));
    EXPECT_FALSE(mServer->setDefaultInput(0xFFFFFFF0u));
    EXPECT_EQ(pactl("get-default-sink"), "Headset");
}

TEST_F(SoundServerTest, NoPlaybackDeviceMeansNoDefaultOutput) {
    startServer({.sinks = {}, .sources = {"Microphone"}});
    EXPECT_EQ(mServer->defaultOutput(), 0u);
    EXPECT_EQ(mServer->defaultInput(), idOf("Microphone"));
}

// Streams on the former output move along, whether they follow the default or were started on it by name.
TEST_F(SoundServerTest, SwitchingTheOutputTakesPlayingStreamsThereAndBack) {
    startServer({.sinks = {"Speakers", "Headset", "BlackHole2ch_UID"}, .defaultSink = "Headset"});
    const std::string tone = mDir / "tone.wav";
    ASSERT_TRUE(makeTone(tone, 440, 30));
    TonePlayer following(*mPulse, tone, mDir / "following.log");
    TonePlayer pinned(*mPulse, tone, mDir / "pinned.log", "Headset");
    // One more stream, pinned to a device that is not the default, stays where it is throughout.
    TonePlayer elsewhere(*mPulse, tone, mDir / "elsewhere.log", "Speakers");
    auto sinksAre = [&](std::multiset<std::string> expected) {
        return eventually(
            [&] {
                std::multiset<std::string> sinks;
                for (const auto& [stream, sink] : streamSinks(*mPulse)) {
                    sinks.insert(sink);
                }
                return sinks == expected;
            },
            kEventually);
    };
    ASSERT_TRUE(sinksAre({"Headset", "Headset", "Speakers"})) << pactl("list short sink-inputs");

    ASSERT_TRUE(mServer->setDefaultOutput(idOf("BlackHole2ch_UID")));
    EXPECT_TRUE(sinksAre({"BlackHole2ch_UID", "BlackHole2ch_UID", "Speakers"})) << pactl("list short sink-inputs");

    ASSERT_TRUE(mServer->setDefaultOutput(idOf("Headset")));
    EXPECT_TRUE(sinksAre({"Headset", "Headset", "Speakers"})) << pactl("list short sink-inputs");
    EXPECT_TRUE(following.running() && pinned.running() && elsewhere.running());
}

TEST_F(SoundServerTest, MutesAndUnmutesAnOutput) {
    startServer({.sinks = {"Speakers"}, .sources = {"Microphone"}});
    const uint32_t speakers = idOf("Speakers");
    ASSERT_TRUE(mServer->setOutputMute(speakers, true));
    EXPECT_EQ(pactl("get-sink-mute Speakers"), "Mute: yes");
    ASSERT_TRUE(mServer->setOutputMute(speakers, false));
    EXPECT_EQ(pactl("get-sink-mute Speakers"), "Mute: no");
    EXPECT_FALSE(mServer->setOutputMute(idOf("Microphone"), true));
}

TEST_F(SoundServerTest, ALostServerFailsCallsInsteadOfHanging) {
    startServer({.sinks = {"Speakers"}});
    const uint32_t speakers = idOf("Speakers");
    EXPECT_TRUE(mServer->isConnected());
    mPulse.reset();
    EXPECT_FALSE(mServer->devices());
    EXPECT_FALSE(mServer->isConnected());
    EXPECT_FALSE(mServer->defaultOutput());
    EXPECT_FALSE(mServer->setDefaultOutput(speakers));
    std::string error;
    EXPECT_FALSE(SoundServer::connect(error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(platform::audio::loadNullSink("BlackHole2ch_UID", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SoundServerTest, LoadsTheLoopbackSinkWithThePulseTool) {
    startServer({.sinks = {"Speakers"}});
    std::string error;
    ASSERT_TRUE(platform::audio::loadNullSink("BlackHole2ch_UID", error)) << error;
    const auto list = devices();
    const SoundDevice* loopback = find(list, "BlackHole2ch_UID");
    ASSERT_NE(loopback, nullptr);
    EXPECT_TRUE(loopback->output.present && loopback->input.present);
    // Asked again, it adds no second device.
    ASSERT_TRUE(platform::audio::loadNullSink("BlackHole2ch_UID", error)) << error;
    EXPECT_EQ(devices().size(), 2u);
}

// Names go to pactl as one argument each, but a blank or an '=' would still add module arguments of their own.
TEST_F(SoundServerTest, RefusesSinkNamesThatCouldCarryMoreArguments) {
    startServer({.sinks = {"Speakers"}});
    const std::string marker = mDir / "ran";
    for (const std::string& name : {std::string(), std::string("a b"), std::string("x sink_properties=y"),
                                    "x;touch " + marker, std::string(65, 'a')}) {
        std::string error;
        EXPECT_FALSE(platform::audio::loadNullSink(name, error)) << name;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(devices().size(), 1u);
    EXPECT_TRUE(readFile(marker).empty());
}

} // namespace
