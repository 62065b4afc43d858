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

    server.reset();
    // A display no server answers on. Not the one just stopped: other tests start servers beside this one, and a
    // freed display number is taken at once by the next of them.
    setenv("DISPLAY", ":64999", 1);
    EXPECT_FALSE(ScreenRecordingProbe::canCaptureScreen());
    unsetenv("DISPLAY");
    EXPECT_FALSE(ScreenRecordingProbe::canCaptureScreen());
}

} // namespace
