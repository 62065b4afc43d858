#pragma once

#include "source/Utils/RBuffer.h"
#include "source/Utils/SemaphoreMutex.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace PLX {

// One contiguous byte area from which callers obtain contiguous slices (RBuffer) and give them back. The tail
// moves past the oldest slice only; a slice given back out of order waits, marked returned, until every older slice
// is back, so the ring stays consistent whatever the order. It lives in a std::shared_ptr: its slices hold it.
class RingBuffer : public std::enable_shared_from_this<RingBuffer> {
public:
    explicit RingBuffer(int32_t capacity);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;
    ~RingBuffer();

    // A slice of length bytes, or null when it cannot be had now.
    std::shared_ptr<RBuffer> obtain(int32_t length);
    // Takes a valid slice of this ring back and makes it invalid; anything else is ignored.
    void recycly(RBuffer* slice);
    // The longest slice obtain could hand out now.
    int32_t availableMaxSize();

    int32_t size() const { return mSize; }
    int32_t usedSize();
    int32_t head();
    int32_t tail();

private:
    // One slice that is out, oldest first.
    struct Outstanding {
        uint64_t serial;
        int32_t end;
        int32_t capacity;
        bool returned;
    };

    std::unique_ptr<uint8_t[]> mBase;
    int32_t mSize;
    int32_t mUsedSize = 0;
    int32_t mHead = 0;
    int32_t mTail = 0;
    SemaphoreMutex mMutex; // guards every field
    std::deque<Outstanding> mOutstanding;
    uint64_t mNextSerial = 1;
};

} // namespace PLX
