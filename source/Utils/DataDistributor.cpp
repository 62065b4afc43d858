#include "source/Utils/DataDistributor.h"

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

namespace PLX {

struct DataDistributorContext {
    std::thread thread;
    std::atomic<bool> running{false};
    std::deque<DataBlock*> dataQueue; // guarded by mutex
    std::mutex mutex;
    // Counts: signalled once per queued block and once per flush or stop, so each wakes the thread once.
    ConditionVariable condition;
    bool flush = false; // guarded by mutex
    DataDistributor::Listener* listener = nullptr;
};

DataDistributor::DataDistributor() = default;

DataDistributor::~DataDistributor() {
    close();
}

uint32_t DataDistributor::granularity() const {
    const int32_t index = mConfig.granularityIndex;
    return index >= 0 && index <= kMaxGranularityIndex ? static_cast<uint32_t>(kGranularityBase) << index
                                                       : static_cast<uint32_t>(kDefaultGranularity);
}

void DataDistributor::dumpFreeQueue() {
    std::lock_guard<std::mutex> lock(mFreeQueueMutex);
    logger().log(Logger::kLevelInfo, "DataDistributor %p: FREE QUEUE SIZE: %d", static_cast<void*>(this),
                 static_cast<int>(mFreeQueue.size()));
    for (DataBlock* block : mFreeQueue) {
        std::lock_guard<std::mutex> blockLock(block->mutex);
        logger().log(Logger::kLevelInfo, "IDX=%d, CAP=%d, RF=%d", block->index, static_cast<int>(block->capacity),
                     block->referenceCount);
    }
}

void DataDistributor::dumpContexts() {
    std::lock_guard<std::mutex> lock(mContextsMutex);
    logger().log(Logger::kLevelInfo, "DataDistributor %p: CTX SIZE: %d", static_cast<void*>(this),
                 static_cast<int>(mContexts.size()));
    for (const auto& context : mContexts) {
        std::lock_guard<std::mutex> contextLock(context->mutex);
        logger().log(Logger::kLevelInfo, "DataDistributor %p: CTX %p DATA QUEUE: %d", static_cast<void*>(this),
                     static_cast<void*>(context.get()), static_cast<int>(context->dataQueue.size()));
        for (DataBlock* block : context->dataQueue) {
            logger().log(Logger::kLevelInfo, "DataDistributor %p: CTX %p DATA QUEUE: IDX=%d, CAP=%d, SIZE=%d, RF=%d",
                         static_cast<void*>(this), static_cast<void*>(context.get()), block->index,
                         static_cast<int>(block->capacity), static_cast<int>(block->size), block->referenceCount);
        }
    }
}

int DataDistributor::open(const DataDistributorConfig* config) {
    if (config == nullptr || config->poolFactor <= 0 || config->queueCapacity <= 0 || config->reservedSize <= 0 ||
        config->maxBlockSize <= 0) {
        return eErrorCodeInvalid;
    }
    const int64_t poolSize = static_cast<int64_t>(config->poolFactor) * config->queueCapacity;
    if (poolSize > std::numeric_limits<int32_t>::max()) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mFreeQueueMutex);
    if (!mPool.empty()) {
        return eErrorCodeBusy;
    }
    mConfig = *config;
    mConfig.poolSize = static_cast<int32_t>(poolSize);
    mClosed = false;
    for (int32_t index = 0; index < mConfig.poolSize; ++index) {
        auto block = std::make_unique<DataBlock>();
        block->index = index;
        mFreeQueue.push_back(block.get());
        mPool.push_back(std::move(block));
    }
    return eErrorCodeSuccess;
}

void DataDistributor::close() {
    {
        // First of all: blocks that the contexts give back below must not reach a waiting producer, since every
        // block is freed at the end.
        std::lock_guard<std::mutex> lock(mFreeQueueMutex);
        mClosed = true;
        mCondition.notify_all();
    }
    std::deque<std::unique_ptr<DataDistributorContext>> contexts;
    {
        std::lock_guard<std::mutex> lock(mContextsMutex);
        for (auto& context : mContexts) {
            context->running = false;
            context->condition.signal();
        }
        contexts.swap(mContexts);
    }
    for (auto& context : contexts) {
        stopContext(std::move(context));
    }
    std::lock_guard<std::mutex> lock(mFreeQueueMutex);
    mFreeQueue.clear();
    mPool.clear();
}

int DataDistributor::addContext(Listener* listener) {
    std::lock_guard<std::mutex> lock(mContextsMutex);
    for (const auto& context : mContexts) {
        if (context->listener == listener) {
            return eErrorCodeNotExist;
        }
    }
    auto context = std::make_unique<DataDistributorContext>();
    context->listener = listener;
    context->running = true;
    try {
        context->thread = std::thread(&DataDistributor::runContext, this, context.get());
    } catch (const std::system_error&) {
        return eErrorCodeNoMem;
    }
    mContexts.push_back(std::move(context));
    return eErrorCodeSuccess;
}

