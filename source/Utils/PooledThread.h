#pragma once

#include <chrono>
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
//
// The cached threads belong to the process, and its end waits for them (endAll) before the libraries clean up: a
// thread that leaves the cache still runs the libraries' per-thread clean-up (OpenSSL's among them) on its way out.
// A program calls endAll once its owners have stopped; the process's exit does it otherwise, ahead of OpenSSL's own
// clean-up.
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

    // The process's end, once every owner has joined its threads: the parked threads end, a thread still running a
    // body ends when the body returns, and every thread the cache made is joined, those that left it earlier too.
    // False when a body has not returned within the time; its thread is left running. A start after this still
    // runs its body, on a thread that ends with it.
    static bool endAll(std::chrono::milliseconds within);

    struct Run;

private:
    std::shared_ptr<Run> mRun;
};

} // namespace PLX
