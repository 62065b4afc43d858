#pragma once

#include "source/Utils/CarriedValues.h"
#include "source/Utils/ReferenceCounter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace PLX {

class RingBuffer;

// One contiguous slice of a RingBuffer. It keeps its ring alive until it is given back, which happens when its
// reference count drops below 1 (or when it is destroyed while still valid, which gives back one count first).
class RBuffer : public ReferenceCounterListener, public CarriedValues {
public:
    // Valid when base is set, size and capacity are above 0 and a parent is given. Made by RingBuffer::obtain.
    RBuffer(uint8_t* base, int32_t size, int32_t capacity, int32_t begin, int32_t end,
            std::shared_ptr<RingBuffer> parent);
    RBuffer(const RBuffer&) = delete;
    RBuffer& operator=(const RBuffer&) = delete;
    ~RBuffer() override;

    uint8_t* buffer() const { return mBase; }
    int32_t size() const { return mSize; }
    int32_t usedSize() const { return mUsedSize; }
    void setUsedSize(int32_t usedSize) { mUsedSize = usedSize; }
    // The ring bytes the slice accounts for: its length plus the end bytes skipped when it wrapped.
    int32_t capacity() const { return mCapacity; }
    int32_t begin() const { return mBegin; }
    int32_t end() const { return mEnd; }
    bool isValid() const { return mValid.load(); }

    void setRefCount(int32_t count) { mReferenceCounter->setCount(count); }
    int32_t getRefCount() { return mReferenceCounter->getCount(); }
    void incRefCount() { mReferenceCounter->increase(); }
    void decRefCount() { mReferenceCounter->decrease(); }
    // One decrease while valid; nothing afterwards.
    void recycle();
    // Forgets the slice's place and its ring.
    void invalid();

    void onReferenceCounterChanged(ReferenceCounter* counter, int32_t count) override;

private:
    friend class RingBuffer;

    uint8_t* mBase;
    int32_t mSize;
    int32_t mUsedSize = 0;
    int32_t mCapacity;
    int32_t mBegin;
    int32_t mEnd;
    std::atomic<bool> mValid;
    std::shared_ptr<RingBuffer> mParent;
    std::unique_ptr<ReferenceCounter> mReferenceCounter;
    uint64_t mSerial = 0; // the ring's number for the slice
};

} // namespace PLX
