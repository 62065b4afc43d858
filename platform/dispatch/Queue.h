#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

// A unit of work handed to a queue. It runs once, on whatever thread the queue gives it.
using Block = std::function<void()>;

// Global queues by urgency; a worker always takes the most urgent block that waits.
enum class Priority { High, Default, Low, Background };

class Group;
class QueueImpl;

// A handle to a dispatch queue; copies name the same queue. Three kinds exist:
// - the main queue: blocks run one at a time, in order, on the thread that drains it (the Qt loop in the
//   application, runMainLoopUntil in tests; see MainLoop.h);
// - global queues: blocks run concurrently on a shared pool of threads that grows while its workers are blocked,
//   so long-running blocks (sender loops, waits) never starve later ones;
// - serial queues: blocks run one at a time, in order, on pool threads.
class Queue {
public:
    static Queue main();
    static Queue global(Priority priority = Priority::Default);
    static Queue serial(std::string label = {});

    // Queues the block and returns at once.
    void async(Block block) const;
    // As async, with the block counted in the group until it has run.
    void async(const Group& group, Block block) const;
    // Runs the block on the queue and returns when it has run. A block queued on the main queue from the main thread
    // runs at once; calling sync on the serial queue that runs the caller never returns.
    void sync(Block block) const;
    // Queues the block once the delay has passed on the monotonic clock. Blocks due on one queue are queued in
    // deadline order (equal deadlines in the order of the calls).
    void after(std::chrono::nanoseconds delay, Block block) const;

    const std::string& label() const;
    bool isMain() const;

    friend bool operator==(const Queue& a, const Queue& b) { return a.mImpl == b.mImpl; }

private:
    explicit Queue(std::shared_ptr<QueueImpl> impl) : mImpl(std::move(impl)) {}
    std::shared_ptr<QueueImpl> mImpl;
};

} // namespace platform::dispatch
