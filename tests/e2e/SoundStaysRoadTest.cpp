// test-labels: e2e gui
// The user's sound devices and the program's end, seen only from outside: build/app/ui/nimbra in its own process with
// a fresh HOME and the configuration scripts/make-keys writes, test_receiver across a veth pair, a private PulseAudio
// with the user's speakers and microphone beside the loopback device, checked with pactl. SIGTERM while projecting
// and SIGINT while connected end the program as ctrl+q does (status 0 within 5 s, the receiver sees it log out, the
// user's devices in place); a program killed while projecting leaves the loopback device as the system's sound, and
// the next start puts the user's devices back before anything is connected, from the note it left, and never takes
// the loopback device for the user's own. The system's sound goes to the loopback device only while it is sent:
// connected, stopped, or sharing a window, the user keeps it, and projecting the screen again sends it.

#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramRoad.h"
#include "tests/support/SoundTools.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace programroad;
using testsupport::hangBound;
using testsupport::ProgramRoad;

constexpr const char* kName = "Harbour Room";
constexpr const char* kCode = "4729";
constexpr const char* kSpeakers = "Speakers";
constexpr const char* kMicrophone = "Microphone";
const std::string kLoopbackMonitor = std::string(ProgramRoad::kLoopbackSink) + ".monitor";

// The main window's search field, and the panel's Stop and content-sharing buttons beside Play.
constexpr int kSearchX = 130;
constexpr int kSearchY = 80;
constexpr int kStopX = 66;
constexpr int kContentSharingX = 226;

class SoundStaysRoad : public ::testing::Test {
protected:
    // The road, with a microphone of the user's as the system's input besides the speakers, and the receiver.
    void startRoad(const std::string& name) {
        road = std::make_unique<ProgramRoad>(name);
        ASSERT_TRUE(road->ready()) << road->error();
        for (const std::string& command : {"load-module module-null-source source_name=" + std::string(kMicrophone),
                                           "set-default-source " + std::string(kMicrophone)}) {
            ASSERT_EQ(road->pulse().run("pactl " + command).exitCode, 0) << command;
        }
        ASSERT_TRUE(usersDevices()) << defaults();
        ASSERT_TRUE(road->startReceiver({"--code", kCode, "--name", kName})) << road->receiver().output();
    }

    std::string defaults() {
        return testsupport::pactl(road->pulse(), "get-default-sink") + " " +
               testsupport::pactl(road->pulse(), "get-default-source");
    }
    bool usersDevices() { return testsupport::defaultsAre(road->pulse(), kSpeakers, kMicrophone); }
    bool loopbackDevices() {
        return testsupport::defaultsAre(road->pulse(), ProgramRoad::kLoopbackSink, kLoopbackMonitor);
    }
    // The devices as they come to be (the switch back comes a second after the sound stops).
    bool become(bool loopback) {
        return testsupport::eventually([&] { return loopback ? loopbackDevices() : usersDevices(); }, hangBound(20s));
    }

    // The receiver's address typed into the search field and Return, then its code: the receiver's number for this
    // sender (its client id), or empty (with the failure recorded).
    std::string logIn() {
        const size_t before = road->receiver().events().size();
        road->click(kSearchX, kSearchY);
        road->type(std::string(testsupport::NetnsLab::kAddressB) + ":" + std::to_string(ProgramRoad::kReceiverPort));
        road->key("Return");
        if (!readText(*road, "login code", kDialog)) {
            ADD_FAILURE() << "no login dialog: " << road->lastReading() << road->programOutput();
            return {};
        }
        road->type(kCode);
        road->key("Return");
        const auto login = road->receiver().waitEvent("login ", hangBound(30s), before);
        if (!login || !road->receiver().waitEvent("open-stream " + words(*login).at(1), hangBound(30s), before) ||
            !readText(*road, kName, kFirstPanelName)) {
            ADD_FAILURE() << "not logged in: " << testing::PrintToString(road->receiver().events())
                          << road->lastReading();
            return {};
        }
        return words(*login).at(1);
    }

    // A receiver event of this sender that comes after the events seen so far.
    bool nextEvent(size_t& seen, const std::string& prefix) {
        const auto found = road->receiver().waitEvent(prefix, hangBound(30s), seen);
        seen = road->receiver().events().size();
        return found.has_value();
    }
    bool clickAndWait(int x, const std::string& event) {
        size_t seen = road->receiver().events().size();
        road->click(x, kPanelButtonsY);
        return nextEvent(seen, event);
    }

