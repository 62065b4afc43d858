#include "platform/dispatch/Queue.h"

#include "platform/dispatch/DelayedWork.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/QueueImpl.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/WorkerPool.h"

#include <array>

namespace platform::dispatch {

namespace {

class GlobalQueueImpl final : public QueueImpl {
public:
    GlobalQueueImpl(Priority priority, std::string label) : QueueImpl(std::move(label)), mPriority(priority) {}
    void submit(Block block) override { WorkerPool::instance().submit(mPriority, std::move(block)); }

private:
    const Priority mPriority;
};

// Runs its blocks one at a time: at most one drain of it is ever queued on the pool.
class SerialQueueImpl final : public QueueImpl, public std::enable_shared_from_this<SerialQueueImpl> {
public:
    using QueueImpl::QueueImpl;

    void submit(Block block) override {
        bool schedule = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mBlocks.push_back(std::move(block));
            schedule = !mScheduled;
            mScheduled = true;
        }
        if (schedule) {
            // The drain holds the queue alive until its last block has run, even when every handle is gone.
            WorkerPool::instance().submit(Priority::Default, [self = shared_from_this()] { self->drain(); });
        }
    }

private:
    void drain() {
        for (;;) {
            Block block;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (mBlocks.empty()) {
                    mScheduled = false;
                    return;
                }
                block = std::move(mBlocks.front());
                mBlocks.pop_front();
            }
            block();
        }
    }

    std::mutex mMutex;
    std::deque<Block> mBlocks;
    bool mScheduled = false;
};

} // namespace

MainQueueImpl& MainQueueImpl::instance() {
    // Never destroyed: blocks may be queued on it while the process ends.
    static MainQueueImpl* queue = new MainQueueImpl();
    return *queue;
}

void MainQueueImpl::submit(Block block) {
    std::function<void()> waker;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mBlocks.push_back(std::move(block));
        waker = mWaker;
    }
    mArrived.notify_all();
    if (waker) {
        waker();
    }
}

void MainQueueImpl::setWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mMutex);
    mWaker = std::move(waker);
}

int MainQueueImpl::drain() {
    mMainThread.store(std::this_thread::get_id());
    std::deque<Block> blocks;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        blocks.swap(mBlocks);
    }
    for (auto& block : blocks) {
        block();
        block = nullptr;
    }
    return static_cast<int>(blocks.size());
}

void MainQueueImpl::waitForBlocks(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mMutex);
    mArrived.wait_until(lock, until, [this] { return !mBlocks.empty(); });
}

Queue Queue::main() {
    // An aliasing handle: the main queue is never destroyed, so the handle owns nothing.
    return Queue(std::shared_ptr<QueueImpl>(std::shared_ptr<QueueImpl>(), &MainQueueImpl::instance()));
}

Queue Queue::global(Priority priority) {
    static const std::array<Queue, 4> queues = {
        Queue(std::make_shared<GlobalQueueImpl>(Priority::High, "global.high")),
        Queue(std::make_shared<GlobalQueueImpl>(Priority::Default, "global.default")),
        Queue(std::make_shared<GlobalQueueImpl>(Priority::Low, "global.low")),
        Queue(std::make_shared<GlobalQueueImpl>(Priority::Background, "global.background")),
    };
    return queues[static_cast<size_t>(priority)];
}

Queue Queue::serial(std::string label) {
    return Queue(std::make_shared<SerialQueueImpl>(std::move(label)));
}

void Queue::async(Block block) const {
    mImpl->submit(std::move(block));
}

void Queue::async(const Group& group, Block block) const {
    group.enter();
    mImpl->submit([group, block = std::move(block)] {
        block();
        group.leave();
    });
}

void Queue::sync(Block block) const {
    if (mImpl->runsOnCallingThread()) {
        block();
        return;
    }
    Semaphore done;
    mImpl->submit([&block, done] {
        block();
        done.signal();
    });
    done.wait();
}

void Queue::after(std::chrono::nanoseconds delay, Block block) const {
    const auto deadline = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds(0));
    DelayedWork::instance().schedule(deadline, *this, std::move(block));
}

const std::string& Queue::label() const {
    return mImpl->label();
}

bool Queue::isMain() const {
    return mImpl.get() == &MainQueueImpl::instance();
}

} // namespace platform::dispatch
