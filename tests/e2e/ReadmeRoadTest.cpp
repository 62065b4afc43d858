// test-labels: e2e gui
// The README's way to try the program without receiver hardware, as a person follows it: the lines of its section
// typed as they stand into an interactive bash that has a terminal of its own (script's), so that job control is on
// as in any terminal window, at the top of a checkout whose build folder is this one, with a fresh HOME holding only
// what scripts/make-keys writes, on the road's private X and sound servers, in a namespace whose only route is its
// subnet's. The receiver the first block starts appears in the program's list, and a projection from its row
// reaches it; after ctrl+q the second block's ffplay lines read the picture as H.264 and the sound as the section
// says it is. Nothing the section starts in the background is stopped for reading the terminal, and the receiver
// ends cleanly when the section ends it.

#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ProgramRoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::hangBound;
using testsupport::ProgramRoad;
using namespace programroad;

constexpr const char* kSection = "## Trying it without receiver hardware";
constexpr const char* kName = "Test Room";
// test_receiver's own MAC when none is given, which the program takes as the receiver's UID.
constexpr const char* kDefaultMac = "02:00:00:00:00:01";

// The section's blocks of commands (lines indented by four blanks), without the indentation.
std::vector<std::vector<std::string>> sectionBlocks() {
    std::ifstream readme(std::string(NIMBRA_SOURCE_DIR) + "/README.md");
    std::vector<std::vector<std::string>> blocks;
    bool inSection = false;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == kSection;
        }
        const bool command = inSection && line.rfind("    ", 0) == 0;
        if (command && !inBlock) {
            blocks.emplace_back();
        }
        if (command) {
            blocks.back().push_back(line.substr(4));
        }
        inBlock = command;
    }
    return blocks;
}

// The main window's X id once it is shown, else empty.
std::string waitForWindow(ProgramRoad& road) {
    std::string window;
    testsupport::eventually(
        [&] {
            window = road.x().run("xdotool search --onlyvisible --name '^Nimbra$' 2>/dev/null | head -1").output;
            while (!window.empty() && window.back() == '\n') {
                window.pop_back();
            }
            return !window.empty();
        },
        hangBound(60s));
    return window;
}

TEST(ReadmeRoadTest, TheTryItSectionWorksTypedIntoAnInteractiveShell) {
    ProgramRoad road("readme");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_EQ(testsupport::run("ip -n " + road.lab().namespaceA() + " route del 224.0.0.0/4").exitCode, 0);
    const std::vector<std::vector<std::string>> blocks = sectionBlocks();
    ASSERT_EQ(blocks.size(), 2u) << "two blocks of commands under " << kSection;

    // A checkout as the section expects it: its build folder, here this one. Its temporary folders (the receiver's
    // output) go into it too.
    testsupport::TempDir checkout;
    std::filesystem::create_directory_symlink(NIMBRA_BINARY_DIR, checkout / "build");
    const std::string terminal = road.artifacts() + "/terminal.txt";
    // Only what a desktop session gives a terminal, and a sanitizer build's settings for the programs it starts (with
    // the block Qt's X11 platform leaves to the D-Bus library at exit).
    const char* path = std::getenv("PATH");
    std::vector<std::string> shellCommand = {"env",
                                             "-i",
                                             "HOME=" + road.home(),
                                             "XDG_RUNTIME_DIR=" + road.home() + "/run",
                                             "DISPLAY=" + road.x().display(),
                                             "PULSE_SERVER=" + road.pulse().address(),
                                             "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                             "LANG=C.UTF-8",
                                             "TERM=xterm",
                                             "TMPDIR=" + checkout.path(),
                                             "LSAN_OPTIONS=suppressions=" + (checkout / "leaks.supp")};
    testsupport::writeFile(checkout / "leaks.supp", "leak:libdbus-1.so\n");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name); value != nullptr) {
            shellCommand.push_back(std::string(name) + "=" + value);
        }
    }
    shellCommand.insert(
        shellCommand.end(),
        {"bash", "-c", "cd " + testsupport::quote(checkout.path()) + " && exec script -qfec 'bash -i' /dev/null"});
    testsupport::ChildProcess shell;
    ASSERT_TRUE(shell.start(shellCommand, terminal));
    for (const std::string& command : blocks[0]) {
        ASSERT_TRUE(shell.send(command));
    }

    const std::string window = waitForWindow(road);
    ASSERT_FALSE(window.empty()) << testsupport::readFile(terminal);
    const auto read = [&](const std::string& text, const Area& area) {
        return testsupport::eventually(
            [&] {
                return ProgramRoad::ocr(road.screenshotWindow(window, "waiting"), area.x, area.y, area.width,
                                        area.height)
                           .find(text) != std::string::npos;
            },
            hangBound(30s));
    };
    const auto input = [&](const std::string& command) {
        road.x().run(ProgramRoad::kTimeout + "xdotool windowactivate --sync " + window + " " + command);
    };
    ASSERT_TRUE(road.waitForProgramLog(std::string("onDeviceManagerDeviceAdded() ") + kDefaultMac, 30s))
        << testsupport::readFile(terminal);
    ASSERT_TRUE(read(kName, kFirstRow)) << testsupport::readFile(terminal);
    road.screenshotWindow(window, "list");

    // Connect, the code, Play and the sound on: the projection runs until pictures and sound have come.
    input("mousemove --window " + window + " " + std::to_string(kRowConnectX) + " " + std::to_string(kRowY) +
          " click 1");
    ASSERT_TRUE(read("login code", kDialog));
    input("type --delay 60 4729");
    input("key Return");
    ASSERT_TRUE(read(kName, kFirstPanelName));
    input("mousemove --window " + window + " " + std::to_string(kPlayX) + " " + std::to_string(kPanelButtonsY) +
          " click 1");
    ASSERT_TRUE(road.waitForProgramLog("onClientStreamStarted()", 30s));
    input("mousemove --window " + window + " " + std::to_string(kMuteX) + " " + std::to_string(kPanelButtonsY) +
          " click 1");
    // The receiver's folder (made in the checkout, the terminal's temporary folder) holds frames and sound.
    const auto received = [&](const std::string& prefix, const std::string& suffix) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(checkout.path())) {
            const std::string name = entry.path().filename();
            if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && entry.file_size() > 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(testsupport::eventually([&] { return received("video-", ".frames") && received("audio-", ".pcm"); },
                                        hangBound(20s)));
    road.screenshotWindow(window, "projecting");
    input("key ctrl+q");

    for (const std::string& command : blocks[1]) {
        ASSERT_TRUE(shell.send(command));
    }
    shell.send("wait");
    shell.send("exit");
    EXPECT_EQ(shell.wait(), 0);
    const std::string typed = testsupport::readFile(terminal);
    EXPECT_NE(typed.find("Video: h264"), std::string::npos) << typed;
    EXPECT_NE(typed.find("Audio: pcm_s16le, 44100 Hz, mono, s16"), std::string::npos) << typed;
    EXPECT_EQ(typed.find("Stopped"), std::string::npos) << typed;
    EXPECT_NE(typed.find("Done"), std::string::npos) << typed;
    EXPECT_EQ(typed.find("Terminated"), std::string::npos) << typed;
}

} // namespace
