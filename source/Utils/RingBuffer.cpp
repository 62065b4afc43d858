#include "source/Utils/RingBuffer.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace PLX {

RingBuffer::RingBuffer(int32_t capacity)
    : mBase(capacity > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(capacity)] : nullptr),
      mSize(mBase ? capacity : 0) {}

RingBuffer::~RingBuffer() {
    mBase.reset();
    mSize = mUsedSize = mHead = mTail = 0;
}

std::shared_ptr<RBuffer> RingBuffer::obtain(int32_t length) {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    if (length < 1 || !mBase || length > mSize) {
        return nullptr;
    }
    int32_t start = 0;
    int32_t begin = mHead;
    int32_t end = 0;
    int32_t capacity = length;
    int32_t used = length;
    bool restart = false;
    if (mTail < mHead) {
        if (length <= mSize - mHead) {
            start = mHead;
            end = mHead + length == mSize ? 0 : mHead + length;
        } else if (length <= mTail) {
            // Wraps: the bytes skipped at the end belong to this slice.
            start = 0;
            end = length;
            capacity = mSize - mHead + length;
            used = capacity;
        } else {
            return nullptr;
        }
    } else if (mHead < mTail) {
        if (length > mTail - mHead) {
            return nullptr;
        }
        start = mHead;
        end = mHead + length;
    } else if (mUsedSize != 0) {
        return nullptr; // full
    } else {
        // Empty: start over at the beginning of the area.
        start = 0;
        begin = 0;
        end = length == mSize ? 0 : length;
        restart = true;
    }
    auto slice = std::make_shared<RBuffer>(mBase.get() + start, length, capacity, begin, end, weak_from_this().lock());
    if (!slice->isValid()) {
        return nullptr; // a ring outside a shared_ptr cannot be kept alive by its slices
    }
    if (restart) {
        mTail = 0;
    }
    slice->mSerial = mNextSerial++;
    mOutstanding.push_back({slice->mSerial, end, capacity, false});
    mHead = end;
    mUsedSize += used;
    return slice;
}

void RingBuffer::recycly(RBuffer* slice) {
    if (slice == nullptr || !slice->isValid() || slice->mParent.get() != this) {
        return;
    }
    // Held until the slice has dropped its reference, which may be the last one.
    const std::shared_ptr<RingBuffer> keep = shared_from_this();
    {
        std::lock_guard<SemaphoreMutex> lock(mMutex);
        const auto it = std::find_if(mOutstanding.begin(), mOutstanding.end(),
                                     [&](const Outstanding& o) { return o.serial == slice->mSerial; });
        if (it == mOutstanding.end() || it->returned) {
            return;
        }
        it->returned = true;
        while (!mOutstanding.empty() && mOutstanding.front().returned) {
            mTail = mOutstanding.front().end;
            mUsedSize -= mOutstanding.front().capacity;
            mOutstanding.pop_front();
        }
    }
    slice->invalid();
}

int32_t RingBuffer::availableMaxSize() {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    if (!mBase) {
        return 0;
    }
    if (mTail < mHead) {
        return std::max(mSize - mHead, mTail);
    }
    if (mHead < mTail) {
        return mTail - mHead;
    }
    return mUsedSize > 0 ? 0 : mSize;
}

int32_t RingBuffer::usedSize() {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    return mUsedSize;
}

int32_t RingBuffer::head() {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    return mHead;
}

int32_t RingBuffer::tail() {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    return mTail;
}

} // namespace PLX
