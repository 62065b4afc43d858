#include "platform/dispatch/Group.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::dispatch::Group;
using platform::dispatch::Queue;
using platform::dispatch::Semaphore;

// Generous bound for things that must happen "eventually"; never a measure of speed.
constexpr auto kEventually = 30s;

// A gate that blocked blocks wait behind, built on plain std primitives so that the pool cannot see the wait.
class PlainGate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mMutex);
        mOpened.wait(lock, [this] { return mOpen; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpen = true;
        }
        mOpened.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mOpened;
    bool mOpen = false;
};

enum class BlockedIn { DispatchSemaphore, SomethingElse };

class GlobalQueueStarvation : public ::testing::TestWithParam<BlockedIn> {};

// Sixty-four blocks that block until a sixty-fifth has run: the pool must grow past its workers, whether they block
// on a dispatch primitive (seen at once) or on something the pool cannot see (found by the watchdog).
TEST_P(GlobalQueueStarvation, BlockedBlocksDoNotStarveALaterOne) {
    constexpr int kBlocked = 64;
    auto gate = std::make_shared<PlainGate>();
    Semaphore release;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    Group group;
    const Queue queue = Queue::global();
    for (int i = 0; i < kBlocked; ++i) {
        queue.async(group, [&, gate, release] {
            ++started;
            if (GetParam() == BlockedIn::DispatchSemaphore) {
                release.wait();
            } else {
                gate->wait();
            }
            ++finished;
        });
    }
    queue.async(group, [&, gate, release] {
        for (int i = 0; i < kBlocked; ++i) {
            release.signal();
        }
        gate->open();
    });
    ASSERT_TRUE(group.waitFor(kEventually));
    EXPECT_EQ(started.load(), kBlocked);
    EXPECT_EQ(finished.load(), kBlocked);
}

// The watchdog's case first: threads added for one case stay idle a while and would serve the next one at once.
INSTANTIATE_TEST_SUITE_P(Dispatch, GlobalQueueStarvation,
                         ::testing::Values(BlockedIn::SomethingElse, BlockedIn::DispatchSemaphore));

TEST(Dispatch, MainQueueRunsOnTheThreadThatDrainsIt) {
    std::vector<int> order;
    std::atomic<bool> ranOnMain{true};
    const auto testThread = std::this_thread::get_id();
    std::atomic<int> wakes{0};
    platform::dispatch::setMainQueueWaker([&] { ++wakes; });
    // Queued from a pool thread, as a worker's handler moves its view work to the main queue.
    Queue::global().async([&] {
        for (int i = 0; i < 5; ++i) {
            Queue::main().async([&, i] {
                order.push_back(i);
                if (std::this_thread::get_id() != testThread || !platform::dispatch::isMainThread()) {
                    ranOnMain = false;
                }
            });
        }
    });
    // The waker runs on the posting thread just after each block is queued, so it may trail the blocks.
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return order.size() == 5 && wakes == 5; }, kEventually));
    platform::dispatch::setMainQueueWaker({});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(wakes.load(), 5);
    EXPECT_EQ(platform::dispatch::drainMainQueue(), 0);
}

TEST(Dispatch, SyncOnTheMainQueueFromTheMainThreadRunsInPlace) {
    platform::dispatch::drainMainQueue(); // makes this thread the main thread
    bool ran = false;
    Queue::main().sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Dispatch, SyncWaitsForTheBlock) {
    const Queue queue = Queue::serial("sync");
    std::thread::id ranOn;
    queue.sync([&] {
        std::this_thread::sleep_for(20ms);
        ranOn = std::this_thread::get_id();
    });
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(Dispatch, DelayedWorkRunsInDeadlineOrder) {
    struct Case {
        int id;
        std::chrono::milliseconds delay;
    };
    // Queued out of order; 3 and 4 share a deadline and keep the order of their calls; a delay below zero counts
    // as none.
    const std::vector<Case> cases = {{5, 400ms}, {2, 100ms}, {0, -50ms}, {3, 200ms}, {1, 0ms}, {4, 200ms}};
    for (const Queue& queue : {Queue::main(), Queue::serial("after")}) {
        SCOPED_TRACE(queue.label());
        std::mutex mutex;
        std::vector<int> order;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::chrono::steady_clock::duration> ranAfter(cases.size());
        for (const auto& c : cases) {
            queue.after(c.delay, [&, c] {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(c.id);
                ranAfter[c.id] = std::chrono::steady_clock::now() - start;
            });
        }
        const bool done = platform::dispatch::runMainLoopUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return order.size() == cases.size();
            },
            kEventually);
        ASSERT_TRUE(done);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        for (const auto& c : cases) {
            EXPECT_GE(ranAfter[c.id], std::max(c.delay, 0ms)) << c.id;
        }
    }
}

TEST(Dispatch, SerialQueueRunsOneBlockAtATimeInOrder) {
    const Queue queue = Queue::serial("one-at-a-time");
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    Group group;
    for (int i = 0; i < 200; ++i) {
        queue.async(group, [&, i] {
            if (++running != 1) {
                overlapped = true;
            }
            order.push_back(i);
            --running;
        });
    }
    ASSERT_TRUE(group.waitFor(kEventually));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(Dispatch, GroupWaitsForEveryEnteredPieceAndThenNotifies) {
    Group group;
    Semaphore release;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        Queue::global(platform::dispatch::Priority::High).async(group, [&, release] {
            release.wait();
            ++done;
        });
    }
    group.enter(); // work that is not a block: a capture loop, say
    EXPECT_FALSE(group.waitFor(20ms));

    Semaphore notified;
    std::atomic<int> doneWhenNotified{-1};
    group.notify(Queue::global(), [&, notified] {
        doneWhenNotified = done.load();
        notified.signal();
    });
    for (int i = 0; i < 3; ++i) {
        release.signal();
    }
    EXPECT_FALSE(notified.waitFor(50ms)); // the manual entry is still in
    group.leave();
    ASSERT_TRUE(notified.waitFor(kEventually));
    EXPECT_EQ(doneWhenNotified.load(), 3);
    group.wait();

    // An empty group notifies at once and does not block a wait.
    group.notify(Queue::global(), [notified] { notified.signal(); });
    EXPECT_TRUE(notified.waitFor(kEventually));
}

TEST(Dispatch, SemaphoreCountsSignalsAcrossThreads) {
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.waitFor(0ns));
    EXPECT_FALSE(semaphore.waitFor(20ms));
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.waitFor(0ns));
    EXPECT_TRUE(semaphore.waitFor(0ns));
    EXPECT_FALSE(semaphore.waitFor(0ns));

    Semaphore initial(1); // a lock: one holder at a time
    EXPECT_TRUE(initial.waitFor(0ns));
    EXPECT_FALSE(initial.waitFor(0ns));

    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        semaphore.wait();
        passed = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(passed);
    semaphore.signal();
    waiter.join();
    EXPECT_TRUE(passed);
}

} // namespace
