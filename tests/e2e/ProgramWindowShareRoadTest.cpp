// test-labels: e2e gui slow
// One application window shared by the shipped program, seen from outside (the road of ProgramRoadTest: the real
// nimbra in its own process and namespace, a fresh HOME with the configuration scripts/make-keys writes,
// test_receiver across a veth pair, openbox, xdotool and wmctrl). xlogo is chosen in the content-sharing window while
// projecting. The user then shows another desktop and comes back, and minimises xlogo and restores it: the receiver's
// stream goes on throughout (the last picture repeated while xlogo is away), keeps xlogo's size, and pictures taken
// again come soon after xlogo is back (the figure is printed); the last frame decodes to xlogo's picture. Closing
// xlogo ends the window's projection: the stream stops and turns to the entire screen.

#include "app/media/AVDataSource.h"
#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramRoad.h"
#include "tests/support/ReceiverDump.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace programroad;
using testsupport::hangBound;
using testsupport::ProgramRoad;
using testsupport::quote;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "Harbour Room";
constexpr const char* kCode = "4729";

// The panel's content-sharing button, beside the remote-view one; in the content-sharing window (584 by 420), the
// application-window tab and the first window's picture.
constexpr int kContentSharingX = 226;
constexpr int kChooserWidth = 584;
constexpr int kWindowTabX = 294;
constexpr int kWindowTabY = 32;
constexpr int kFirstWindowX = 109;
constexpr int kFirstWindowY = 108;

// How long xlogo stays away each time: several of the sender's idle repeats, and far longer than five failed
// pictures would take to end the window's stream.
constexpr auto kAway = 2s;

