#pragma once

#include <chrono>
#include <functional>

namespace platform::dispatch {

// The main queue has no thread of its own: the owner of the main thread drains it. In the application the Qt
// binding installs a waker that asks the Qt loop to call drainMainQueue; tests call runMainLoopUntil.

// Called, on the posting thread, every time a block reaches the main queue. Empty removes the waker; a waker that
// is being replaced may still be running, or about to run, for a block posted just before.
void setMainQueueWaker(std::function<void()> waker);

// Runs the blocks queued on the main queue at the moment of the call, in order, on the calling thread, which
// becomes the main thread. Blocks queued meanwhile wait for the next drain. Returns how many ran.
int drainMainQueue();

// true on the thread that last drained the main queue.
bool isMainThread();

// A run loop for tests and tools: drains the main queue as blocks arrive until done() is true (checked after every
// drain and at least every 10 ms) or the limit has passed. Returns done()'s last answer.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Drains the main queue as blocks arrive, for the whole duration.
void runMainLoopFor(std::chrono::milliseconds duration);

} // namespace platform::dispatch
