#pragma once

#include <chrono>

namespace platform::dispatch {

// The process's end, once everything that queues work has stopped and before the libraries clean up as the process
// exits: the delayed work's timer ends, the global and serial queues' threads run what still waits and end, and all
// of them are joined. False when a thread has not ended within the time (a block still running, or one waiting for
// the main queue, which nothing drains any more); such threads are left running.
bool endThreads(std::chrono::milliseconds within);

} // namespace platform::dispatch
