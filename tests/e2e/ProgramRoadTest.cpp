// test-labels: e2e gui
// The shipped program as a person uses it, seen only from outside: build/app/ui/nimbra started in its own process
// with a fresh HOME and the configuration scripts/make-keys writes, on a network without any default route, finds
// test_receiver (announced by discovery_peer in the other namespace of a veth pair) in its list; through xdotool its
// row is clicked, a wrong code is refused with its message, the right code logs in and Play projects. The receiver's
// dump passes ffprobe and shows the pattern drawn on the screen; a 1 kHz tone played into the loopback sink is
// found in the sound it received (sox); tesseract reads the receiver's name in its row and then in its panel; ctrl+q
// ends the program with 0 and the receiver sees it log out. With the receiver unreachable the wait ends with the
// failure message within the connect time-out, and Esc gives up a connect that hangs. Two runs of one road in the
// same build folder at once each see only their own program.

#include "tests/support/ProgramRoad.h"
#include "platform/system/ShortTimeSlices.h"
#include "tests/e2e/ProgramRoadSteps.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::hangBound;
using testsupport::ProgramRoad;
using namespace programroad;

constexpr const char* kName = "Harbour Room";
constexpr const char* kCode = "4729";

// A window of one colour on the bottom strip of the screen, half the screen wide, mapped and painted.
constexpr int kStripHeight = 70;
bool showStrip(ProgramRoad& road, testsupport::ChildProcess& window, const std::string& colour, int x,
               const std::string& name) {
    const std::string output = road.artifacts() + "/strip-" + name + ".txt";
    const std::string geometry = std::to_string(ProgramRoad::kScreenWidth / 2) + "x" + std::to_string(kStripHeight) +
                                 "+" + std::to_string(x) + "+" +
                                 std::to_string(ProgramRoad::kScreenHeight - kStripHeight);
    return window.start({"env", "DISPLAY=" + road.x().display(),
                         std::string(NIMBRA_BINARY_DIR) + "/tests/support/test_window", "--fill", colour, "--geometry",
                         geometry, "--override-redirect"},
                        output) &&
           testsupport::eventually([&] { return !testsupport::readFile(output).empty(); }, hangBound(20s));
}

std::string lastLines(const std::vector<std::string>& lines, size_t count) {
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += lines[i];
    }
    return text;
}

bool near(int value, int wanted) {
    return value >= wanted - 60 && value <= wanted + 60;
}

TEST(ProgramRoadTest, HelpPrintsTheUsageAndEnds) {
    const auto result = testsupport::run("env -u DISPLAY " + std::string(NIMBRA_BINARY_DIR) + "/app/ui/nimbra --help");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("Usage: nimbra [DOCUMENT.ntd ...]"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("quick-join document"), std::string::npos) << result.output;
}

