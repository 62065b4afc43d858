#include "source/Utils/PooledThread.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(PooledThreadTest, JoinWaitsForTheBodyAndTheBodyKnowsItsThread) {
    PLX::PooledThread thread;
    std::atomic<bool> ended{false};
    std::atomic<bool> currentInside{false};
    thread.start([&] {
        currentInside = thread.isCurrent();
        std::this_thread::sleep_for(20ms);
        ended = true;
    });
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(thread.isCurrent());
    thread.join();
    EXPECT_TRUE(ended.load());
    EXPECT_TRUE(currentInside.load());
    EXPECT_FALSE(thread.joinable());
    EXPECT_FALSE(thread.isCurrent());
}

TEST(PooledThreadTest, AThreadWhoseBodyEndedRunsTheNextStartWithAnEmptyOpenSslErrorQueue) {
    PLX::PooledThread thread;
    // Kernel thread ids, which a new thread does not take over from an ended one as it can a std::thread::id.
    pid_t first = 0;
    thread.start([&] {
        first = gettid();
        // A body that leaves an error behind, as a failed TLS call can.
        ERR_raise(ERR_LIB_SYS, 1);
    });
    thread.join();
    pid_t second = 0;
    unsigned long leftOver = 1;
    thread.start([&] {
        second = gettid();
        leftOver = ERR_peek_error();
    });
    thread.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(leftOver, 0u);
}

TEST(PooledThreadTest, BodiesStartedTogetherEachGetAThreadOfTheirOwn) {
    // Every body waits until all are running: one queued behind another would never see the count complete.
    constexpr int kBodies = 8;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::atomic<int> sawAll{0};
    std::vector<std::unique_ptr<PLX::PooledThread>> threads;
    for (int i = 0; i < kBodies; ++i) {
        threads.push_back(std::make_unique<PLX::PooledThread>());
        threads.back()->start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++running;
            changed.notify_all();
            if (changed.wait_for(lock, 10s, [&] { return running == kBodies; })) {
                ++sawAll;
            }
        });
    }
    for (auto& thread : threads) {
        thread->join();
    }
    EXPECT_EQ(sawAll.load(), kBodies);
}

TEST(PooledThreadTest, StartingAJoinableThreadIsRefused) {
    PLX::PooledThread thread;
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    thread.start([&] { std::lock_guard<std::mutex> pass(gate); });
    EXPECT_THROW(thread.start([] {}), std::logic_error);
    closed.unlock();
    thread.join();
}

TEST(PooledThreadTest, DestroyingWaitsForTheBodyExceptOnTheBodysOwnThread) {
    std::atomic<bool> ended{false};
    {
        PLX::PooledThread thread;
        thread.start([&] {
            std::this_thread::sleep_for(20ms);
            ended = true;
        });
    }
    EXPECT_TRUE(ended.load());

    // A body that destroys its own object, as an owner torn down from its own thread does: nothing waits for
    // itself, and the body goes on to its end.
    auto owned = std::make_shared<PLX::PooledThread>();
    std::promise<void> dropped;
    std::shared_future<void> droppedHere = dropped.get_future().share();
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    owned->start([&, droppedHere, keep = owned]() mutable {
        droppedHere.wait();
        keep.reset();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        changed.notify_all();
    });
    owned.reset();
    dropped.set_value();
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return finished; }));
}

} // namespace
