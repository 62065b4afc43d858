// The main-queue heartbeat the window tests measure with: a main thread that blocks or works for longer than a
// block may wait is caught, whichever of the two it does, and a main thread that runs its queue answers at once.

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <thread>

#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/MainQueueHeartbeat.h"

namespace {

using namespace std::chrono_literals;
using testsupport::MainQueueHeartbeat;

TEST(MainQueueHeartbeatTest, AMainThreadThatBlocksOrWorksIsCaughtAndOneThatAnswersIsNot) {
    const struct Case {
        const char* what;
        // What one block on the main queue does.
        void (*block)();
        bool caught;
    } cases[] = {
        {"answers", [] {}, false},
        {"sleeps", [] { std::this_thread::sleep_for(300ms); }, true},
        // 300 ms of the thread's own processor time, however long a loaded machine makes that take.
        {"works",
         [] {
             const auto used = [] {
                 timespec now{};
                 clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                 return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
             };
             const auto until = used() + 300ms;
             while (used() < until) {
             }
         },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        MainQueueHeartbeat heartbeat;
        platform::dispatch::runMainLoopFor(200ms);
        platform::dispatch::Queue::main().async(test.block);
        platform::dispatch::runMainLoopFor(500ms);
        heartbeat.stop();
        EXPECT_GT(heartbeat.beats(), 3);
        EXPECT_LE(heartbeat.longestAnswer(), heartbeat.longestWait());
        if (test.caught) {
            EXPECT_GE(heartbeat.longestAnswer(), 250ms);
        } else {
            EXPECT_LT(heartbeat.longestAnswer(), 250ms);
        }
    }
}

TEST(MainQueueHeartbeatTest, ABlockStillWaitingAtTheStopCounts) {
    MainQueueHeartbeat heartbeat;
    platform::dispatch::runMainLoopFor(100ms);
    // The main thread does not run its queue for a while, then stops the heartbeat.
    std::this_thread::sleep_for(300ms);
    heartbeat.stop();
    EXPECT_GE(heartbeat.longestAnswer(), 250ms);
}

} // namespace
