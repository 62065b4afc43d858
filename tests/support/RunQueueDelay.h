#pragma once

// How long the kernel kept a thread runnable but without a processor, from its scheduler statistics
// (/proc/<pid>/task/<tid>/schedstat: time on a processor, then time waiting on a run queue, in nanoseconds). The
// heartbeats leave this time out of what they blame on the program.

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

// The run-queue delay in nanoseconds of a thread of a process (0 for this process); -1 without an account.
inline int64_t runQueueDelay(pid_t process, pid_t thread) {
    const std::string folder = process > 0 ? "/proc/" + std::to_string(process) : std::string("/proc/self");
    std::ifstream stat(folder + "/task/" + std::to_string(thread) + "/schedstat");
    long long onProcessor = 0;
    long long waiting = 0;
    if (!(stat >> onProcessor >> waiting)) {
        return -1;
    }
    return waiting;
}

} // namespace testsupport
