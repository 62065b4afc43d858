// test-labels: gui
// The current desktop's watch on a private Xvfb without a window manager, where the test sets the root's
// _NET_CURRENT_DESKTOP and maps windows itself: a switch that shows and hides no window is still reported, once; a
// window mapped long after a switch is not a switch. (A switch whose windows come late is the content-sharing
// window's test.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/graphics/CurrentDesktopWatch.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;
using platform::CurrentDesktopWatch;

TEST(CurrentDesktopWatchTest, ASwitchAloneIsReportedOnceAndALaterMapIsNoSwitch) {
    std::string error;
    std::unique_ptr<testsupport::XServer> server = testsupport::XServer::start({.width = 640, .height = 480}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    testsupport::TestWindowProcess::Options options;
    options.unmapped = true;
    std::unique_ptr<testsupport::TestWindowProcess> window = testsupport::TestWindowProcess::start(options, error);
    ASSERT_TRUE(window) << error;

    std::atomic<int> reports{0};
    {
        CurrentDesktopWatch watch([&] { ++reports; });
        ASSERT_TRUE(watch.watching());
        ASSERT_EQ(server->run("xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 1").exitCode, 0);
        ASSERT_TRUE(testsupport::eventually([&] { return reports == 1; }, 10s));
        // Followed no longer: a window shown now is not the switch's.
        std::this_thread::sleep_for(CurrentDesktopWatch::kFollow + 200ms);
        ASSERT_EQ(server->run("xdotool windowmap --sync " + std::to_string(window->window())).exitCode, 0);
        std::this_thread::sleep_for(CurrentDesktopWatch::kSettle * 5);
        EXPECT_EQ(reports, 1);
    }
    unsetenv("DISPLAY");
}

} // namespace
