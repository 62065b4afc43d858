#pragma once

// What the test process costs while a sender core inside it is under attack: its resident memory now and at its
// highest (sampled on a thread of its own every few milliseconds), and the processor time it has used, from the
// kernel's own accounts (/proc/self/statm, getrusage).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <thread>

namespace testsupport {

class ProcessGauge {
public:
    static constexpr int64_t kMiB = 1024 * 1024;

    // Resident bytes now.
    static int64_t residentBytes() {
        std::ifstream statm("/proc/self/statm");
        int64_t size = 0;
        int64_t resident = 0;
        statm >> size >> resident;
        return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    }

    // User and system processor time used so far by all the process's threads.
    static std::chrono::microseconds processorTime() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto micros = [](const timeval& time) {
            return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
        };
        return micros(usage.ru_utime) + micros(usage.ru_stime);
    }

    // Samples the resident bytes every intervalMs until destroyed; peak() is the highest seen since the start or
    // the last resetPeak().
    explicit ProcessGauge(int intervalMs = 5) : mIntervalMs(intervalMs), mPeak(residentBytes()) {
        mThread = std::thread([this] { run(); });
    }
    ~ProcessGauge() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    ProcessGauge(const ProcessGauge&) = delete;
    ProcessGauge& operator=(const ProcessGauge&) = delete;

    int64_t peak() const { return std::max(mPeak.load(), residentBytes()); }
    void resetPeak() { mPeak = residentBytes(); }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mStop) {
            const int64_t now = residentBytes();
            int64_t seen = mPeak.load();
            while (now > seen && !mPeak.compare_exchange_weak(seen, now)) {
            }
            mWake.wait_for(lock, std::chrono::milliseconds(mIntervalMs), [this] { return mStop; });
        }
    }

    const int mIntervalMs;
    std::atomic<int64_t> mPeak;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

} // namespace testsupport
