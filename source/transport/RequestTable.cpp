#include "source/transport/RequestTable.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcMethod.h"

#include <climits>
#include <system_error>
#include <vector>

namespace PLX {

RequestTable::~RequestTable() {
    stopTimer();
}

int RequestTable::add(const char* method) {
    const int number = rpcMethodFromName(method);
    if (number < 0) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const int id = mNextId;
    mNextId = id == INT_MAX ? 1 : id + 1;
    if (mRequests.count(id) != 0) {
        return eErrorCodeNoResources;
    }
    mRequests[id] = Request{rpcMethodName(number), id, uptimeMs()};
    return id;
}

const char* RequestTable::remove(int id) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mRequests.find(id);
    if (found == mRequests.end()) {
        return nullptr;
    }
    const char* method = found->second.method;
    mRequests.erase(found);
    return method;
}

int RequestTable::startTimer(Expired expired) {
    mExpired = std::move(expired);
    mTimerRunning = true;
    try {
        mTimerThread.start([this] { runTimer(); });
    } catch (const std::system_error&) {
        stopTimer();
        return eErrorCodeNoMem;
    }
    return eErrorCodeSuccess;
}

void RequestTable::stopTimer() {
    mTimerRunning = false;
    mTimerCondition.signal();
    if (mTimerThread.joinable()) {
        mTimerThread.join();
    }
}

void RequestTable::runTimer() {
    while (mTimerRunning.load()) {
        mTimerCondition.waitFor(kTickMs);
        if (!mTimerRunning.load()) {
            break;
        }
        std::vector<Request> expired;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const uint32_t now = uptimeMs();
            for (auto it = mRequests.begin(); it != mRequests.end();) {
                const Request& request = it->second;
                if (request.timestamp > now || now - request.timestamp > kTimeoutMs) {
                    expired.push_back(request);
                    it = mRequests.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const Request& request : expired) {
            mExpired(request);
        }
    }
}

} // namespace PLX
