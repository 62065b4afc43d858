#include "platform/system/ShortTimeSlices.h"

#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// A thread's attributes (thread 0: the calling one), as the system calls take them: glibc wraps them only from 2.41
// on.
sched_attr attributesOf(pid_t thread) {
    sched_attr attributes{};
    if (syscall(SYS_sched_getattr, thread, &attributes, sizeof(attributes), 0) != 0) {
        return {};
    }
    return attributes;
}

} // namespace

bool ShortTimeSlices::request() {
    sched_attr attributes = attributesOf(0);
    if (attributes.size == 0 || attributes.sched_policy != SCHED_NORMAL) {
        return false;
    }
    // The nice value stays; only the slice (sched_runtime, for an ordinary task) changes.
    attributes.size = sizeof(attributes);
    attributes.sched_flags = 0;
    attributes.sched_runtime = kSliceNs;
    return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0 && current() == kSliceNs;
}

uint64_t ShortTimeSlices::current(pid_t thread) {
    return attributesOf(thread).sched_runtime;
}

} // namespace platform
