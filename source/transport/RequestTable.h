#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/PooledThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace PLX {

// The outstanding requests of one end of a command channel (the sender's CommandChannel, the receiver's
// CommandChannelService): numbers for new requests, the method each answer belongs to, and a timer thread that
// takes out the requests left unanswered for kTimeoutMs and reports them.
//
// Threads: any thread adds and removes; the timer reports on its own thread, after the request has left the table
// and with no lock held. The owner starts and stops the timer.
class RequestTable {
public:
    struct Request {
        const char* method; // from the method table, valid for the life of the process
        int id;
        uint32_t timestamp; // uptimeMs when it was added
    };
    using Expired = std::function<void(const Request& request)>;

    static constexpr uint32_t kTimeoutMs = 10000;
    static constexpr uint32_t kTickMs = 1000;

    RequestTable() = default;
    ~RequestTable();
    RequestTable(const RequestTable&) = delete;
    RequestTable& operator=(const RequestTable&) = delete;

    // The new request's id (1 to INT_MAX, then 1 again); eErrorCodeInvalid for a name outside the method table;
    // eErrorCodeNoResources when that id is still outstanding (the next call tries the next id).
    int add(const char* method);
    // The method of the outstanding request, now forgotten; null when none has this id.
    const char* remove(int id);

    // Checks the table once every kTickMs: a request older than kTimeoutMs, or stamped ahead of the clock (which
    // then wrapped), leaves the table and goes to expired. 0, or eErrorCodeNoMem when the thread cannot start.
    int startTimer(Expired expired);
    void stopTimer();

private:
    void runTimer();

    std::mutex mMutex;
    std::map<int, Request> mRequests;
    int mNextId = 1;
    Expired mExpired;
    ConditionVariable mTimerCondition;
    std::atomic<bool> mTimerRunning{false};
    PooledThread mTimerThread;
};

} // namespace PLX