    // Play, and the sound button: projecting with sound, which takes the system's sound.
    void projectWithSound(const std::string& client) {
        ASSERT_TRUE(clickAndWait(kPlayX, "stream-started " + client))
            << testing::PrintToString(road->receiver().events());
        ASSERT_TRUE(clickAndWait(kMuteX, "stream-unmuted " + client))
            << testing::PrintToString(road->receiver().events());
        ASSERT_TRUE(become(true)) << defaults();
    }

    // Ends the program with the signal: its exit status, -1 when it did not end within 5 s.
    int endWith(int number) {
        road->signalProgram(number);
        return road->waitForExit(5s);
    }

    std::string note() const { return road->home() + "/.local/state/nimbra/audio-devices.json"; }

    // Two seconds of a tone played as any program plays (into the system's output) reach the receiver: what it
    // writes of the stream's sound from then on is not silence.
    bool soundArrives(const std::string& client) {
        const auto opened = road->receiver().waitEvent("open-stream " + client);
        if (!opened) {
            return false;
        }
        const std::string pcm = road->receiver().path("audio-" + client + "-" + words(*opened).at(2) + ".pcm");
        const size_t from = std::filesystem::exists(pcm) ? std::filesystem::file_size(pcm) : 0;
        testsupport::run("sox -n -t raw -r 44100 -e signed -b 16 -c 2 - synth 2 sine 1000 vol 0.5 | " +
                         road->pulse().environment() + "pacat --format=s16le --rate=44100 --channels=2");
        return testsupport::eventually(
            [&] {
                const std::string bytes = testsupport::readFile(pcm);
                for (size_t at = from & ~size_t(1); at + 1 < bytes.size(); at += 2) {
                    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                                             (static_cast<uint8_t>(bytes[at + 1]) << 8));
                    if (sample > 4000 || sample < -4000) {
                        return true;
                    }
                }
                return false;
            },
            hangBound(20s));
    }

    // Opens the content-sharing window from the panel, picks the first item of the tab and presses Select; the
    // receiver's next picture configuration says the stream shows it.
    void choose(const char* tab, const char* firstItem, const std::string& shot) {
        size_t seen = road->receiver().events().size();
        road->click(kContentSharingX, kPanelButtonsY);
        std::string chooser;
        ASSERT_TRUE(testsupport::eventually([&] { return !(chooser = otherWindow(*road, kChooserWidth)).empty(); },
                                            hangBound(30s)));
        const auto clickIn = [&](const char* point) {
            road->x().run(ProgramRoad::kTimeout + "xdotool windowactivate --sync " + chooser + " mousemove --window " +
                          chooser + " " + point + " click 1");
        };
        clickIn(tab);
        clickIn(firstItem);
        road->screenshotWindow(chooser, shot);
        clickIn(kSelect);
        ASSERT_TRUE(nextEvent(seen, "video-config ")) << testing::PrintToString(road->receiver().events());
    }

    // The content-sharing window (584 wide): each tab with its first item, and the Select button.
    static constexpr int kChooserWidth = 584;
    static constexpr const char* kEntireScreenTab = "106 32";
    static constexpr const char* kFirstDisplay = "155 210";
    static constexpr const char* kApplicationWindowTab = "294 32";
    static constexpr const char* kFirstWindow = "109 119";
    static constexpr const char* kSelect = "508 389";

    std::unique_ptr<ProgramRoad> road;
};

TEST_F(SoundStaysRoad, ASignalEndsTheProgramAsQuitDoes) {
    ASSERT_NO_FATAL_FAILURE(startRoad("signals"));
    struct Case {
        int signal;
        bool projecting;
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, false}}) {
        SCOPED_TRACE(strsignal(c.signal));
        ASSERT_TRUE(road->startProgram()) << road->programOutput();
        const std::string client = logIn();
        ASSERT_FALSE(client.empty());
        if (c.projecting) {
            ASSERT_NO_FATAL_FAILURE(projectWithSound(client));
        }
        EXPECT_EQ(endWith(c.signal), 0) << road->programOutput();
        EXPECT_TRUE(usersDevices()) << defaults();
        EXPECT_TRUE(road->receiver().waitEvent("logout " + client))
            << testing::PrintToString(road->receiver().events());
        EXPECT_FALSE(std::filesystem::exists(note()));
    }
}

