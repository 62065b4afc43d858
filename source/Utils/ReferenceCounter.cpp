#include "source/Utils/ReferenceCounter.h"

#include <mutex>

namespace PLX {

void ReferenceCounter::setCount(int32_t count) {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    mCount = count;
}

int32_t ReferenceCounter::getCount() {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    return mCount;
}

void ReferenceCounter::increase() {
    change(1);
}

void ReferenceCounter::decrease() {
    change(-1);
}

void ReferenceCounter::change(int32_t delta) {
    std::lock_guard<SemaphoreMutex> lock(mMutex);
    mCount += delta;
    if (mListener != nullptr) {
        mListener->onReferenceCounterChanged(this, mCount);
    }
}

} // namespace PLX
