#include "source/Utils/RBuffer.h"

#include "source/Utils/RingBuffer.h"

namespace PLX {

RBuffer::RBuffer(uint8_t* base, int32_t size, int32_t capacity, int32_t begin, int32_t end,
                 std::shared_ptr<RingBuffer> parent)
    : mBase(base), mSize(size), mCapacity(capacity), mBegin(begin), mEnd(end),
      mValid(base != nullptr && size > 0 && capacity > 0 && parent != nullptr), mParent(std::move(parent)),
      mReferenceCounter(std::make_unique<ReferenceCounter>(this)) {}

RBuffer::~RBuffer() {
    recycle();
}

void RBuffer::recycle() {
    if (mValid.load()) {
        mReferenceCounter->decrease();
    }
}

void RBuffer::invalid() {
    mBase = nullptr;
    mSize = 0;
    mUsedSize = 0;
    mCapacity = 0;
    mBegin = 0;
    mEnd = 0;
    mValid = false;
    mParent.reset();
}

void RBuffer::onReferenceCounterChanged(ReferenceCounter* /*counter*/, int32_t count) {
    if (count >= 1 || !mValid.load()) {
        return;
    }
    // A local hold: the ring must outlive its give-back even when this slice held the last reference.
    const std::shared_ptr<RingBuffer> ring = mParent;
    if (ring) {
        ring->recycly(this);
    }
    invalid();
}

} // namespace PLX
