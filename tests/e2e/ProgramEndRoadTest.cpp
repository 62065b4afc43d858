// test-labels: e2e gui slow
// The program's end while the threads of a finished session are leaving the cache of parked threads. A session's
// threads (its worker, its request timer, its connections' read loops) park when it ends and leave the cache after
// ten seconds without work, running the libraries' per-thread clean-up (OpenSSL's) on their way out; the program
// must join them before the libraries' own clean-up at exit. The road logs in, disconnects with the panel's button,
// and presses ctrl+q as soon as the program's first thread after that has left: the program ends with status 0, and
// in a ThreadSanitizer build its report file (which the road's fixture reads) stays empty.

#include "tests/e2e/ProgramRoadSteps.h"
#include "tests/support/ProgramRoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::hangBound;
using testsupport::ProgramRoad;
using namespace programroad;

constexpr const char* kName = "Quay Room";
constexpr const char* kCode = "5813";
// The panel's disconnect button, at the right end of its name row.
constexpr int kDisconnectX = 374;
constexpr int kDisconnectY = 78;
// How long a parked thread waits for work before it leaves the cache.
constexpr auto kParkedLifetime = 10s;

// How many threads the process has now; 0 once it is gone.
size_t threadsOf(pid_t pid) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && task != end; task.increment(error)) {
        ++count;
    }
    return count;
}

TEST(ProgramEndRoadTest, QuittingWhileASessionsThreadsLeaveTheCacheEndsCleanly) {
    ProgramRoad road("ending");
    ASSERT_TRUE(road.ready()) << road.error();
    ASSERT_TRUE(road.startReceiver({"--code", kCode, "--name", kName})) << road.receiver().output();
    ASSERT_TRUE(road.announce(kName));
    ASSERT_TRUE(road.startProgram()) << road.programOutput();
    const std::string client = logIn(road, kName, kCode);
    ASSERT_FALSE(client.empty());

    // The session ends and its threads park: ten seconds later they leave the cache.
    road.click(kDisconnectX, kDisconnectY);
    ASSERT_TRUE(road.receiver().waitEvent("client-removed " + client, hangBound(30s)))
        << testing::PrintToString(road.receiver().events());
    const auto parked = std::chrono::steady_clock::now();
    const size_t before = threadsOf(road.programPid());
    ASSERT_GT(before, 0u);
    // The first of them leaving is a thread fewer; the quit goes at once, while the others are leaving.
    std::this_thread::sleep_until(parked + kParkedLifetime - 1s);
    const auto deadline = parked + kParkedLifetime + hangBound(10s);
    size_t now = threadsOf(road.programPid());
    while (now >= before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        now = threadsOf(road.programPid());
    }
    EXPECT_LT(now, before) << "no thread left the cache";
    EXPECT_EQ(road.quit(), 0) << road.programOutput();
}

} // namespace
