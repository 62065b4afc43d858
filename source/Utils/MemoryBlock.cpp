#include "source/Utils/MemoryBlock.h"

#include <new>

namespace PLX {

MemoryBlock::MemoryBlock(int32_t capacity)
    : mCapacity(capacity), mMemory(capacity > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(capacity)] : nullptr) {
}

void MemoryBlock::releaseMemoryManually() {
    std::lock_guard<std::mutex> lock(mLock);
    mMemory.reset();
}

void MemoryBlock::setReferenceCount(int32_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    mReferenceCount = count;
}

int32_t MemoryBlock::incReferenceCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return ++mReferenceCount;
}

int32_t MemoryBlock::decReferenceCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return --mReferenceCount;
}

} // namespace PLX
