#include "source/Utils/MemoryBlockFactory.h"

#include "source/Utils/FaultLog.h"

#include <array>
#include <limits>

namespace PLX {

MemoryBlockFactory* MemoryBlockFactory::SharedInstance(int index) {
    static std::mutex creation;
    static std::array<MemoryBlockFactory*, 2> factories{}; // never destroyed
    if (index != kVideo && index != kAudio) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(creation);
    if (factories[static_cast<size_t>(index)] == nullptr) {
        factories[static_cast<size_t>(index)] = new MemoryBlockFactory();
    }
    return factories[static_cast<size_t>(index)];
}

MemoryBlockFactory::~MemoryBlockFactory() {
    std::lock_guard<std::mutex> lock(mUnusedMemoryBlockListMutex);
    for (auto& [id, block] : mUnusedMemoryBlockList) {
        block->releaseMemoryManually();
    }
    mUnusedMemoryBlockList.clear();
}

std::shared_ptr<MemoryBlock> MemoryBlockFactory::acquire(int32_t length) {
    if (length < 1) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mUnusedMemoryBlockListMutex);
    for (auto it = mUnusedMemoryBlockList.begin(); it != mUnusedMemoryBlockList.end(); ++it) {
        if (it->second->capacity() >= length) {
            std::shared_ptr<MemoryBlock> block = std::move(it->second);
            mUnusedMemoryBlockList.erase(it);
            return block;
        }
    }
    const int64_t capacity = length <= kSmallBlock ? kSmallBlock
                                                   : (static_cast<int64_t>(length) + kLargeBlockStep - 1) /
                                                         kLargeBlockStep * kLargeBlockStep;
    if (capacity > std::numeric_limits<int32_t>::max()) {
        return nullptr;
    }
    auto block = std::make_shared<MemoryBlock>(static_cast<int32_t>(capacity));
    if (block->memory() == nullptr) {
        return nullptr;
    }
    block->setBlockId(mBlockCounter++);
    mTotalSize += capacity;
    return block;
}

void MemoryBlockFactory::recycle(const std::shared_ptr<MemoryBlock>& block) {
    if (!block) {
        return;
    }
    std::lock_guard<std::mutex> lock(mUnusedMemoryBlockListMutex);
    const int32_t count = block->decReferenceCount();
    if (count >= 1) {
        return; // other consumers still hold it
    }
    if (!mUnusedMemoryBlockList.emplace(block->blockId(), block).second) {
        faultLine("[W] MemoryBlockFactory: ****** DOUBLE RECYCLE: #%d %d %d ******\n", block->blockId(), count,
                  block->capacity());
    }
}

int64_t MemoryBlockFactory::totalSize() {
    std::lock_guard<std::mutex> lock(mUnusedMemoryBlockListMutex);
    return mTotalSize;
}

int32_t MemoryBlockFactory::blockCounter() {
    std::lock_guard<std::mutex> lock(mUnusedMemoryBlockListMutex);
    return mBlockCounter;
}

} // namespace PLX