// Killed while projecting, the program leaves the system's sound on the loopback device. The next start puts the
// user's devices back before anything is connected. Killed again, and its note lost (a run of an older program,
// say): the next start finds the loopback device as the system's sound and nothing to say whose it was, and still
// ends with real devices, never taking the loopback device for the user's.
TEST_F(SoundStaysRoad, AProgramKilledWhileProjectingLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(startRoad("killed"));
    ASSERT_TRUE(road->startProgram()) << road->programOutput();
    std::string client = logIn();
    ASSERT_FALSE(client.empty());
    ASSERT_NO_FATAL_FAILURE(projectWithSound(client));
    ASSERT_TRUE(std::filesystem::exists(note()));
    endWith(SIGKILL);
    ASSERT_TRUE(loopbackDevices()) << "what a killed program leaves: " << defaults();

    ASSERT_TRUE(road->startProgram()) << road->programOutput();
    EXPECT_TRUE(usersDevices()) << defaults();
    EXPECT_FALSE(std::filesystem::exists(note()));
    road->screenshot("killed-started-again");
    client = logIn();
    ASSERT_FALSE(client.empty());
    ASSERT_NO_FATAL_FAILURE(projectWithSound(client));
    endWith(SIGKILL);
    ASSERT_TRUE(loopbackDevices()) << defaults();
    std::filesystem::remove(note());

    ASSERT_TRUE(road->startProgram()) << road->programOutput();
    EXPECT_TRUE(loopbackDevices()) << "nothing says whose they were: " << defaults();
    client = logIn();
    ASSERT_FALSE(client.empty());
    ASSERT_NO_FATAL_FAILURE(projectWithSound(client));
    EXPECT_EQ(road->quit(), 0) << road->programOutput();
    EXPECT_TRUE(usersDevices()) << defaults();
}

// Connected, stopped, or sharing a window (which sends no sound), the program leaves the system's sound with the
// user; projecting the screen, with its sound on, takes it, and the receiver hears what is played.
TEST_F(SoundStaysRoad, TheSoundIsTakenOnlyWhileItIsSent) {
    ASSERT_NO_FATAL_FAILURE(startRoad("taken"));
    testsupport::ChildProcess window;
    ASSERT_TRUE(window.start({"env", "DISPLAY=" + road->x().display(),
                              std::string(NIMBRA_BINARY_DIR) + "/tests/support/test_window", "--name", "Notes",
                              "--geometry", "320x240+680+100", "--fill", "00aa00"},
                             road->artifacts() + "/window.txt"));
    ASSERT_TRUE(road->startProgram()) << road->programOutput();
    const std::string client = logIn();
    ASSERT_FALSE(client.empty());
    EXPECT_TRUE(usersDevices()) << "connected: " << defaults();

    ASSERT_NO_FATAL_FAILURE(projectWithSound(client));
    EXPECT_TRUE(soundArrives(client));
    ASSERT_TRUE(clickAndWait(kStopX, "stream-stopped " + client)) << testing::PrintToString(road->receiver().events());
    EXPECT_TRUE(become(false)) << "stopped: " << defaults();
    ASSERT_TRUE(clickAndWait(kPlayX, "stream-started " + client)) << testing::PrintToString(road->receiver().events());
    EXPECT_TRUE(become(true)) << "projecting again: " << defaults();
    EXPECT_TRUE(soundArrives(client));

    // The window instead of the screen, chosen in the content-sharing window: its first application window.
    ASSERT_NO_FATAL_FAILURE(choose(kApplicationWindowTab, kFirstWindow, "chooser-windows"));
    EXPECT_TRUE(become(false)) << "sharing a window: " << defaults();
    road->screenshotScreen("sharing-a-window");
    // And the entire screen again.
    ASSERT_NO_FATAL_FAILURE(choose(kEntireScreenTab, kFirstDisplay, "chooser-screens"));
    EXPECT_TRUE(become(true)) << "the screen again: " << defaults();
    EXPECT_TRUE(soundArrives(client));

    EXPECT_EQ(road->quit(), 0) << road->programOutput();
    EXPECT_TRUE(usersDevices()) << defaults();
}

} // namespace
