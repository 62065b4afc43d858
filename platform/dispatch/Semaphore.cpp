#include "platform/dispatch/Semaphore.h"

#include "platform/dispatch/WorkerPool.h"

#include <condition_variable>
#include <mutex>

namespace platform::dispatch {

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable available;
    long value = 0;
};

Semaphore::Semaphore(long initialValue) : mState(std::make_shared<State>()) {
    mState->value = initialValue;
}

void Semaphore::wait() const {
    std::unique_lock<std::mutex> lock(mState->mutex);
    if (mState->value > 0) {
        --mState->value;
        return;
    }
    lock.unlock();
    // Counted as blocked only when it really waits; the pool may add a thread meanwhile.
    BlockingScope blocking;
    lock.lock();
    mState->available.wait(lock, [this] { return mState->value > 0; });
    --mState->value;
}

bool Semaphore::waitFor(std::chrono::nanoseconds timeout) const {
    std::unique_lock<std::mutex> lock(mState->mutex);
    if (mState->value > 0) {
        --mState->value;
        return true;
    }
    if (timeout <= std::chrono::nanoseconds(0)) {
        return false;
    }
    lock.unlock();
    BlockingScope blocking;
    lock.lock();
    if (!mState->available.wait_for(lock, timeout, [this] { return mState->value > 0; })) {
        return false;
    }
    --mState->value;
    return true;
}

void Semaphore::signal() const {
    // A waiter may destroy its handle, and with it the last other hold on the state, as soon as it has passed:
    // this call keeps the state alive to its end.
    const std::shared_ptr<State> state = mState;
    std::lock_guard<std::mutex> lock(state->mutex);
    ++state->value;
    state->available.notify_one();
}

} // namespace platform::dispatch
