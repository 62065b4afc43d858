#pragma once

#include "source/Utils/Clock.h"
#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/ExactTransfer.h"

#include <cstdint>

namespace PLX {

// Waits for a signal for up to budgetMs of the uptime clock, in slices, so that tests which move the clock see the
// budget run out. True when signalled in time.
inline bool waitForSignal(ConditionVariable& condition, uint32_t budgetMs) {
    const uint32_t start = uptimeMs();
    for (;;) {
        const int slice = budgetSliceLeft(start, budgetMs);
        if (slice == 0) {
            return false;
        }
        if (condition.waitFor(static_cast<uint32_t>(slice)) == eErrorCodeSuccess) {
            return true;
        }
    }
}

} // namespace PLX