TEST(ProgramRoadTest, FindsLogsInProjectsWithSoundAndQuits) {
    ProgramRoad road("road");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.startReceiver({"--code", kCode, "--name", kName})) << road.receiver().output();
    ASSERT_TRUE(road.announce(kName));
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    // The pattern on the screen, over the program's window but clear of what the road clicks: a red strip on the
    // left half of the screen's bottom, a blue one on the right half.
    testsupport::ChildProcess red, blue;
    ASSERT_TRUE(showStrip(road, red, "ff0000", 0, "red"));
    ASSERT_TRUE(showStrip(road, blue, "0000ff", ProgramRoad::kScreenWidth / 2, "blue"));

    // What a person sees first: the receiver's name in its row of the list.
    ASSERT_TRUE(findRow(road, kName)) << road.lastReading() << road.programOutput() << road.keepProgramLog();
    road.screenshot("list");
    road.click(kRowConnectX, kRowY);
    ASSERT_TRUE(readText(road, "login code", kDialog)) << road.lastReading() << road.programOutput();
    road.screenshot("login-dialog");
    road.type("1111");
    road.key("Return");
    ASSERT_TRUE(readText(road, "Wrong login code", kDialog)) << road.lastReading();
    road.screenshot("wrong-code");
    road.type(kCode);
    road.key("Return");
    const auto login = road.receiver().waitEvent("login ");
    ASSERT_TRUE(login) << testing::PrintToString(road.receiver().events());
    const std::string client = words(*login).at(1);

    // The panel is there once the receiver's name shows in it; Play projects, the sound button turns the sound on.
    ASSERT_TRUE(readText(road, kName, kFirstPanelName)) << road.lastReading();
    road.click(kPlayX, kPanelButtonsY);
    ASSERT_TRUE(road.receiver().waitEvent("stream-started " + client))
        << testing::PrintToString(road.receiver().events());
    road.click(kMuteX, kPanelButtonsY);
    ASSERT_TRUE(road.receiver().waitEvent("stream-unmuted " + client))
        << testing::PrintToString(road.receiver().events());

    // Two seconds of a 1 kHz tone into the loopback sink, as any program playing sound would send it.
    const auto opened = road.receiver().waitEvent("open-stream " + client);
    ASSERT_TRUE(opened);
    const std::vector<std::string> stream = words(*opened);
    const std::string streamId = stream.at(2);
    const std::string rate = stream.at(9), channels = stream.at(10), bits = stream.at(11);
    ASSERT_EQ(testsupport::run("sox -n -t raw -r 44100 -e signed -b 16 -c 2 - synth 2 sine 1000 | " +
                               road.pulse().environment() + "pacat --device=" + ProgramRoad::kLoopbackSink +
                               " --format=s16le --rate=44100 --channels=2")
                  .exitCode,
              0);
    const std::string pcm = road.receiver().path("audio-" + client + "-" + streamId + ".pcm");
    ASSERT_TRUE(testsupport::eventually(
        [&] { return std::filesystem::exists(pcm) && std::filesystem::file_size(pcm) > 2 * 44100 * 4; },
        hangBound(20s)));
    // The tone's part of what came, without the silence around it: its frequency as sox measures it.
    const std::string measured =
        testsupport::run("sox -t raw -r " + rate + " -e signed -b " + bits + " -c " + channels + " " +
                         testsupport::quote(pcm) + " -n silence 1 0.05 1% reverse silence 1 0.05 1% reverse stat 2>&1")
            .output;
    int frequency = 0;
    const size_t at = measured.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << measured;
    std::sscanf(measured.c_str() + at + 18, "%d", &frequency);
    EXPECT_GE(frequency, 950) << measured;
    EXPECT_LE(frequency, 1050) << measured;

    // Every thread of the projecting program (capture, encoder, sound, sender) runs with the short time slice the
    // program asked for before its first thread started, where the kernel grants one.
    bool granted = false;
    std::thread([&] { granted = platform::ShortTimeSlices::request(); }).join();
    if (granted) {
        const std::string tasks = "/proc/" + std::to_string(road.programPid()) + "/task";
        size_t threads = 0;
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            const auto thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
            EXPECT_EQ(platform::ShortTimeSlices::current(thread), platform::ShortTimeSlices::kSliceNs)
                << "thread " << thread << " " << testsupport::readFile(task.path() / "comm");
            ++threads;
        }
        EXPECT_GT(threads, 4u);
    }

    // What a person sees once connected: the receiver's name in its panel (the list holds the others).
    const std::string shot = road.screenshot("projecting");
    EXPECT_NE(
        ProgramRoad::ocr(shot, kFirstPanelName.x, kFirstPanelName.y, kFirstPanelName.width, kFirstPanelName.height)
            .find(kName),
        std::string::npos);
    road.screenshotScreen("projecting-screen");

    // The picture: an H.264 stream ffprobe reads, whose frames show the red and the blue strip.
    const std::string video = road.receiver().path("video-" + client + "-" + streamId + ".h264");
    ASSERT_TRUE(testsupport::eventually([&] { return std::filesystem::exists(video); }, hangBound(20s)));
    const std::string probe = testsupport::run("ffprobe -v error -select_streams v:0 -show_entries "
                                               "stream=codec_name,width,height -of csv=p=0 " +
                                               testsupport::quote(video))
                                  .output;
    EXPECT_EQ(probe.rfind("h264,", 0), 0u) << probe;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "h264,%d,%d", &width, &height), 2) << probe;
    const std::string frame = road.artifacts() + "/received-frame.png";
    ASSERT_EQ(testsupport::run("ffmpeg -v error -y -i " + testsupport::quote(video) + " -frames:v 1 " +
                               testsupport::quote(frame))
                  .exitCode,
              0);
    const int stripY = height - height * kStripHeight / 2 / ProgramRoad::kScreenHeight;
    const ProgramRoad::Rgb left = ProgramRoad::pixel(frame, width / 4, stripY);
    const ProgramRoad::Rgb right = ProgramRoad::pixel(frame, width * 3 / 4, stripY);
    EXPECT_TRUE(near(left.red, 255) && near(left.green, 0) && near(left.blue, 0))
        << left.red << " " << left.green << " " << left.blue;
    EXPECT_TRUE(near(right.red, 0) && near(right.green, 0) && near(right.blue, 255))
        << right.red << " " << right.green << " " << right.blue;
    // The first frame shows the panel as it was when the projection started; a later one, coded from what changed
    // since the frame before, shows the panel's state turned to "Projecting" (read where it lies on the screen).
    const std::string last = road.artifacts() + "/received-last-frame.png";
    ASSERT_EQ(testsupport::run("ffmpeg -v error -y -i " + testsupport::quote(video) + " -update 1 " +
                               testsupport::quote(last))
                  .exitCode,
              0);
    const std::string where =
        road.x().run(ProgramRoad::kTimeout + "xwininfo -id " + road.window() + " | grep 'Absolute upper-left'").output;
    int windowX = 0, windowY = 0;
    ASSERT_EQ(std::sscanf(where.c_str(), " Absolute upper-left X: %d Absolute upper-left Y: %d", &windowX, &windowY), 2)
        << where;
    const auto onFrame = [&](int x, int screenSide, int frameSide) { return x * frameSide / screenSide; };
    EXPECT_NE(ProgramRoad::ocr(last, onFrame(windowX + kFirstPanelState.x, ProgramRoad::kScreenWidth, width),
                               onFrame(windowY + kFirstPanelState.y, ProgramRoad::kScreenHeight, height),
                               onFrame(kFirstPanelState.width, ProgramRoad::kScreenWidth, width),
                               onFrame(kFirstPanelState.height, ProgramRoad::kScreenHeight, height))
                  .find("Projecting"),
              std::string::npos);

    // ctrl+q: the program ends with 0 and the receiver sees the sender log out and say goodbye.
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
    EXPECT_TRUE(road.receiver().waitEvent("logout " + client)) << testing::PrintToString(road.receiver().events());
    EXPECT_TRUE(road.receiver().waitEvent("byebye " + client)) << testing::PrintToString(road.receiver().events());
}

