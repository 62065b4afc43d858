#include "source/Utils/EventQuene.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr auto kEventually = 30s;

// Records every "EventQuene" announcement: its event, whether it came on the main thread, and when.
class Announcements {
public:
    Announcements() {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, "EventQuene", [this](const platform::Notification& n) {
                events.push_back(static_cast<int>(n.userInfo.getInt("EVENT").value_or(-1)));
                onMain = onMain && platform::dispatch::isMainThread() && std::this_thread::get_id() == testThread;
                times.push_back(Clock::now());
            });
    }
    ~Announcements() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Runs the main loop until n announcements have come.
    bool waitFor(size_t n) {
        return platform::dispatch::runMainLoopUntil([&] { return events.size() >= n; }, kEventually);
    }

    const std::thread::id testThread = std::this_thread::get_id();
    std::vector<int> events;
    std::vector<Clock::time_point> times;
    bool onMain = true;
};

TEST(EventQuene, AnnouncesOneEventAtATimeInOrderOnTheMainQueue) {
    Announcements heard;
    auto queue = std::make_shared<PLX::EventQuene>();
    queue->start();
    queue->addEvent(1);
    queue->addEvent(2);
    queue->addEvent(3);

    ASSERT_TRUE(heard.waitFor(1));
    platform::dispatch::runMainLoopFor(200ms);      // the first event's delayed signal comes meanwhile
    EXPECT_EQ(heard.events, (std::vector<int>{1})); // nothing more before the handler is done

    queue->finishEvent();
    ASSERT_TRUE(heard.waitFor(2));
    queue->finishEvent();
    ASSERT_TRUE(heard.waitFor(3));
    queue->finishEvent(); // the last one: nothing follows
    platform::dispatch::runMainLoopFor(200ms);
    EXPECT_EQ(heard.events, (std::vector<int>{1, 2, 3}));

    // The worker is idle now: a new burst starts after the first event's delay.
    const auto added = Clock::now();
    queue->addEvent(4);
    ASSERT_TRUE(heard.waitFor(4));
    EXPECT_GE(heard.times[3] - added, 100ms);
    EXPECT_EQ(heard.events.back(), 4);
    EXPECT_TRUE(heard.onMain);
    queue->finishEvent();
    queue->stop();
}

TEST(EventQuene, StoppedQueueKeepsItsEventsForTheNextStart) {
    Announcements heard;
    auto queue = std::make_shared<PLX::EventQuene>();
    queue->start();
    queue->stop();
    queue->addEvent(7); // its delayed signal finds no worker
    platform::dispatch::runMainLoopFor(300ms);
    EXPECT_TRUE(heard.events.empty());

    queue->start(); // announces the oldest at once
    ASSERT_TRUE(heard.waitFor(1));
    EXPECT_EQ(heard.events, (std::vector<int>{7}));
    queue->finishEvent();
    queue->stop();
}

TEST(EventQuene, QuickStopAndStartLeaveOneWorker) {
    Announcements heard;
    auto queue = std::make_shared<PLX::EventQuene>();
    for (int i = 0; i < 5; ++i) {
        queue->start();
        queue->stop();
    }
    queue->start();
    queue->addEvent(1);
    queue->addEvent(2);
    ASSERT_TRUE(heard.waitFor(1));
    queue->finishEvent();
    ASSERT_TRUE(heard.waitFor(2));
    queue->finishEvent();
    platform::dispatch::runMainLoopFor(200ms);
    EXPECT_EQ(heard.events, (std::vector<int>{1, 2})); // one worker: each announced once
    queue->stop();
}

TEST(EventQuene, SharedInstanceIsOne) {
    EXPECT_EQ(PLX::EventQuene::SharedInstance(), PLX::EventQuene::SharedInstance());
}

} // namespace
