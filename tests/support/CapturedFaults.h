#pragma once

// Collects the "[E] "/"[W] " fault lines written while it lives, in place of standard error and the system log.

#include "source/Utils/FaultLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class CapturedFaults {
public:
    CapturedFaults() {
        PLX::setFaultSink([this](int priority, const std::string& line) {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(line);
            mPriorities.push_back(priority);
        });
    }
    ~CapturedFaults() { PLX::setFaultSink({}); }
    CapturedFaults(const CapturedFaults&) = delete;
    CapturedFaults& operator=(const CapturedFaults&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    // The syslog priority of each line, in the same order.
    std::vector<int> priorities() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPriorities;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
        mPriorities.clear();
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
    std::vector<int> mPriorities;
};

} // namespace testsupport
