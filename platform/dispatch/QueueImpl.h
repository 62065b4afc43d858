#pragma once

#include "platform/dispatch/Queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Internal to platform/dispatch: the kinds of queue behind a Queue handle.
namespace platform::dispatch {

class QueueImpl {
public:
    explicit QueueImpl(std::string label) : mLabel(std::move(label)) {}
    QueueImpl(const QueueImpl&) = delete;
    QueueImpl& operator=(const QueueImpl&) = delete;
    virtual ~QueueImpl() = default;

    virtual void submit(Block block) = 0;
    // true when a sync block would wait for the calling thread itself and must therefore run in place.
    virtual bool runsOnCallingThread() const { return false; }
    const std::string& label() const { return mLabel; }

private:
    const std::string mLabel;
};

// The main queue: a list of blocks that the main thread's owner drains.
class MainQueueImpl final : public QueueImpl {
public:
    static MainQueueImpl& instance();

    void submit(Block block) override;
    bool runsOnCallingThread() const override { return isMainThread(); }

    void setWaker(std::function<void()> waker);
    int drain();
    bool isMainThread() const { return mMainThread.load() == std::this_thread::get_id(); }
    // Waits until a block is queued or the time point has come.
    void waitForBlocks(std::chrono::steady_clock::time_point until);

private:
    MainQueueImpl() : QueueImpl("main") {}

    std::mutex mMutex;
    std::condition_variable mArrived;
    std::deque<Block> mBlocks;
    std::function<void()> mWaker;
    std::atomic<std::thread::id> mMainThread{};
};

} // namespace platform::dispatch
