#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform {

// The kernel's scheduler (EEVDF, Linux 6.12 and later) lets a task ask for a time slice shorter than the default of a
// few milliseconds. A task with a shorter slice that wakes up takes the processor from one with a longer slice at
// once, instead of when that one's slice runs out. The sending program's threads each hand a picture on to the next
// (capture, the encoder's slice threads, the sender, the socket) and then sleep: on processors busy with other work,
// each hand-off would otherwise wait for a busy task's slice to end.
class ShortTimeSlices {
public:
    static constexpr uint64_t kSliceNs = 500'000;

    // Asks for kSliceNs for the calling thread; the threads it starts from now on inherit it. False when the kernel
    // refuses (older kernels take no slice for ordinary tasks): the scheduling stays as it was.
    static bool request();
    // A thread's slice as the kernel reports it, in nanoseconds (thread 0: the calling one); 0 when it reports none.
    static uint64_t current(pid_t thread = 0);
};

} // namespace platform
