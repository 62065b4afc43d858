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
        PLX::setFaultSink([this](int, const std::string& line) {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(line);
        });
    }
    ~CapturedFaults() { PLX::setFaultSink({}); }
    CapturedFaults(const CapturedFaults&) = delete;
    CapturedFaults& operator=(const CapturedFaults&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

} // namespace testsupport
