#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace PLX {

// A thread for one body of work, taken from a process-wide cache of idle threads. Starting one hands the body to
// a parked thread when there is one and makes a new thread only when none is parked; when the body returns, its
// thread parks for the next start and ends after a spell with no work. The connections' read loops and
// handshakes start and end with every connection, and making a thread (its stack mapped, later unmapped) costs
// far more than waking a parked one, which stood on the way of every connect.
//
// Used like std::thread: start, then join exactly once from another thread. A body that finds its own thread
// object (isCurrent) must not join it. Destroying a joinable object joins it, unless on the body's own thread,
// where the body's end is no longer awaited.
class PooledThread {
public:
    PooledThread() = default;
    ~PooledThread();
    PooledThread(const PooledThread&) = delete;
    PooledThread& operator=(const PooledThread&) = delete;

    // Hands the body to a thread. Throws std::system_error when no thread can be made, as std::thread does;
    // joinable is then still false. Throws std::logic_error when already joinable.
    void start(std::function<void()> body);
    bool joinable() const { return mRun != nullptr; }
    // Waits for the body to return; the object is then no longer joinable.
    void join();
    // True on the thread running this object's body, until it is joined.
    bool isCurrent() const;

    struct Run;

private:
    std::shared_ptr<Run> mRun;
};

} // namespace PLX
