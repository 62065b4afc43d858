// The cache of parked threads at the process's end (PooledThread::endAll): every thread it made is joined, whether
// parked, finishing a body or one that left the cache earlier, so none is still on its way out when the libraries
// clean up; a body that does not return within the time is reported and left. Each case runs in a process of its
// own (a death test's), since the end is the process's and for good.
#include "source/Utils/PooledThread.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The threads of this process now.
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

class PooledThreadEndTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PooledThreadEndTest, EveryThreadOfTheCacheIsJoinedParkedFinishingOrGoneBefore) {
    EXPECT_EXIT(
        {
            // ThreadSanitizer starts a thread of its own with the process's first thread: it is there before.
            std::thread([] {}).join();
            const size_t before = threads();
            // More bodies ending together than the cache parks: the rest leave it at once.
            constexpr int kBodies = 70;
            std::promise<void> go;
            std::shared_future<void> started = go.get_future().share();
            std::vector<std::unique_ptr<PLX::PooledThread>> ended;
            for (int i = 0; i < kBodies; ++i) {
                ended.push_back(std::make_unique<PLX::PooledThread>());
                ended.back()->start([started] { started.wait(); });
            }
            go.set_value();
            for (auto& thread : ended) {
                thread->join();
            }
            // One still finishing its body when the end comes.
            PLX::PooledThread finishing;
            finishing.start([] { std::this_thread::sleep_for(200ms); });
            const bool all = PLX::PooledThread::endAll(10s);
            const size_t after = threads();
            finishing.join();
            // A start after the end still runs its body, on a thread that ends with it.
            bool ran = false;
            PLX::PooledThread late;
            late.start([&ran] { ran = true; });
            late.join();
            std::fprintf(stderr, "ended %d, threads %zu before and %zu after, late body ran %d\n", all, before, after,
                         ran);
            std::exit(all && after == before && ran ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PooledThreadEndTest, ABodyThatDoesNotReturnInTimeIsReportedAndLeft) {
    EXPECT_EXIT(
        {
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            PLX::PooledThread stuck;
            stuck.start([released] { released.wait(); });
            const bool all = PLX::PooledThread::endAll(100ms);
            release.set_value();
            stuck.join();
            std::exit(all ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
