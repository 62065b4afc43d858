#pragma once

#include "platform/dispatch/Semaphore.h"

#include <atomic>
#include <cstdint>

namespace PLX {

// A counting signal with a result: one side waits for work done on another thread or queue, the other leaves a
// value in result and signals. A signal given before anybody waits lets the next wait pass at once.
class SemaphoreCond {
public:
    SemaphoreCond() = default;
    SemaphoreCond(const SemaphoreCond&) = delete;
    SemaphoreCond& operator=(const SemaphoreCond&) = delete;

    void wait() { mSemaphore.wait(); }
    // Waits at most the delay from now: 0 when signalled in time, eErrorCodeTimeout otherwise.
    int waitFor(int64_t delayNs);
    void signal() { mSemaphore.signal(); }

    int32_t result() const { return mResult.load(); }
    void setResult(int32_t value) { mResult.store(value); }

private:
    platform::dispatch::Semaphore mSemaphore{0};
    std::atomic<int32_t> mResult{0};
};

} // namespace PLX
