#pragma once

#include "source/Utils/MemoryBlock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace PLX {

// Hands out MemoryBlocks and takes them back for reuse, so that media frames move from producers to consumers
// without a buffer allocation per frame. A producer acquires a block, fills it, sets its reference count to the
// number of consumers it hands it to; each consumer recycles it, and the last recycle files it as free. Blocks are
// never destroyed while the factory lives.
class MemoryBlockFactory {
public:
    static constexpr int kVideo = 0;
    static constexpr int kAudio = 1;
    static constexpr int32_t kSmallBlock = 8192;
    static constexpr int32_t kLargeBlockStep = 0x40000;

    // The shared factory of index kVideo or kAudio, made on first use and kept for the life of the process; null for
    // any other index.
    static MemoryBlockFactory* SharedInstance(int index);

    MemoryBlockFactory() = default;
    MemoryBlockFactory(const MemoryBlockFactory&) = delete;
    MemoryBlockFactory& operator=(const MemoryBlockFactory&) = delete;
    ~MemoryBlockFactory();

    // The free block of the lowest number whose capacity fits (first fit, not best fit), its fields left as they
    // were; else a new block of 8192 bytes, or of the length raised to a multiple of 262144. Null for a length below
    // 1 or when no block can be made.
    std::shared_ptr<MemoryBlock> acquire(int32_t length);
    // One consumer is done: the recycle that takes the count below 1 files the block as free. A block that is free
    // already is reported as a double recycle and stays filed once.
    void recycle(const std::shared_ptr<MemoryBlock>& block);

    // The sum of the capacities of every block made; the next block number.
    int64_t totalSize();
    int32_t blockCounter();

private:
    std::map<int32_t, std::shared_ptr<MemoryBlock>> mUnusedMemoryBlockList;
    std::mutex mUnusedMemoryBlockListMutex; // guards the map and both counters
    int64_t mTotalSize = 0;
    int32_t mBlockCounter = 0;
};

} // namespace PLX
