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

    // As a peer's message: within the bound, of the kind the key names.
    int postBounded(int number, uint64_t key, size_t bound = 4, uint32_t spacingMs = 0) {
        Loop::Pointer event(new Event{number, nullptr}, Release{&trace});
        const int result = loop.postBounded(event, bound, key, spacingMs);
        if (result != 0) {
            // Refused: still the poster's.
            EXPECT_NE(event, nullptr);
            trace.add("refused " + std::to_string(number));
        }
        return result;
    }

    // Holds the worker in an event until the gate opens.
    void holdWorker(PLX::ConditionVariable& gate) {
        std::atomic<bool> entered{false};
        ASSERT_EQ(post(0,
                       [&] {
                           entered = true;
                           gate.wait();
                       }),
                  0);
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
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

// A peer's state notices: a newer one of a kind takes the place of the one that waits (which is released at once),
// whatever the bound; other events of the peer are refused once the bound's worth wait, and left to the poster.
TEST_F(EventLoopTest, AStateNoticeReplacesTheWaitingOneOfItsKindAndTheBoundRefusesTheRest) {
    ASSERT_EQ(start(), 0);
    PLX::ConditionVariable gate;
    ASSERT_NO_FATAL_FAILURE(holdWorker(gate));
    EXPECT_EQ(postBounded(10, 1), 0);
    EXPECT_EQ(postBounded(11, 1), 0);
    EXPECT_EQ(postBounded(20, 2), 0);
    EXPECT_EQ(postBounded(30, Loop::kNoKey), 0);
    EXPECT_EQ(postBounded(31, Loop::kNoKey), 0);
    EXPECT_EQ(loop.boundedWaiting(), 4u);
    EXPECT_EQ(postBounded(32, Loop::kNoKey), PLX::eErrorCodeOverflow);
    EXPECT_EQ(postBounded(40, 4), PLX::eErrorCodeOverflow);
    EXPECT_EQ(postBounded(12, 1), 0);
    // The application's own events are not the peer's: they always go in.
    EXPECT_EQ(post(50), 0);
    gate.signal();
    loop.stop();
    const std::vector<std::string> expected{"handle 0",   "release 10", "refused 32", "release 32", "refused 40",
                                            "release 40", "release 11", "release 0",  "handle 12",  "release 12",
                                            "handle 20",  "release 20", "handle 30",  "release 30", "handle 31",
                                            "release 31", "handle 50",  "release 50"};
    EXPECT_EQ(trace.snapshot(), expected);
    EXPECT_EQ(loop.boundedWaiting(), 0u);
}

// One kind is handled at most once in its spacing: the next of it waits (replaced by newer ones) while the other
// events go first, and is handled once the spacing has passed.
TEST_F(EventLoopTest, AKindIsHandledAtMostOnceInItsSpacing) {
    ASSERT_EQ(start(), 0);
    constexpr uint32_t kSpacingMs = 60000;
    ASSERT_EQ(postBounded(1, 7, 16, kSpacingMs), 0);
    ASSERT_TRUE(eventually([&] { return trace.snapshot().size() == 2; }));
    ASSERT_EQ(postBounded(2, 7, 16, kSpacingMs), 0);
    ASSERT_EQ(postBounded(3, 7, 16, kSpacingMs), 0);
    ASSERT_EQ(post(4), 0);
    ASSERT_TRUE(eventually([&] { return trace.snapshot().size() == 5; }));
    // The held one is not handled while its spacing lasts.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(trace.snapshot(),
              (std::vector<std::string>{"handle 1", "release 1", "release 2", "handle 4", "release 4"}));
    PLX::advanceUptimeMs(kSpacingMs);
    ASSERT_TRUE(eventually([&] { return trace.snapshot().size() == 7; }));
    EXPECT_EQ(trace.snapshot().back(), "release 3");
    EXPECT_EQ(trace.snapshot()[5], "handle 3");
}

TEST_F(EventLoopTest, TicksWhileRunningOnceASecondHasPassed) {
    ASSERT_EQ(start(), 0);
    PLX::advanceUptimeMs(PLX::EventLoop<Event>::kTickMs);
    EXPECT_TRUE(eventually([&] { return ticks.load() > 0; }));
}

} // namespace
