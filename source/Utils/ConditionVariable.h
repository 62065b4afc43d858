#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace PLX {

// A counting wake-up signal with three result slots. A signal given while nobody waits stays pending and ends
// the next wait at once, which makes the request pattern safe: a caller puts its own condition variable into a
// request, queues it to a worker and waits; the worker sets the slots, signals, and forgets the object.
class ConditionVariable {
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;
    virtual ~ConditionVariable();

    // Warns and forgets registered waits; pending signals stay.
    virtual void reset();
    virtual void wait();
    virtual int waitFor(uint32_t seconds, uint32_t milliseconds);
    // 0 when signalled, eErrorCodeTimeout when the time passed first.
    virtual int waitFor(uint32_t milliseconds);
    virtual void signal();
    virtual void signalIfWaiting();
    virtual void broadcast();

    // The result slots are plain fields: written before signal, read after the wait returns.
    virtual void setIntArg1(int32_t value) { mIntArg1 = value; }
    virtual int32_t getIntArg1() { return mIntArg1; }
    virtual void setIntArg2(int32_t value) { mIntArg2 = value; }
    virtual int32_t getIntArg2() { return mIntArg2; }
    virtual void setPtrArg(void* value) { mPtrArg = value; }
    virtual void* getPtrArg() { return mPtrArg; }

private:
    std::mutex mMutex;
    std::condition_variable mCond;
    // Waits registered minus signals given: positive = blocked waiters, negative = pending signals.
    int32_t mCounter = 0;
    // Wake-ups handed to blocked waiters and not yet taken. A waiter leaves only by taking one (or by timing out
    // with none left), so a spurious wake-up of the platform's condition variable is never taken for a signal.
    int32_t mWakeups = 0;
    int32_t mIntArg1 = 0;
    int32_t mIntArg2 = 0;
    void* mPtrArg = nullptr;
};

} // namespace PLX
