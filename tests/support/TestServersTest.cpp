// The private X and sound servers that media and window tests start: they come up with what the tests ask for,
// go away completely, and a missing program fails at once with a text that names it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include "tests/support/PulseServer.h"
#include "tests/support/XServer.h"

using namespace testsupport;

namespace {

bool pathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

TEST(XServerTest, StartsAtTheAskedSizeWithTheExtensionsCaptureNeedsAndGoesAway) {
    std::string error;
    auto server = XServer::start({.width = 2880, .height = 1800}, error);
    ASSERT_TRUE(server) << error;
    const std::string info = server->run("xdpyinfo").output;
    EXPECT_NE(info.find("dimensions:    2880x1800 pixels"), std::string::npos) << info;
    for (const char* extension : {"MIT-SHM", "DAMAGE", "XFIXES", "Composite", "XTEST", "RANDR"}) {
        EXPECT_NE(info.find(std::string("    ") + extension + "\n"), std::string::npos) << extension;
    }
    const pid_t pid = server->pid();
    server.reset();
    // The server process itself: its display number and socket file may be taken at once by another test's server.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(XServerTest, RunsAWindowManagerWhenAsked) {
    std::string error;
    auto server = XServer::start({.width = 800, .height = 600, .windowManager = true}, error);
    ASSERT_TRUE(server) << error;
    EXPECT_NE(server->run("wmctrl -m").output.find("Openbox"), std::string::npos);
}

TEST(PulseServerTest, HoldsTheNamedDevicesWithTheAskedDefaults) {
    std::string error;
    auto server = PulseServer::start(
        {.sinks = {"Speakers", "BlackHole2ch_UID"}, .sources = {"Microphone"}, .defaultSink = "BlackHole2ch_UID"},
        error);
    ASSERT_TRUE(server) << error;
    const std::string sinks = server->run("pactl list short sinks").output;
    EXPECT_NE(sinks.find("\tSpeakers\t"), std::string::npos) << sinks;
    EXPECT_NE(sinks.find("\tBlackHole2ch_UID\t"), std::string::npos) << sinks;
    EXPECT_EQ(server->run("pactl get-default-sink").output, "BlackHole2ch_UID\n");
    const std::string sources = server->run("pactl list short sources").output;
    EXPECT_NE(sources.find("\tMicrophone\t"), std::string::npos) << sources;
    EXPECT_NE(sources.find("\tBlackHole2ch_UID.monitor\t"), std::string::npos) << sources;
    const std::string socket = server->address().substr(5);
    server.reset();
    EXPECT_FALSE(pathExists(socket));
}

TEST(TestServersTest, AMissingProgramFailsAtOnceNamingIt) {
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(XServer::start({.program = "nimbra-no-such-xvfb"}, error));
    EXPECT_NE(error.find("nimbra-no-such-xvfb did not start"), std::string::npos) << error;
    EXPECT_FALSE(PulseServer::start({.program = "nimbra-no-such-pulseaudio"}, error));
    EXPECT_NE(error.find("nimbra-no-such-pulseaudio did not start"), std::string::npos) << error;
    // Not a hang: both give up well inside their 15 s start limits.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

} // namespace