// An overlay over the window (the loading overlay, or the backdrop of a message): the window's light background
// (241, 241, 241) is darkened under it.
bool overlaid(const std::string& shot) {
    const ProgramRoad::Rgb background = ProgramRoad::pixel(shot, 200, 600);
    return background.red < 150;
}

TEST(ProgramRoadTest, EscapeGivesUpAConnectAndAnUnreachableReceiverEndsTheWait) {
    ProgramRoad road("unreachable");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.announce(kName));
    // A receiver that takes the connection and never answers: a listening socket nobody accepts on.
    testsupport::ChildProcess silent;
    const std::string listening = road.artifacts() + "/silent.txt";
    ASSERT_TRUE(silent.start({"ip", "netns", "exec", road.lab().namespaceB(), "python3", "-c",
                              "import socket,sys\n"
                              "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                              "s.bind(('" +
                                  std::string(testsupport::NetnsLab::kAddressB) + "', " +
                                  std::to_string(ProgramRoad::kReceiverPort) +
                                  "))\ns.listen(4)\nprint('listening', flush=True)\nsys.stdin.read()\n"},
                             listening));
    ASSERT_TRUE(testsupport::eventually(
        [&] { return testsupport::readFile(listening).find("listening") != std::string::npos; }, hangBound(20s)));
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    ASSERT_TRUE(findRow(road, kName)) << road.lastReading() << road.programOutput() << road.keepProgramLog();

    // The connection is made and the handshake waits: the overlay stays until Esc takes it away.
    road.click(kRowConnectX, kRowY);
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            return !testsupport::run(
                        "ip netns exec " + road.lab().namespaceB() +
                        " ss -Htn state established '( sport = :" + std::to_string(ProgramRoad::kReceiverPort) + " )'")
                        .output.empty();
        },
        hangBound(30s)));
    ASSERT_TRUE(testsupport::eventually([&] { return overlaid(road.screenshot("connecting")); }, hangBound(30s)));
    road.key("Escape");
    ASSERT_TRUE(testsupport::eventually([&] { return !overlaid(road.screenshot("cancelled")); }, hangBound(10s)));
    // The hanging connect ends when the listener goes; the program notes it and shows nothing.
    silent.signal(SIGKILL);
    silent.wait();
    EXPECT_TRUE(road.waitForProgramLog("ENDED AFTER ITS CANCEL", 60s)) << lastLines(road.programLog(), 40);
    const std::string after = road.screenshot("after-cancel");
    EXPECT_FALSE(overlaid(after));
    EXPECT_EQ(ProgramRoad::ocr(after, kDialog.x, kDialog.y, kDialog.width, kDialog.height).find("Could not"),
              std::string::npos);

    // No route to the receiver's address, though its announcements come through: the connect fails at once, and
    // the overlay gives way to the failure message well within the connect time-out.
    ASSERT_EQ(testsupport::run("ip -n " + road.lab().namespaceA() + " route add unreachable " +
                               testsupport::NetnsLab::kAddressB + "/32")
                  .exitCode,
              0);
    const auto clicked = std::chrono::steady_clock::now();
    road.click(kRowConnectX, kRowY);
    ASSERT_TRUE(readText(road, "Could not connect", kDialog, 30s)) << road.lastReading();
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, 15s + hangBound(10s))
        << "the TCP connect time-out and a margin";
    road.screenshot("unreachable");
    // Return closes the message; no overlay is left behind it.
    road.key("Return");
    ASSERT_TRUE(
        testsupport::eventually([&] { return !overlaid(road.screenshot("unreachable-closed")); }, hangBound(10s)));
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

