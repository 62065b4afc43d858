#include "source/Utils/EventLoop.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Event {
    int number = 0;
    std::function<void()> during;
};

// What the loop did to its events, in order, as seen from its handler and its release.
struct Trace {
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

struct Release {
    Trace* trace = nullptr;
    void operator()(Event* event) const {
        trace->add("release " + std::to_string(event->number));
        delete event;
    }
};

using Loop = PLX::EventLoop<Event, Release>;

bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class EventLoopTest : public testing::Test {
protected:
    void TearDown() override {
        loop.stop();
        PLX::resetUptimeOffset();
    }

    int start() {
        return loop.start(
            [this](Event& event) {
                trace.add(std::string(loop.isWorkerThread() ? "handle " : "elsewhere ") + std::to_string(event.number));
                if (event.during) {
                    event.during();
                }
            },
            [this](uint32_t) { ++ticks; });
    }

    int post(int number, std::function<void()> during = nullptr) {
        Loop::Pointer event(new Event{number, std::move(during)}, Release{&trace});
        return loop.post(event);
    }

    Trace trace;
    std::atomic<int> ticks{0};
    Loop loop;
};

TEST_F(EventLoopTest, HandlesEventsInOrderOnItsWorkerAndReleasesEachAfterItsHandler) {
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(start(), PLX::eErrorCodeBusy);
    EXPECT_FALSE(loop.isWorkerThread());
    for (int number = 1; number <= 3; ++number) {
        ASSERT_EQ(post(number), 0);
    }
    loop.stop();
    EXPECT_FALSE(loop.isWorkerThread());
    const std::vector<std::string> expected{"handle 1", "release 1", "handle 2", "release 2", "handle 3", "release 3"};
    EXPECT_EQ(trace.snapshot(), expected);
}

// Stop refuses new events (they stay the poster's) but lets the worker finish, without ticks, what was queued
// before; the loop then starts again.
TEST_F(EventLoopTest, StopFinishesQueuedEventsWithoutTicksAndRefusesNewOnes) {
    ASSERT_EQ(start(), 0);
    PLX::ConditionVariable gate;
    std::atomic<bool> entered{false};
    ASSERT_EQ(post(1,
                   [&] {
                       entered = true;
                       gate.wait();
                   }),
              0);
    ASSERT_EQ(post(2), 0);
    ASSERT_EQ(post(3), 0);
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    std::thread stopper([this] { loop.stop(); });
    ASSERT_TRUE(eventually([&] { return !loop.isRunning(); }));
    Loop::Pointer refused(new Event{4, nullptr}, Release{&trace});
    EXPECT_EQ(loop.post(refused), PLX::eErrorCodeNotInitialized);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->number, 4);
    refused.reset();
    const int ticksAtStop = ticks.load();
    PLX::advanceUptimeMs(5000);
    gate.signal();
    stopper.join();
    EXPECT_EQ(ticks.load(), ticksAtStop);
    const std::vector<std::string> expected{"handle 1",  "release 4", "release 1", "handle 2",
                                            "release 2", "handle 3",  "release 3"};
    EXPECT_EQ(trace.snapshot(), expected);

    ASSERT_EQ(start(), 0);
    ASSERT_EQ(post(5), 0);
    loop.stop();
    EXPECT_EQ(trace.snapshot().back(), "release 5");
}

TEST_F(EventLoopTest, TicksWhileRunningOnceASecondHasPassed) {
    ASSERT_EQ(start(), 0);
    PLX::advanceUptimeMs(PLX::EventLoop<Event>::kTickMs);
    EXPECT_TRUE(eventually([&] { return ticks.load() > 0; }));
}

} // namespace
