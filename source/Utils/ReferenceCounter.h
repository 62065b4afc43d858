#pragma once

#include "source/Utils/SemaphoreMutex.h"

#include <cstdint>

namespace PLX {

class ReferenceCounter;

class ReferenceCounterListener {
public:
    virtual ~ReferenceCounterListener() = default;
    // Called with the counter's lock held, so it must not call back into the same counter.
    virtual void onReferenceCounterChanged(ReferenceCounter* counter, int32_t count) = 0;
};

// A count that starts at 1 and tells its listener of every increase and decrease.
class ReferenceCounter {
public:
    ReferenceCounter() = default;
    explicit ReferenceCounter(ReferenceCounterListener* listener) : mListener(listener) {}
    ReferenceCounter(const ReferenceCounter&) = delete;
    ReferenceCounter& operator=(const ReferenceCounter&) = delete;

    // Sets the count without telling the listener.
    void setCount(int32_t count);
    int32_t getCount();
    void increase();
    void decrease();

private:
    void change(int32_t delta);

    ReferenceCounterListener* const mListener = nullptr; // not owned
    SemaphoreMutex mMutex;
    int32_t mCount = 1;
};

} // namespace PLX
