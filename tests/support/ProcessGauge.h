#pragma once

// What the test process costs while a sender core inside it is under attack, or what another process costs (the
// shipped program under a black-box road): its resident memory now and at its highest (sampled on a thread of its
// own every few milliseconds), and the processor time it has used, from the kernel's own accounts
// (/proc/<pid>/statm, /proc/<pid>/stat, getrusage).

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

class ProcessGauge {
public:
    static constexpr int64_t kMiB = 1024 * 1024;

    // Resident bytes now, of this process or of another one.
    static int64_t residentBytes(pid_t process = 0) {
        std::ifstream statm(procPath(process) + "/statm");
        int64_t size = 0;
        int64_t resident = 0;
        statm >> size >> resident;
        return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    }

    // User and system processor time used so far by all of another process's threads (in clock ticks, so to
    // 10 ms).
    static std::chrono::microseconds processorTime(pid_t process) {
        std::ifstream file(procPath(process) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The command's name may hold blanks and brackets; the fields after it start behind the last ')'.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) {
            return {};
        }
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long long user = 0;
        long long system = 0;
        // Fields 3 to 13 (state to cmajflt), then utime and stime.
        for (int i = 3; i <= 13; ++i) {
            fields >> field;
        }
        fields >> user >> system;
        const long ticks = sysconf(_SC_CLK_TCK);
        return std::chrono::microseconds((user + system) * 1000000 / (ticks > 0 ? ticks : 100));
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

    // Samples the resident bytes of this process (or of another one) every intervalMs until destroyed; peak() is
    // the highest seen since the start or the last resetPeak().
    explicit ProcessGauge(int intervalMs = 5, pid_t process = 0)
        : mIntervalMs(intervalMs), mProcess(process), mPeak(residentBytes(process)) {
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

    int64_t peak() const { return std::max(mPeak.load(), residentBytes(mProcess)); }
    void resetPeak() { mPeak = residentBytes(mProcess); }

private:
    static std::string procPath(pid_t process) {
        return process > 0 ? "/proc/" + std::to_string(process) : std::string("/proc/self");
    }

    void run() {
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mStop) {
            const int64_t now = residentBytes(mProcess);
            int64_t seen = mPeak.load();
            while (now > seen && !mPeak.compare_exchange_weak(seen, now)) {
            }
            mWake.wait_for(lock, std::chrono::milliseconds(mIntervalMs), [this] { return mStop; });
        }
    }

    const int mIntervalMs;
    const pid_t mProcess;
    std::atomic<int64_t> mPeak;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

} // namespace testsupport