// The configuration is checked at start, not at the first connect: one that is missing or lacks a member is named
// in the window's message and in one line of the program's standard error, which shows none of its secrets; the
// message for a missing one names the command that writes it. The
// program is started again with the same HOME after each change of its configuration.
TEST(ProgramRoadTest, AFaultyKeyConfigurationIsNamedAtStart) {
    ProgramRoad road("keys");
    ASSERT_TRUE(road.ready()) << road.error();
    const std::string config = road.keyConfiguration();
    const std::string sound = road.home() + "/sound-keys.json";
    ASSERT_EQ(testsupport::run("cp " + testsupport::quote(config) + " " + testsupport::quote(sound)).exitCode, 0);
    PLX::KeyMaterial material;
    ASSERT_EQ(material.load(config), 0);
    const std::string secret = testsupport::toHex(material.handshakeKey());
    struct Case {
        const char* name;
        std::string change;  // a shell command on the configuration file
        const char* message; // words of the window's message that tesseract reads reliably
    };
    const Case cases[] = {
        {"missing", "rm " + testsupport::quote(config), "development set"},
        {"incomplete", "jq 'del(.handshakeKey)' " + testsupport::quote(sound) + " > " + testsupport::quote(config),
         "lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(testsupport::run(c.change).exitCode, 0);
        ASSERT_TRUE(road.startProgram()) << road.programOutput();
        EXPECT_TRUE(readText(road, c.message, kDialog)) << road.lastReading();
        road.screenshot(std::string("key-configuration-") + c.name);
        EXPECT_EQ(road.quit(), 0);
        int naming = 0;
        std::istringstream output(road.programOutput());
        for (std::string line; std::getline(output, line);) {
            naming += line.find(config) != std::string::npos ? 1 : 0;
            EXPECT_EQ(line.find(secret), std::string::npos);
        }
        EXPECT_EQ(naming, 1) << road.programOutput();
    }
}

// Two CTest runs side by side in one build folder, each in a private namespace of its own, run the same road at the
// same time. Each must read only its own program's output and screenshots, which live in the road's artifacts'
// folder: this program's configuration test is run twice at once, each copy through scripts/netns as CTest runs it.
TEST(ProgramRoadTest, TwoRunsOfOneRoadInOneBuildFolderSeeOnlyTheirOwnProgram) {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    testsupport::TempDir outputs;
    testsupport::ChildProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runs[i].start({std::string(NIMBRA_SOURCE_DIR) + "/scripts/netns", NIMBRA_BINARY_DIR, self,
                                   "--gtest_filter=ProgramRoadTest.AFaultyKeyConfigurationIsNamedAtStart"},
                                  outputs / ("run-" + std::to_string(i) + ".txt")));
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(runs[i].wait(), 0) << testsupport::readFile(outputs / ("run-" + std::to_string(i) + ".txt"));
    }
}

} // namespace
