// test-labels: unit
// The short time slice the program asks for: granted by the kernel, inherited by the threads started after it, and
// nothing else about the scheduling changed.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/system/ShortTimeSlices.h"

namespace {

int niceOfThisThread() {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST(ShortTimeSlicesTest, TheThreadsStartedAfterTheRequestRunWithTheShortSliceAndTheirNiceValue) {
    // On a thread of its own, so that the test program's other tests keep the default.
    std::thread([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 3), 0);
        const uint64_t before = platform::ShortTimeSlices::current();
        if (!platform::ShortTimeSlices::request()) {
            GTEST_SKIP() << "the kernel takes no time slice for an ordinary task";
        }
        EXPECT_NE(before, platform::ShortTimeSlices::kSliceNs);
        EXPECT_EQ(platform::ShortTimeSlices::current(), platform::ShortTimeSlices::kSliceNs);
        EXPECT_EQ(niceOfThisThread(), 3);
        uint64_t inherited = 0;
        int inheritedNice = 0;
        std::thread([&] {
            inherited = platform::ShortTimeSlices::current();
            inheritedNice = niceOfThisThread();
        }).join();
        EXPECT_EQ(inherited, platform::ShortTimeSlices::kSliceNs);
        EXPECT_EQ(inheritedNice, 3);
    }).join();
    EXPECT_NE(platform::ShortTimeSlices::current(), platform::ShortTimeSlices::kSliceNs);
}

} // namespace
