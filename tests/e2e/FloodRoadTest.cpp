// test-labels: e2e gui slow
// test-serial: it times the program's window while a receiver floods it, which other tests beside it would slow
// A receiver that talks faster than the sender can act on, against the shipped program seen only from outside (the
// road of ProgramRoadTest: the real nimbra in its own process and namespace, a fresh HOME with the configuration
// scripts/make-keys writes, test_receiver across a veth pair, xdotool). The receiver floods from a thread of its own
// ("flood" commands): 5,000 layout changes at 500 a second with dynamic resolution scaling, and 1.8 million Lock,
// Unlock and SetRemoteViewEnable notices, then methods no table holds, as fast as the connection takes them.
// Throughout, the window answers its window manager's ping within 100 ms (WindowHeartbeat), frames keep coming and
// the last layout is the one in force, the user's Disconnect and Stop reach the receiver within a second, the
// program's memory stays within 64 MiB of what it held before and its processor time falls back within 2 s of the
// flood's end, and its log keeps every line it held before the flood while the limits count what they held back.

#include "tests/e2e/FloodRoadSteps.h"
#include "tests/support/ScreenTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace floodroad;

class FloodRoadTest : public FloodRoad {
protected:
    // Starts the flood, clicks at the point of the main window while it runs, and checks that the receiver's event
    // that answers the click comes within a second of it; the time as a property.
    void clickDuringFlood(ProgramRoad& road, const std::string& flood, int x, int y, const std::string& answer,
                          const std::string& figure) {
        const size_t mark = road.receiver().events().size();
        const size_t ended = road.receiver().countEvents("flood-ended");
        ASSERT_TRUE(road.receiver().command("flood " + flood));
        ASSERT_TRUE(road.receiver().waitEvent("flood-started", hangBound(10s), mark));
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(road.receiver().countEvents("flood-ended"), ended) << "the flood ended before the click";
        const Clock::time_point clicked = Clock::now();
        road.click(x, y);
        const auto answered = road.receiver().waitEvent(answer, hangBound(30s), mark);
        const auto took = since(clicked);
        ASSERT_TRUE(answered) << testing::PrintToString(road.receiver().events());
        EXPECT_LT(took, kUserRequest);
        RecordProperty(figure + "_ms", static_cast<int>(took.count()));
        floodEnded(road, mark, 120s);
    }

    // Waits until the program has read everything the receiver sent before: it answers a request the receiver sends
    // now only after the notices ahead of it, a connection's messages being taken in the order they came. A slower
    // build may still be reading a flood when the receiver has sent its last notice.
    void caughtUp(ProgramRoad& road, const std::string& request, const std::string& answer) {
        const size_t mark = road.receiver().events().size();
        ASSERT_TRUE(road.receiver().command(request + " " + client + " " + streamId));
        ASSERT_TRUE(road.receiver().waitEvent(answer + " " + client, hangBound(120s), mark))
            << testing::PrintToString(road.receiver().events());
    }
};