void DataDistributor::removeContext(Listener* listener) {
    std::unique_ptr<DataDistributorContext> removed;
    {
        std::lock_guard<std::mutex> lock(mContextsMutex);
        const auto it = std::find_if(mContexts.begin(), mContexts.end(),
                                     [&](const auto& context) { return context->listener == listener; });
        if (it == mContexts.end()) {
            return;
        }
        removed = std::move(*it);
        mContexts.erase(it);
    }
    removed->running = false;
    removed->condition.signal();
    stopContext(std::move(removed));
}

void DataDistributor::stopContext(std::unique_ptr<DataDistributorContext> context) {
    if (context->thread.joinable()) {
        context->thread.join();
    }
    // A block shared with other contexts goes back to the pool once the last of them is done.
    for (DataBlock* block : context->dataQueue) {
        releaseBlock(block);
    }
}

DataBlock* DataDistributor::getFreeBlock(int32_t size, int32_t timeoutMs) {
    DataBlock* block = nullptr;
    {
        std::unique_lock<std::mutex> lock(mFreeQueueMutex);
        if (size <= 0 || size > mConfig.maxBlockSize) {
            return nullptr;
        }
        const auto ready = [this] { return mClosed || !mFreeQueue.empty(); };
        if (timeoutMs < 0) {
            mCondition.wait(lock, ready);
        } else if (timeoutMs > 0) {
            // Until the deadline, also when another producer takes the block that woke this one.
            mCondition.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), ready);
        }
        if (mClosed || mFreeQueue.empty()) {
            return nullptr;
        }
        auto it = std::find_if(mFreeQueue.begin(), mFreeQueue.end(), [size](const DataBlock* candidate) {
            return candidate->capacity >= static_cast<uint32_t>(size);
        });
        if (it == mFreeQueue.end()) {
            it = mFreeQueue.begin();
        }
        block = *it;
        mFreeQueue.erase(it);
    }
    if (block->capacity < static_cast<uint32_t>(size)) {
        const uint64_t step = granularity();
        const uint64_t capacity = (static_cast<uint64_t>(size) + step - 1) / step * step;
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
        if (!data) {
            releaseBlock(block);
            return nullptr;
        }
        block->data = std::move(data);
        block->capacity = static_cast<uint32_t>(capacity);
    }
    std::lock_guard<std::mutex> blockLock(block->mutex);
    block->referenceCount = 0;
    return block;
}

void DataDistributor::distribute(DataBlock* block) {
    if (block == nullptr) {
        return;
    }
    int misses = 0;
    {
        std::lock_guard<std::mutex> lock(mContextsMutex);
        if (!mContexts.empty()) {
            {
                std::lock_guard<std::mutex> blockLock(block->mutex);
                block->referenceCount = static_cast<int32_t>(mContexts.size());
            }
            for (const auto& context : mContexts) {
                bool queued = false;
                int32_t length = 0;
                {
                    std::lock_guard<std::mutex> contextLock(context->mutex);
                    if (static_cast<int32_t>(context->dataQueue.size()) < mConfig.queueCapacity) {
                        context->dataQueue.push_back(block);
                        queued = true;
                        length = static_cast<int32_t>(context->dataQueue.size());
                    }
                }
                if (!queued) {
                    context->listener->onDataDistributorDataDropped(this, block);
                    ++misses;
                    continue;
                }
                if (length == mConfig.highMark) {
                    context->listener->onDataDistributorQueueHigh(this, length);
                }
                context->condition.signal();
            }
        } else {
            misses = 1; // nobody to hand it to: straight back to the pool
        }
    }
    for (int i = 0; i < misses; ++i) {
        releaseBlock(block);
    }
}

void DataDistributor::flush() {
    std::lock_guard<std::mutex> lock(mContextsMutex);
    for (const auto& context : mContexts) {
        {
            std::lock_guard<std::mutex> contextLock(context->mutex);
            context->flush = true;
        }
        context->condition.signal();
    }
}

void DataDistributor::releaseBlock(DataBlock* block) {
    if (block == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> blockLock(block->mutex);
        if (block->referenceCount > 0 && --block->referenceCount > 0) {
            return;
        }
    }
    std::lock_guard<std::mutex> lock(mFreeQueueMutex);
    mFreeQueue.push_back(block);
    mCondition.notify_one();
}

void DataDistributor::runContext(DataDistributorContext* context) {
    Listener* listener = context->listener;
    for (;;) {
        context->condition.wait();
        if (!context->running) {
            return;
        }
        std::unique_lock<std::mutex> lock(context->mutex);
        if (context->dataQueue.empty()) {
            // A flush of an empty queue is done; left standing it would drop the next block to arrive.
            context->flush = false;
            continue;
        }
        if (!context->flush) {
            DataBlock* block = context->dataQueue.front();
            context->dataQueue.pop_front();
            const int32_t remaining = static_cast<int32_t>(context->dataQueue.size());
            lock.unlock();
            listener->onDataDistributorData(this, block, remaining);
            if (remaining == mConfig.lowMark) {
                listener->onDataDistributorQueueLow(this, remaining);
            }
            releaseBlock(block);
            continue;
        }
        std::deque<DataBlock*> dropped;
        dropped.swap(context->dataQueue);
        context->flush = false;
        lock.unlock();
        for (DataBlock* block : dropped) {
            listener->onDataDistributorDataDropped(this, block);
            releaseBlock(block);
        }
    }
}

} // namespace PLX
