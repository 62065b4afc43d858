#include "platform/dispatch/Group.h"

#include "platform/dispatch/WorkerPool.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::dispatch {

struct Group::State {
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    std::vector<std::pair<Queue, Block>> notifications;
};

Group::Group() : mState(std::make_shared<State>()) {}

void Group::enter() const {
    std::lock_guard<std::mutex> lock(mState->mutex);
    ++mState->count;
}

void Group::leave() const {
    // A waiter may destroy its handle as soon as the group is empty: this call keeps the state alive to its end.
    const std::shared_ptr<State> state = mState;
    std::vector<std::pair<Queue, Block>> notifications;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (--state->count != 0) {
            return;
        }
        notifications.swap(state->notifications);
        state->empty.notify_all();
    }
    for (auto& [queue, block] : notifications) {
        queue.async(std::move(block));
    }
}

void Group::wait() const {
    BlockingScope blocking;
    std::unique_lock<std::mutex> lock(mState->mutex);
    mState->empty.wait(lock, [this] { return mState->count == 0; });
}

bool Group::waitFor(std::chrono::nanoseconds timeout) const {
    BlockingScope blocking;
    std::unique_lock<std::mutex> lock(mState->mutex);
    return mState->empty.wait_for(lock, timeout, [this] { return mState->count == 0; });
}

void Group::notify(const Queue& queue, Block block) const {
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        if (mState->count != 0) {
            mState->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

} // namespace platform::dispatch