TEST_F(FloodRoadTest, LayoutChangesLeaveTheWindowAnsweringAndTheLastLayoutInForce) {
    ProgramRoad road("layoutflood");
    // Dynamic resolution scaling: each layout change re-sizes the stream.
    ASSERT_NO_FATAL_FAILURE(connectAndPlay(road, {"--flags", "1"}));
    // Pictures to send all along: a corner of the screen changing 30 times a second.
    testsupport::ScreenAnimator animator(road.x(), 30, testsupport::ScreenRect{700, 500, 200, 150});
    const std::string frames = road.receiver().path("video-" + client + "-" + streamId + ".frames");
    ASSERT_TRUE(testsupport::eventually([&] { return lineCount(frames) > 10; }, hangBound(30s)));

    const std::vector<std::string> logBefore = logNow(road);
    const size_t outputBefore = lineCount(road.artifacts() + "/nimbra-1.txt");
    testsupport::WindowHeartbeat heartbeat(road.x().display(), windowId(road), road.programPid(), road.x().pid());
    ASSERT_TRUE(heartbeat.ready()) << heartbeat.error();
    const size_t mark = road.receiver().events().size();
    const size_t framesBefore = lineCount(frames);
    // 5,000 changes at 500 a second, full and split in turn; the last one is split.
    ASSERT_TRUE(road.receiver().command("flood layout " + client + " " + streamId + " 5000 500 2:1024x768,1:512x384"));
    const std::vector<std::string> ended = floodEnded(road, mark, 60s);
    ASSERT_EQ(ended.size(), 5u);
    EXPECT_EQ(ended[2], "5000");
    EXPECT_EQ(ended[4], "0");
    const size_t framesDuring = lineCount(frames) - framesBefore;
    // The size in force is the one of the frames that come after the flood: the last configuration before them.
    const size_t framesAfterFlood = lineCount(frames);
    ASSERT_TRUE(testsupport::eventually([&] { return lineCount(frames) > framesAfterFlood + 5; }, hangBound(30s)));
    heartbeat.stop();
    std::string lastSize;
    size_t resizes = 0;
    const std::vector<std::string> events = road.receiver().events();
    for (size_t i = mark; i < events.size(); ++i) {
        const std::vector<std::string> parts = words(events[i]);
        if (parts.size() >= 6 && parts[0] == "video-config" && parts[1] == client) {
            lastSize = parts[4] + "x" + parts[5];
            ++resizes;
        }
    }
    EXPECT_EQ(lastSize, kSplitSize);
    recordHeartbeat("layout", heartbeat);
    // Frames kept coming while the layout changed (at least one a second: the encoder was never held long).
    const int floodMs = std::stoi(ended[3]);
    EXPECT_GE(framesDuring, static_cast<size_t>(floodMs / 1000)) << framesDuring << " frames in " << floodMs << " ms";
    RecordProperty("layout_flood_ms", floodMs);
    RecordProperty("layout_frames_during_flood", static_cast<int>(framesDuring));
    RecordProperty("layout_resizes_seen", static_cast<int>(resizes));

    // One log line for each change that took effect at most, and no line on standard output for each change (the
    // program's other lines, its thumbnails', still come).
    const std::vector<std::string> logAfter = logNow(road);
    keepLog(road, "log-after-layout-flood", logAfter);
    expectLogKept("layout", logBefore, logAfter);
    EXPECT_LE(logAfter.size() - logBefore.size(), resizes + 50);
    const size_t outputAdded = lineCount(road.artifacts() + "/nimbra-1.txt") - outputBefore;
    EXPECT_LE(outputAdded, 100u);
    RecordProperty("layout_output_lines_added", static_cast<int>(outputAdded));

    // A Disconnect clicked in the middle of another flood ends the session within a second.
    ASSERT_NO_FATAL_FAILURE(
        clickDuringFlood(road, "layout " + client + " " + streamId + " 5000 500 2:1024x768,1:512x384", kDisconnectX,
                         kDisconnectY, "client-removed " + client, "layout_disconnect"));
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
    // The flood reached the layout's lines: their repeats were counted, and written when the log closed.
    const long repeats = heldRepeats(logNow(road), "onClientStreamLayoutChanged()");
    EXPECT_GT(repeats, 10);
    RecordProperty("layout_callback_repeats_counted", static_cast<int>(repeats));
}

