// The dispatch queues at the process's end (platform::dispatch::endThreads): the workers run the blocks still
// waiting and end, the delayed work's timer ends without queuing what is not due, and every thread is joined; a
// block that does not return within the time is reported. Each case runs in a process of its own (a death test's),
// since the end is the process's and for good.
#include "platform/dispatch/ProcessEnd.h"
#include "platform/dispatch/Queue.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::dispatch::Queue;

size_t threads() {
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
    return count;
}

class DispatchEndTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DispatchEndTest, WaitingBlocksRunAndEveryThreadIsJoined) {
    EXPECT_EXIT(
        {
            // ThreadSanitizer starts a thread of its own with the process's first thread: it is there before.
            std::thread([] {}).join();
            const size_t before = threads();
            std::atomic<int> ran{0};
            std::atomic<bool> late{false};
            // Far more blocks than workers, each a little slow, and a serial queue's: they still wait at the end.
            for (int i = 0; i < 64; ++i) {
                Queue::global().async([&ran] {
                    std::this_thread::sleep_for(5ms);
                    ++ran;
                });
            }
            const Queue serial = Queue::serial("ending");
            for (int i = 0; i < 8; ++i) {
                serial.async([&ran] { ++ran; });
            }
            Queue::global().after(1h, [&late] { late = true; });
            const bool all = platform::dispatch::endThreads(10s);
            const size_t after = threads();
            std::fprintf(stderr, "ended %d, %d blocks ran, late %d, threads %zu before and %zu after\n", all,
                         ran.load(), late.load(), before, after);
            std::exit(all && ran == 72 && !late && after == before ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DispatchEndTest, ABlockThatDoesNotReturnInTimeIsReported) {
    EXPECT_EXIT(
        {
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            Queue::global().async([released] { released.wait(); });
            const bool all = platform::dispatch::endThreads(100ms);
            release.set_value();
            // Once it has returned, its thread ends and is joined.
            const bool later = platform::dispatch::endThreads(10s);
            std::exit(!all && later ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
