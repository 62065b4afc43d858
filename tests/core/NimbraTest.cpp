// The windows' helper: TXT records, the diagnostic flag, the screen-recording answer and the sound flag.
#include "app/core/Nimbra.h"

#include "tests/core/CoreTestHome.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

namespace {

using coretest::CoreTestHome;
using Pairs = std::map<std::string, std::string>;

// A TXT record made of the given texts, each behind its length byte.
std::string record(std::initializer_list<std::string> texts) {
    std::string bytes;
    for (const std::string& text : texts) {
        bytes += static_cast<char>(text.size());
        bytes += text;
    }
    return bytes;
}

// The diagnostic flag is read once, when the helper is made (here, by the first test that asks for it).
TEST(NimbraTest, DiagnosticModeIsReadOnceAndTheSoundFlagIsKept) {
    const std::string marker = CoreTestHome::documents() + "/nimbra.debug";
    EXPECT_FALSE(Nimbra::InitDebugMode());
    testsupport::writeFile(marker, "");
    EXPECT_TRUE(Nimbra::InitDebugMode());
    Nimbra& helper = Nimbra::SharedInstance();
    EXPECT_TRUE(helper.debugMode());
    std::filesystem::remove(marker);
    EXPECT_FALSE(Nimbra::InitDebugMode());
    EXPECT_TRUE(helper.debugMode());

    EXPECT_FALSE(helper.audioEnabled());
    helper.enableAudio();
    EXPECT_TRUE(helper.audioEnabled());
    helper.disableAudio();
    EXPECT_FALSE(helper.audioEnabled());
}

// The X server is asked at each call: no display refuses, a server that came since grants, and one that went
// refuses again.
TEST(NimbraTest, ScreenRecordingIsAskedAtEachCall) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(Nimbra::SharedInstance().canRecordScreen());
    std::string error;
    auto server = testsupport::XServer::start({.width = 320, .height = 200}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    EXPECT_TRUE(Nimbra::SharedInstance().canRecordScreen());
    server.reset();
    EXPECT_FALSE(Nimbra::SharedInstance().canRecordScreen());
}

// The answer follows the sound server of the moment and is kept for the windows that read it later.
TEST(NimbraTest, TheLoopbackDriverIsLookedForOnTheSoundServer) {
    Nimbra& helper = Nimbra::SharedInstance();
    for (const bool installed : {true, false, true}) {
        std::string error;
        const std::vector<std::string> sinks =
            installed ? std::vector<std::string>{"Speakers", "BlackHole2ch_UID"} : std::vector<std::string>{"Speakers"};
        auto server = testsupport::PulseServer::start({.sinks = sinks, .defaultSink = "Speakers"}, error);
        ASSERT_TRUE(server) << error;
        server->makeDefault();
        EXPECT_EQ(helper.detectAudioDriver(), installed);
        EXPECT_EQ(helper.audioDriverInstalled(), installed);
    }
}

// The content-sharing window's questions reach the source provider; each window list asks afresh whether a window
// of this application is on screen.
TEST(NimbraTest, TheSharingWindowsListsComeFromTheSourceProvider) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 640, .height = 480, .windowManager = true}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    Nimbra& helper = Nimbra::SharedInstance();
    const platform::Array displays = helper.getDisplayList();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_FALSE(displays[0].dictionary()->getBytes("DisplayImageData")->empty());

    auto own = testsupport::TestWindowProcess::start({.className = "NimbraClient", .name = "Own", .pid = "701"}, error);
    ASSERT_TRUE(own) << error;
    auto other = testsupport::TestWindowProcess::start({.name = "Other", .pid = "702"}, error);
    ASSERT_TRUE(other) << error;
    platform::Array windows = helper.getWindowList();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(*windows[0].dictionary()->getString("WindowName"), "Other");
    EXPECT_TRUE(helper.getAppIsOnScreen());
    // The older window comes in front of the newer one.
    helper.bringWindowToFront(701);
    EXPECT_EQ(server->run("xdotool getactivewindow").output, std::to_string(own->window()) + "\n");

    own.reset();
    helper.getWindowList();
    EXPECT_FALSE(helper.getAppIsOnScreen());
    unsetenv("DISPLAY");
}

TEST(NimbraTest, TxtRecordsGiveTheirKeyValueTexts) {
    const std::pair<std::string, Pairs> cases[] = {
        {record({"a=1", "b=2=3"}) + '\0', {{"a", "1"}}},
        {record({"a=1", "a=2", "empty=", "=x"}), {{"a", "2"}, {"empty", ""}, {"", "x"}}},
        // A length byte that points past the end ends the walk; what came before stays.
        {record({"vs=2.6", "model=NB"}) + "\x09" + "id=12", {{"vs", "2.6"}, {"model", "NB"}}},
        // A length byte of 0 ends it as well.
        {record({"a=1"}) + '\0' + record({"b=2"}), {{"a", "1"}}},
        {record({"noequals", "n=Caf\xc3\xa9", "bad=\xff"}), {{"n", "Café"}}},
        {std::string(1, '\xff') + std::string(255, 'k'), {}},
        {std::string(1, '\xff') + "k=" + std::string(253, 'v'), {{"k", std::string(253, 'v')}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Nimbra::SharedInstance().parseTxt(text), expected);
    }
}

} // namespace
