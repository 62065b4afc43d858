#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace PLX {

// Deletes objects on a thread of its own, after the code that hands them over has returned: a client session
// that finishes on its own event thread cannot delete itself there, since its destructor joins that thread.
// The recycler owns every queued object and deletes it through its virtual destructor.
template <typename T> class ObjectRecycler {
public:
    ObjectRecycler() = default;
    ObjectRecycler(const ObjectRecycler&) = delete;
    ObjectRecycler& operator=(const ObjectRecycler&) = delete;
    virtual ~ObjectRecycler() { close(); }

    // eErrorCodeBusy when the worker runs already, eErrorCodeNoMem when it cannot be started.
    int open() {
        if (mThread.joinable()) {
            return eErrorCodeBusy;
        }
        mRunning = true;
        try {
            mThread = std::thread(&ObjectRecycler::run, this);
        } catch (const std::system_error&) {
            close();
            return eErrorCodeNoMem;
        }
        return eErrorCodeSuccess;
    }

    // Stops and joins the worker, then deletes every object still queued on the calling thread. Refused on the
    // worker itself (from the destructor of a recycled object), where joining would wait for ever.
    void close() {
        if (mThread.joinable() && mThread.get_id() == std::this_thread::get_id()) {
            faultLine("[E] ObjectRecycler::close() called on its own worker thread; refused\n");
            return;
        }
        mRunning = false;
        mCondition.signal();
        if (mThread.joinable()) {
            mThread.join();
        }
        std::lock_guard<std::mutex> lock(mQueueMutex);
        for (T* object : mQueue) {
            delete object;
        }
        mQueue.clear();
    }

    // Queues the object for deletion; null is ignored.
    void recycle(T* object) {
        if (object == nullptr) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            mQueue.push_back(object);
        }
        mCondition.signal();
    }

private:
    // One object per signal, deleted outside the lock so that recycle never waits for a destructor.
    void run() {
        while (mRunning) {
            mCondition.wait();
            T* object = nullptr;
            {
                std::lock_guard<std::mutex> lock(mQueueMutex);
                if (mQueue.empty()) {
                    continue;
                }
                object = mQueue.front();
            }
            delete object;
            std::lock_guard<std::mutex> lock(mQueueMutex);
            mQueue.pop_front();
        }
    }

    std::thread mThread;
    std::atomic<bool> mRunning{false};
    ConditionVariable mCondition;
    std::deque<T*> mQueue;
    std::mutex mQueueMutex;
};

} // namespace PLX
