#pragma once

#include <chrono>
#include <memory>

namespace platform::dispatch {

// A counting semaphore. A signal given while nobody waits is remembered and lets the next wait pass at once.
// It has no owner: any thread may signal what another waits for. Copies name the same semaphore.
class Semaphore {
public:
    explicit Semaphore(long initialValue = 0);

    void wait() const;
    // true when a signal was taken before the time passed; a zero time-out only tries.
    bool waitFor(std::chrono::nanoseconds timeout) const;
    void signal() const;

private:
    struct State;
    std::shared_ptr<State> mState;
};

} // namespace platform::dispatch
