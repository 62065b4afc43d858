#include "source/Utils/ConditionVariable.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include "tests/support/CapturedFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <syslog.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::CapturedFaults;

// Gives freshly started threads time to block in their wait. Only makes the intended interleaving likely; the
// assertions hold whatever the interleaving.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(ConditionVariable, PendingSignalsEndLaterWaits) {
    PLX::ConditionVariable cv;
    cv.signal();
    cv.signal();
    EXPECT_EQ(cv.waitFor(0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(cv.waitFor(0), PLX::eErrorCodeSuccess);
    EXPECT_EQ(cv.waitFor(0), PLX::eErrorCodeTimeout); // nothing left, and the failed probe leaves no trace

    std::atomic<bool> done{false};
    std::thread waiter([&] {
        cv.wait();
        done = true;
    });
    settle();
    EXPECT_FALSE(done);
    cv.signal();
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(ConditionVariable, SignalIfWaitingAndBroadcastLeaveNoTraceWithoutWaiters) {
    PLX::ConditionVariable cv;
    cv.signalIfWaiting();
    cv.broadcast();
    const auto start = Clock::now();
    EXPECT_EQ(cv.waitFor(100), PLX::eErrorCodeTimeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(ConditionVariable, TimedOutWaitWithdrawsItsRegistration) {
    PLX::ConditionVariable cv;
    EXPECT_EQ(cv.waitFor(20), PLX::eErrorCodeTimeout);
    // Were the registration left behind, this signal would go to a ghost waiter instead of staying pending.
    cv.signal();
    EXPECT_EQ(cv.waitFor(0), PLX::eErrorCodeSuccess);
}

TEST(ConditionVariable, SecondsAndMillisecondsAddUp) {
    PLX::ConditionVariable cv;
    const auto start = Clock::now();
    EXPECT_EQ(cv.waitFor(0, 150), PLX::eErrorCodeTimeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST(ConditionVariable, BroadcastReleasesEveryBlockedWait) {
    PLX::ConditionVariable cv;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            cv.wait();
            ++released;
        });
    }
    settle();
    cv.broadcast();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released, 3);
    // The counter is back at 0: a probe neither finds a pending signal nor leaves one.
    EXPECT_EQ(cv.waitFor(0), PLX::eErrorCodeTimeout);
}

TEST(ConditionVariable, ResultSlotsReachTheWaiter) {
    PLX::ConditionVariable cv;
    int marker = 0;
    std::thread worker([&] {
        cv.setIntArg1(-992);
        cv.setIntArg2(7);
        cv.setPtrArg(&marker);
        cv.signal();
    });
    cv.wait();
    EXPECT_EQ(cv.getIntArg1(), -992);
    EXPECT_EQ(cv.getIntArg2(), 7);
    EXPECT_EQ(cv.getPtrArg(), &marker);
    worker.join();
}

TEST(ConditionVariable, DestroyingWithARegisteredWaitWarns) {
    CapturedFaults faults;
    {
        PLX::ConditionVariable pending;
        pending.signal(); // pending signals are no reason to warn
    }
    EXPECT_TRUE(faults.lines().empty());

    PLX::ConditionVariable cv;
    std::thread waiter([&cv] { cv.waitFor(300); });
    // What the destructor runs, until the waiter has registered (a loaded machine may start it late); the first reset
    // after that warns and forgets the wait, which then simply times out, and later ones find nothing to warn about.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        cv.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (faults.lines().empty() && std::chrono::steady_clock::now() < limit);
    EXPECT_EQ(faults.lines(), std::vector<std::string>{"[W] ConditionVariable::mCounter(1) > 0\n"});
    EXPECT_EQ(faults.priorities(), std::vector<int>{LOG_WARNING});
    waiter.join();
}

// Many signallers and many waiters: every signal ends exactly one wait, none is lost, nobody stays blocked.
TEST(ConditionVariable, StressNoSignalIsLost) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    PLX::ConditionVariable cv;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                if (r % 3 == 0) {
                    while (cv.waitFor(1) != PLX::eErrorCodeSuccess) {
                    }
                } else {
                    cv.wait();
                }
                ++woken;
            }
        });
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                cv.signal();
                if (r % 64 == 0) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(woken, kThreads * kRounds);
    EXPECT_EQ(cv.waitFor(0), PLX::eErrorCodeTimeout);
}

} // namespace
