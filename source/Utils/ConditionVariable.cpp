#include "source/Utils/ConditionVariable.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include <chrono>

namespace PLX {

ConditionVariable::~ConditionVariable() {
    reset();
}

void ConditionVariable::reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCounter > 0) {
        faultLine("[W] ConditionVariable::mCounter(%d) > 0\n", mCounter);
        mCounter = 0;
    }
}

void ConditionVariable::wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mCounter++ < 0) {
        return; // a pending signal is consumed
    }
    mCond.wait(lock, [this] { return mWakeups > 0; });
    --mWakeups;
}

int ConditionVariable::waitFor(uint32_t seconds, uint32_t milliseconds) {
    return waitFor(seconds * 1000u + milliseconds);
}

int ConditionVariable::waitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mMutex);
    const int32_t before = mCounter++;
    if (before < 0) {
        return eErrorCodeSuccess;
    }
    if (milliseconds == 0) {
        mCounter = before;
        return eErrorCodeTimeout;
    }
    if (mCond.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return mWakeups > 0; })) {
        --mWakeups;
        return eErrorCodeSuccess;
    }
    // No wake-up was handed out for this wait: withdraw its registration.
    --mCounter;
    return eErrorCodeTimeout;
}

void ConditionVariable::signal() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCounter-- > 0) {
        ++mWakeups;
        mCond.notify_one();
    }
}

void ConditionVariable::signalIfWaiting() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCounter > 0) {
        --mCounter;
        ++mWakeups;
        mCond.notify_one();
    }
}

void ConditionVariable::broadcast() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCounter > 0) {
        mWakeups += mCounter;
        mCounter = 0;
        mCond.notify_all();
    }
}

} // namespace PLX
