#include "platform/dispatch/MainLoop.h"

#include "platform/dispatch/QueueImpl.h"

#include <algorithm>

namespace platform::dispatch {

namespace {

// How often a run loop asks done() while no block arrives: conditions may change on other threads.
constexpr auto kRunLoopPoll = std::chrono::milliseconds(10);

} // namespace

void setMainQueueWaker(std::function<void()> waker) {
    MainQueueImpl::instance().setWaker(std::move(waker));
}

int drainMainQueue() {
    return MainQueueImpl::instance().drain();
}

bool isMainThread() {
    return MainQueueImpl::instance().isMainThread();
}

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto& queue = MainQueueImpl::instance();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        queue.drain();
        if (done()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        queue.waitForBlocks(std::min(deadline, now + kRunLoopPoll));
    }
}

void runMainLoopFor(std::chrono::milliseconds duration) {
    // Nothing to ask between blocks, so the loop sleeps until a block arrives or the time is up.
    auto& queue = MainQueueImpl::instance();
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        queue.drain();
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        queue.waitForBlocks(deadline);
    }
}

} // namespace platform::dispatch
