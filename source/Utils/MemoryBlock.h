#pragma once

#include "source/Utils/CarriedValues.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

// A heap byte buffer of fixed capacity with the values that travel with one media frame. The reference count
// tracks the consumers that still hold the block; its three counting operations take the block's own lock, the other
// fields are written by the producer before the block is handed out and only read afterwards.
class MemoryBlock : public CarriedValues {
public:
    // memory() is null when the buffer could not be allocated.
    explicit MemoryBlock(int32_t capacity);
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    ~MemoryBlock() { releaseMemoryManually(); }

    // Frees the buffer now; a second call does nothing.
    void releaseMemoryManually();

    void setReferenceCount(int32_t count);
    // Both return the count after the change.
    int32_t incReferenceCount();
    int32_t decReferenceCount();
    int32_t referenceCount() const { return mReferenceCount.load(); }

    int32_t size() const { return mSize; }
    void setSize(int32_t value) { mSize = value; }
    int32_t blockId() const { return mBlockId; }
    void setBlockId(int32_t value) { mBlockId = value; }
    int32_t capacity() const { return mCapacity; }
    uint8_t* memory() const { return mMemory.get(); }

private:
    int32_t mSize = 0;
    int32_t mBlockId = -1;
    std::atomic<int32_t> mReferenceCount{0};
    const int32_t mCapacity;
    std::unique_ptr<uint8_t[]> mMemory;
    std::mutex mLock;
};

} // namespace PLX
