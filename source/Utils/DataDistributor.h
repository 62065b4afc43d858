#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace PLX {

// The words of a distributor's configuration, with the values a new distributor holds.
struct DataDistributorConfig {
    int32_t poolFactor = 16;        // with the queue capacity, gives the pool size; positive
    int32_t queueCapacity = 20;     // the most blocks one context queue holds; positive
    int32_t lowMark = 4;            // a listener hears QueueLow when its queue has shrunk to this
    int32_t highMark = 16;          // and QueueHigh when it has grown to this
    int32_t poolSize = 320;         // replaced by poolFactor * queueCapacity when opening
    int32_t reservedSize = 1024;    // positive; not used otherwise
    int32_t maxBlockSize = 2097152; // the largest block that may be asked for; positive
    int32_t granularityIndex = 3;   // buffers grow in steps of 1024 << index (0 to 8), else 131072
};

// One pooled block; owned by its distributor.
struct DataBlock {
    int32_t index = 0;          // its place in the pool
    int32_t referenceCount = 0; // contexts that still hold it; guarded by mutex
    std::mutex mutex;
    uint32_t capacity = 0; // bytes allocated
    uint32_t size = 0;     // bytes the producer filled
    std::unique_ptr<uint8_t[]> data;
};

// One consumer: a thread that hands the blocks queued for it to one listener, in order.
struct DataDistributorContext;

// Fans data blocks out to several consumers. A producer takes a free block, fills it and distributes it; each
// registered context queues it (a full queue misses it and is told so) and its thread hands it to the context's
// listener. A block returns to the pool when the last context is done with it.
// Lock order: the context-list mutex, then a context's or a block's mutex; the free-queue mutex, then a block's
// mutex; the context-list and free-queue mutexes are never held together.
class DataDistributor {
public:
    // Results are ignored. QueueHigh and DataDropped from distribute run under the distributor's context-list lock.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual int onDataDistributorData(DataDistributor* distributor, DataBlock* block, int32_t queued) = 0;
        virtual int onDataDistributorDataDropped(DataDistributor* distributor, DataBlock* block) = 0;
        virtual int onDataDistributorQueueLow(DataDistributor* distributor, int32_t queueSize) = 0;
        virtual int onDataDistributorQueueHigh(DataDistributor* distributor, int32_t queueSize) = 0;
    };

    static constexpr int32_t kGranularityBase = 1024;
    static constexpr int32_t kMaxGranularityIndex = 8;
    static constexpr int32_t kDefaultGranularity = 131072;

    DataDistributor();
    DataDistributor(const DataDistributor&) = delete;
    DataDistributor& operator=(const DataDistributor&) = delete;
    virtual ~DataDistributor();

    // Level-7 diagnostics of the free queue and of the contexts.
    virtual void dumpFreeQueue();
    virtual void dumpContexts();
    // eErrorCodeInvalid for a bad configuration, eErrorCodeBusy when open already. Creates poolFactor *
    // queueCapacity empty blocks.
    virtual int open(const DataDistributorConfig* config);
    // Stops and deletes every context, wakes a waiting getFreeBlock (which then returns null), and frees every block
    // of the pool, those out with a producer included: a producer hands its blocks back before closing.
    virtual void close();
    // eErrorCodeNotExist when the listener has a context already (a second one would be a duplicate).
    virtual int addContext(Listener* listener);
    virtual void removeContext(Listener* listener);
    // A free block of at least size bytes (buffer grown in granularity steps when needed), or null when the size is
    // out of range, the distributor is closed, or none is free by the time-out: positive milliseconds wait until
    // that deadline, 0 does not wait, negative waits without limit.
    virtual DataBlock* getFreeBlock(int32_t size, int32_t timeoutMs);
    // Queues the block for every context; without contexts it goes straight back to the pool.
    virtual void distribute(DataBlock* block);
    // Every context reports its queued blocks as dropped and gives them back.
    virtual void flush();
    virtual void releaseBlock(DataBlock* block);

protected:
    virtual void runContext(DataDistributorContext* context);

private:
    uint32_t granularity() const;
    void stopContext(std::unique_ptr<DataDistributorContext> context);

    DataDistributorConfig mConfig;
    std::deque<DataBlock*> mFreeQueue; // guarded by mFreeQueueMutex
    std::mutex mFreeQueueMutex;
    // Every block of the pool, free or out; owned here so that close accounts for all of them.
    std::vector<std::unique_ptr<DataBlock>> mPool; // guarded by mFreeQueueMutex
    // Notified when a block becomes free or the distributor closes; waited on with mFreeQueueMutex, so a wait never
    // misses either.
    std::condition_variable mCondition;
    bool mClosed = false;                                          // guarded by mFreeQueueMutex
    std::deque<std::unique_ptr<DataDistributorContext>> mContexts; // guarded by mContextsMutex
    std::mutex mContextsMutex;
};

} // namespace PLX
