// The screen-recording test: granted by a reachable X server, refused without one.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/graphics/ScreenRecordingProbe.h"
#include "tests/support/XServer.h"

using platform::ScreenRecordingProbe;
using testsupport::XServer;

namespace {

TEST(ScreenRecordingProbeTest, GrantedByAServerRefusedWithoutOne) {
    std::string error;
    auto server = XServer::start({.width = 320, .height = 200}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    EXPECT_TRUE(ScreenRecordingProbe::canCaptureScreen());

    const std::string display = server->display();
    server.reset();
    setenv("DISPLAY", display.c_str(), 1); // the server is gone
    EXPECT_FALSE(ScreenRecordingProbe::canCaptureScreen());
    unsetenv("DISPLAY");
    EXPECT_FALSE(ScreenRecordingProbe::canCaptureScreen());
}

} // namespace
