#pragma once

#include "platform/dispatch/Queue.h"

#include <chrono>
#include <memory>

namespace platform::dispatch {

// Counts work in progress so that one side can wait for all of it. Copies name the same group.
// Every enter is paired with one leave; a leave without an enter is a usage error.
class Group {
public:
    Group();

    void enter() const;
    void leave() const;
    // Blocks until every entered piece of work has left.
    void wait() const;
    // false when the time passed first.
    bool waitFor(std::chrono::nanoseconds timeout) const;
    // Queues the block on the queue once the group is empty (at once when it is empty now).
    void notify(const Queue& queue, Block block) const;

private:
    struct State;
    std::shared_ptr<State> mState;
};

} // namespace platform::dispatch