TEST_F(FloodRoadTest, NoticesLeaveTheMemoryBoundedTheLogKeptAndStopAnswered) {
    ProgramRoad road("noticeflood");
    ASSERT_NO_FATAL_FAILURE(connectAndPlay(road, {}));
    // The screen is still: what the program costs after the flood is what it costs idle.
    std::this_thread::sleep_for(2s);
    const int64_t idle = ProcessGauge::residentBytes(road.programPid());
    ProcessGauge gauge(5, road.programPid());
    testsupport::WindowHeartbeat heartbeat(road.x().display(), windowId(road), road.programPid(), road.x().pid());
    ASSERT_TRUE(heartbeat.ready()) << heartbeat.error();
    const std::vector<std::string> logBefore = logNow(road);

    // 1.8 million lock, unlock and remote-view notices in turn, ending unlocked with the remote view off.
    RecordProperty("notices_rss_before_big_flood_kib",
                   static_cast<int>(ProcessGauge::residentBytes(road.programPid()) / 1024));
    size_t mark = road.receiver().events().size();
    ASSERT_TRUE(road.receiver().command("flood notices " + client + " 1800000"));
    const std::vector<std::string> ended = floodEnded(road, mark, 300s);
    const Clock::time_point end = Clock::now();
    ASSERT_EQ(ended.size(), 5u);
    EXPECT_EQ(ended[2], "1800000");
    EXPECT_EQ(ended[4], "0");
    // The processor time of the three seconds that begin 2 s after the flood (the receiver's end of it: what the
    // connection still held is read after). Three seconds hold one of the thumbnails the projection makes every 3 s
    // whatever the phase, and the still picture's repeats six times: a single second, read in 10 ms ticks, came to
    // 5 % when that periodic work landed in it.
    std::this_thread::sleep_until(end + 2s);
    const auto cpuFrom = ProcessGauge::processorTime(road.programPid());
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_until(end + 5s);
    const double share = std::chrono::duration<double>(ProcessGauge::processorTime(road.programPid()) - cpuFrom) /
                         std::chrono::duration<double>(Clock::now() - from);
    heartbeat.stop();
    const int64_t peak = gauge.peak();
    // What the flood costs is bounded for the program as it ships: a sanitizer build keeps freed blocks aside (the
    // address checker's quarantine) and takes several times as long over each notice, so that it is still reading
    // the flood two seconds on.
    if (testsupport::kSanitizerSlowdown == 1) {
        EXPECT_LT(peak - idle, kMemoryAllowance)
            << "idle " << idle / ProcessGauge::kMiB << " MiB, peak " << peak / ProcessGauge::kMiB << " MiB";
        EXPECT_LT(share, kQuietShare);
    }
    ASSERT_NO_FATAL_FAILURE(caughtUp(road, "req-mute", "stream-muted"));
    recordHeartbeat("notices", heartbeat);
    RecordProperty("notices_flood_ms", std::stoi(ended[3]));
    RecordProperty("notices_idle_rss_kib", static_cast<int>(idle / 1024));
    RecordProperty("notices_peak_rss_kib", static_cast<int>(peak / 1024));
    RecordProperty("notices_cpu_permille_2s_after", static_cast<int>(share * 1000));

    // The session went on (a state notice replaces the one of its kind still waiting), and the log kept its lines.
    EXPECT_EQ(road.receiver().countEvents("client-removed " + client), 0u);
    const std::vector<std::string> logAfter = logNow(road);
    keepLog(road, "log-after-notice-flood", logAfter);
    expectLogKept("notices", logBefore, logAfter);

    // Stop during another flood, of notices that leave the receiver unlocked (the Stop button is off while it is
    // locked).
    ASSERT_NO_FATAL_FAILURE(clickDuringFlood(road, "notices " + client + " 900000 unlock,rv-on,rv-off", kStopX,
                                             kPanelButtonsY, "stream-stopped " + client, "notices_stop"));

    // Methods no table holds: one line in the log for a flood of them, not one each.
    const std::vector<std::string> beforeUnknown = logNow(road);
    mark = road.receiver().events().size();
    ASSERT_TRUE(road.receiver().command("flood notices " + client + " 200000 unknown"));
    floodEnded(road, mark, 120s);
    ASSERT_NO_FATAL_FAILURE(caughtUp(road, "req-unmute", "stream-unmuted"));
    const std::vector<std::string> afterUnknown = logNow(road);
    keepLog(road, "log-after-unknown-flood", afterUnknown);
    expectLogKept("unknown", beforeUnknown, afterUnknown);
    EXPECT_LE(countContaining(afterUnknown, "FloodOfNothing"), 3u);
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
    // The floods reached those lines: their repeats were counted, and written when the log closed.
    const std::vector<std::string> closed = logNow(road);
    keepLog(road, "log-after-quit", closed);
    const long locks = heldRepeats(closed, "onClientLocked()") + heldRepeats(closed, "onClientUnlocked()");
    const long unknown = heldRepeats(closed, "FloodOfNothing");
    EXPECT_GT(locks, 10);
    EXPECT_GT(unknown, 1000);
    RecordProperty("notices_lock_callback_repeats_counted", static_cast<int>(locks));
    RecordProperty("unknown_repeats_counted", static_cast<int>(unknown));
}

} // namespace