// When the shared window became viewable and when it stopped being so, as this client of the X server heard it,
// on the steady clock (the clock the sender stamps its pictures with). The window and every window it lies in (the
// window manager's frame) are watched from the moment it is made, on a thread of its own, so a change is timed when
// it comes and none is missed.
class VisibilityWatch {
public:
    VisibilityWatch(const std::string& display, uint32_t window)
        : mConnection(xcb_connect(display.c_str(), nullptr)), mWindow(window), mWake(eventfd(0, EFD_CLOEXEC)) {
        if (xcb_connection_has_error(mConnection) != 0 || mWake < 0) {
            return;
        }
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        for (xcb_window_t at = window; at != XCB_NONE;) {
            xcb_change_window_attributes(mConnection, at, XCB_CW_EVENT_MASK, &mask);
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, at), nullptr);
            if (tree == nullptr) {
                return;
            }
            at = tree->parent == tree->root ? XCB_NONE : tree->parent;
            std::free(tree);
        }
        mViewable = viewable();
        mThread = std::thread([this] { run(); });
        mOk = true;
    }
    ~VisibilityWatch() {
        if (mThread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(mWake, &one, sizeof(one));
            mThread.join();
        }
        if (mWake >= 0) {
            ::close(mWake);
        }
        xcb_disconnect(mConnection);
    }
    VisibilityWatch(const VisibilityWatch&) = delete;
    VisibilityWatch& operator=(const VisibilityWatch&) = delete;

    bool ok() const { return mOk; }

    // The time the window became viewable (or stopped being so) after `since`; none within the time.
    std::optional<Clock::time_point> waitFor(bool viewable, Clock::time_point since, Clock::duration within) {
        std::unique_lock<std::mutex> lock(mMutex);
        std::optional<Clock::time_point> found;
        mChanged.wait_for(lock, within, [&] {
            for (const auto& [time, state] : mChanges) {
                if (state == viewable && time >= since) {
                    found = time;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    bool viewable() {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, mWindow), nullptr);
        const bool result = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return result;
    }

    void run() {
        pollfd fds[] = {{xcb_get_file_descriptor(mConnection), POLLIN, 0}, {mWake, POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) {
                const Clock::time_point now = Clock::now();
                const uint8_t type = event->response_type & 0x7F;
                std::free(event);
                if (type != XCB_MAP_NOTIFY && type != XCB_UNMAP_NOTIFY && type != XCB_DESTROY_NOTIFY) {
                    continue;
                }
                const bool state = viewable();
                std::lock_guard<std::mutex> lock(mMutex);
                if (state != mViewable) {
                    mViewable = state;
                    mChanges.emplace_back(now, state);
                    mChanged.notify_all();
                }
            }
            if (xcb_connection_has_error(mConnection) != 0 || ::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
                return;
            }
        }
    }

    xcb_connection_t* mConnection;
    xcb_window_t mWindow;
    int mWake;
    bool mOk = false;
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mViewable = false;
    std::vector<std::pair<Clock::time_point, bool>> mChanges;
};

int64_t nanoseconds(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The capture times of the frames the receiver indexed that are pictures taken anew, not the sender's repeats of its
// last picture while nothing came (each a fixed step after the picture it repeats, or after the repeat before).
std::vector<int64_t> takenFrames(const std::string& index) {
    std::ifstream lines(index);
    std::vector<int64_t> taken;
    int64_t time = 0;
    int key = 0;
    size_t length = 0;
    while (lines >> time >> key >> length) {
        const bool repeat =
            !taken.empty() && time > taken.back() && (time - taken.back()) % media::AVDataSource::kRepeatTimeStep == 0;
        if (!repeat) {
            taken.push_back(time);
        }
    }
    return taken;
}

// How many frames the receiver has indexed.
size_t indexedFrames(const std::string& index) {
    std::ifstream lines(index);
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        ++count;
    }
    return count;
}

// The stream's end as the receiver would show it: any of these for the client.
bool streamEnded(const std::vector<std::string>& events, size_t from, const std::string& client) {
    for (size_t i = from; i < events.size(); ++i) {
        const std::vector<std::string> parts = testsupport::words(events[i]);
        if (parts.size() >= 2 && parts[1] == client &&
            (parts[0] == "stream-stopped" || parts[0] == "stream-closed" || parts[0] == "video-ended" ||
             parts[0] == "stream-paused")) {
            return true;
        }
    }
    return false;
}

// The video configurations the receiver got for the client from an event on, as "WIDTHxHEIGHT".
std::vector<std::string> videoConfigs(const std::vector<std::string>& events, size_t from, const std::string& client) {
    std::vector<std::string> sizes;
    for (size_t i = from; i < events.size(); ++i) {
        const std::vector<std::string> parts = testsupport::words(events[i]);
        if (parts.size() >= 6 && parts[0] == "video-config" && parts[1] == client) {
            sizes.push_back(parts[4] + "x" + parts[5]);
        }
    }
    return sizes;
}

TEST(ProgramWindowShareRoadTest, ASharedWindowOutlivesDesktopSwitchesAndMinimisingAndEndsWhenClosed) {
    ProgramRoad road("windowshare");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.startReceiver({"--code", kCode, "--name", kName})) << road.receiver().output();
    ASSERT_TRUE(road.announce(kName));
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    const std::string client = logIn(road, kName, kCode);
    ASSERT_FALSE(client.empty());

    // xlogo, taken on by the window manager (minimising asks it, and it ignores a window it does not manage yet).
    testsupport::ChildProcess xlogo;
    xlogo.endWith(SIGTERM);
    ASSERT_TRUE(xlogo.start({"env", "DISPLAY=" + road.x().display(), "xlogo", "-geometry", "320x180+620+60"},
                            road.artifacts() + "/xlogo.txt"));
    std::string logo;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            logo = road.x().run(ProgramRoad::kTimeout + "xdotool search --onlyvisible --classname '^xlogo$'").output;
            logo = logo.substr(0, logo.find('\n'));
            return !logo.empty() &&
                   road.x().run(ProgramRoad::kTimeout + "xprop -id " + logo + " WM_STATE").output.find("Normal") !=
                       std::string::npos;
        },
        hangBound(20s)));
    VisibilityWatch visibility(road.x().display(), static_cast<uint32_t>(std::stoul(logo)));
    ASSERT_TRUE(visibility.ok());

    // Projecting the screen, then xlogo chosen: a double click on its picture in the window tab. The list may not be
    // read yet when the tab first shows, so the double click is made again while the window stays open.
    road.click(kPlayX, kPanelButtonsY);
    const auto opened = road.receiver().waitEvent("open-stream " + client);
    ASSERT_TRUE(opened) << testing::PrintToString(road.receiver().events());
    const std::string streamId = words(*opened).at(2);
    ASSERT_TRUE(road.receiver().waitEvent("stream-started " + client))
        << testing::PrintToString(road.receiver().events());
    ASSERT_TRUE(road.receiver().waitEvent("video-config " + client));
    const size_t beforeChoice = road.receiver().events().size();
    road.click(kContentSharingX, kPanelButtonsY);
    std::string chooser;
    ASSERT_TRUE(
        testsupport::eventually([&] { return !(chooser = otherWindow(road, kChooserWidth)).empty(); }, hangBound(30s)))
        << road.screenshotScreen("no-chooser");
    road.x().run(ProgramRoad::kTimeout + "xdotool windowactivate --sync " + chooser + " mousemove --window " + chooser +
                 " " + std::to_string(kWindowTabX) + " " + std::to_string(kWindowTabY) + " click 1");
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            if (!videoConfigs(road.receiver().events(), beforeChoice, client).empty()) {
                return true;
            }
            if (otherWindow(road, kChooserWidth) == chooser) {
                road.screenshotWindow(chooser, "chooser");
                road.x().run(ProgramRoad::kTimeout + "xdotool mousemove --window " + chooser + " " +
                             std::to_string(kFirstWindowX) + " " + std::to_string(kFirstWindowY) +
                             " click --repeat 2 --delay 80 1");
            }
            return testsupport::eventually(
                [&] { return !videoConfigs(road.receiver().events(), beforeChoice, client).empty(); }, 3s);
        },
        hangBound(60s)))
        << testing::PrintToString(road.receiver().events()) << road.screenshotScreen("not-chosen");
    // The size the receiver is told is xlogo's own, as xwininfo reads it.
    const std::string shared = videoConfigs(road.receiver().events(), beforeChoice, client).front();
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(shared.c_str(), "%dx%d", &width, &height), 2);
    const std::string geometry = road.x().run(ProgramRoad::kTimeout + "xwininfo -id " + logo).output;
    EXPECT_NE(geometry.find("Width: " + std::to_string(width) + "\n"), std::string::npos) << shared << geometry;
    EXPECT_NE(geometry.find("Height: " + std::to_string(height) + "\n"), std::string::npos) << shared << geometry;
    const size_t afterChoice = road.receiver().events().size();

    const std::string index = road.receiver().path("video-" + client + "-" + streamId + ".frames");
    struct Away {
        const char* name;
        std::string hide, show;
    };
    const Away aways[] = {{"another desktop", "wmctrl -s 1", "wmctrl -s 0"},
                          {"minimised", "xdotool windowminimize " + logo, "wmctrl -ia " + logo}};
    for (const Away& away : aways) {
        SCOPED_TRACE(away.name);
        // Pictures flow before xlogo goes.
        const size_t flowing = indexedFrames(index);
        ASSERT_TRUE(testsupport::eventually([&] { return indexedFrames(index) >= flowing + 10; }, hangBound(20s)));

        const Clock::time_point hiding = Clock::now();
        ASSERT_EQ(road.x().run(ProgramRoad::kTimeout + away.hide).exitCode, 0);
        const std::optional<Clock::time_point> hidden = visibility.waitFor(false, hiding, hangBound(10s));
        ASSERT_TRUE(hidden);
        std::this_thread::sleep_for(kAway);
        const size_t whileAway = indexedFrames(index);
        const Clock::time_point showing = Clock::now();
        ASSERT_EQ(road.x().run(ProgramRoad::kTimeout + away.show).exitCode, 0);
        const std::optional<Clock::time_point> back = visibility.waitFor(true, showing, hangBound(10s));
        ASSERT_TRUE(back);

        // Pictures taken again, after the window is back.
        const int64_t middle = nanoseconds(*hidden) + (nanoseconds(*back) - nanoseconds(*hidden)) / 2;
        std::optional<int64_t> resumed;
        ASSERT_TRUE(testsupport::eventually(
            [&] {
                for (const int64_t time : takenFrames(index)) {
                    if (time > middle) {
                        resumed = time;
                        return true;
                    }
                }
                return false;
            },
            hangBound(20s)))
            << testing::PrintToString(road.receiver().events());
        const double resumeMs = static_cast<double>(*resumed - nanoseconds(*back)) / 1e6;
        std::printf("RESUME %s %.1f ms\n", away.name, resumeMs);
        RecordProperty(std::string("resume-ms-") + (away.name[0] == 'a' ? "desktop" : "minimised"),
                       std::to_string(resumeMs));
        // A generous bound: this is measured on a shared machine; the printed figure is the measurement.
        EXPECT_LT(resumeMs, 1000.0);

        // Meanwhile the stream went on, the last picture repeated, and nothing was taken while xlogo was away.
        EXPECT_GE(whileAway, flowing + 10 + 3) << "the idle repeats while away";
        for (const int64_t time : takenFrames(index)) {
            EXPECT_FALSE(time > nanoseconds(*hidden) + 100'000'000 && time < nanoseconds(*back))
                << "a picture taken while the window was away";
        }
        EXPECT_FALSE(streamEnded(road.receiver().events(), afterChoice, client))
            << testing::PrintToString(road.receiver().events());
        EXPECT_EQ(videoConfigs(road.receiver().events(), afterChoice, client), std::vector<std::string>{})
            << "the stream changed its size";
    }

    // The frames since the choice keep xlogo's size, decode without an error, and the last one is xlogo's picture
    // (decoded at that size: ffmpeg would scale it to the first frame's, the screen's).
    const std::string video = road.receiver().path("video-" + client + "-" + streamId + ".h264");
    const std::string frames = road.artifacts() + "/frames.h264";
    // Pictures flow again before the last is read: the first after xlogo came back can show the window before xlogo
    // has drawn it (its background only), and the next ones show what xlogo drew.
    const size_t returned = indexedFrames(index);
    ASSERT_TRUE(testsupport::eventually([&] { return indexedFrames(index) >= returned + 10; }, hangBound(20s)));
    ASSERT_GT(testsupport::copyIndexedFrames(video, index, frames), 0u);
    const std::vector<testsupport::ProbedFrame> probed = testsupport::probeFrames(frames);
    const std::vector<std::string> runs = testsupport::sizeRuns(probed, [](size_t, bool, const std::string&) {});
    EXPECT_EQ(runs, (std::vector<std::string>{"1024x768", shared}));
    const auto decode = testsupport::run("ffmpeg -nostdin -v error -f h264 -i " + quote(frames) + " -f null - 2>&1");
    EXPECT_EQ(decode.output, "");
    const std::string last = road.artifacts() + "/last-frame.png";
    ASSERT_EQ(testsupport::run("ffmpeg -v error -y -f h264 -i " + quote(frames) + " -vf scale=" +
                               std::to_string(width) + ":" + std::to_string(height) + " -update 1 " + quote(last))
                  .exitCode,
              0);
    const std::string expected = road.artifacts() + "/xlogo.png";
    road.x().run(ProgramRoad::kTimeout + "import -window " + logo + " " + quote(expected));
    EXPECT_LT(difference(last, expected), 0.03) << "the last frame is not xlogo's picture";
    // Kept beside the frames: every frame's capture time, key flag and size up to now, including those after the
    // copy, to tell a picture taken while the window was blank from one that stayed.
    std::filesystem::copy_file(index, road.artifacts() + "/frames.index",
                               std::filesystem::copy_options::overwrite_existing);

    // Closing xlogo ends the window's projection: the stream stops, switched to the entire screen.
    const size_t beforeClose = road.receiver().events().size();
    ASSERT_EQ(road.x().run(ProgramRoad::kTimeout + "wmctrl -ic " + logo).exitCode, 0);
    EXPECT_TRUE(road.receiver().waitEvent("stream-stopped " + client, hangBound(30s), beforeClose))
        << testing::PrintToString(road.receiver().events());
    EXPECT_TRUE(road.waitForProgramLog("STREAM SOURCE ERROR: " + streamId + " -987"));
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

} // namespace
