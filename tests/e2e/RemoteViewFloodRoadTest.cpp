// test-labels: e2e gui slow
// A remote-view stream whose every picture comes with another size, as fast as the connection takes them, against
// the shipped program seen only from outside (the road of ProgramRoadTest): the program's log keeps every line it
// held before, and the line of the new size goes through its limit, which counts every one held back.

#include "tests/e2e/FloodRoadSteps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace floodroad;

TEST_F(FloodRoad, ARemoteViewThatChangesSizeEveryPictureLeavesTheLog) {
    ProgramRoad road("rvflood");
    // Every picture comes with another size, as fast as the connection takes them.
    ASSERT_NO_FATAL_FAILURE(
        connectAndPlay(road, {"--remote-view", "--rv-interval", "0", "--rv-config", "640x360,1280x720,320x180"}));
    const std::vector<std::string> logBefore = logNow(road);
    const size_t mark = road.receiver().events().size();
    road.click(kRemoteViewX, kPanelButtonsY);
    ASSERT_TRUE(road.receiver().waitEvent("stream-started " + client, hangBound(30s), mark))
        << testing::PrintToString(road.receiver().events());
    std::this_thread::sleep_for(5s);
    const std::vector<std::string> logAfter = logNow(road);
    keepLog(road, "log-after-remote-view-flood", logAfter);
    expectLogKept("remote_view", logBefore, logAfter);
    EXPECT_LE(countContaining(logAfter, "onStreamHandleVideoConfigChanged"), 5u);
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
    const long repeats = heldRepeats(logNow(road), "onStreamHandleVideoConfigChanged()");
    EXPECT_GT(repeats, 100);
    RecordProperty("remote_view_config_repeats_counted", static_cast<int>(repeats));
}

} // namespace
