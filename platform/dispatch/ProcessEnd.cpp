#include "platform/dispatch/ProcessEnd.h"

#include "platform/dispatch/DelayedWork.h"
#include "platform/dispatch/WorkerPool.h"

namespace platform::dispatch {

bool endThreads(std::chrono::milliseconds within) {
    // The timer first, so that nothing due later is queued behind the workers' last blocks.
    DelayedWork::instance().end();
    return WorkerPool::instance().end(within);
}

} // namespace platform::dispatch
