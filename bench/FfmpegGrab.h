#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// FFmpeg grabbing an X display in a process of its own, as the benchmarks' peer:
//   ffmpeg -nostdin -hide_banner -loglevel error -progress pipe:1 -stats_period 0.1 -f x11grab -framerate 30
//          INPUT... -i DISPLAY OUTPUT...
// Its progress reports ("frame=N" among others, each report ending "progress=...", ten a second) come through a
// pipe and give the count of pictures it took. The process starts with the object and is ended (SIGTERM, then
// waited for) by stop or the destructor.
class FfmpegGrab {
public:
    // input: options of the grabber, such as {"-window_id", "N"}. launcher: a command that runs FFmpeg in its place
    // (`taskset -c 4-7`), ending in an exec of it.
    FfmpegGrab(const std::string& display, const std::vector<std::string>& output,
               const std::vector<std::string>& input = {}, const std::vector<std::string>& launcher = {}) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            std::exit(1);
        }
        std::vector<std::string> arguments = launcher;
        arguments.insert(arguments.end(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-progress",
                                           "pipe:1", "-stats_period", "0.1", "-f", "x11grab", "-framerate", "30"});
        arguments.insert(arguments.end(), input.begin(), input.end());
        arguments.insert(arguments.end(), {"-i", display});
        arguments.insert(arguments.end(), output.begin(), output.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        mPid = fork();
        if (mPid == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        mReader = std::thread([this, input = pipeEnds[0]] {
            FILE* in = fdopen(input, "r");
            char line[256];
            while (in != nullptr && std::fgets(line, sizeof(line), in) != nullptr) {
                unsigned long long frame = 0;
                if (std::sscanf(line, "frame=%llu", &frame) == 1) {
                    mFrames = frame;
                } else if (std::string(line).starts_with("progress=")) {
                    std::lock_guard<std::mutex> lock(mReportMutex);
                    ++mReports;
                    mReported.notify_all();
                }
            }
            if (in != nullptr) {
                std::fclose(in);
            }
            std::lock_guard<std::mutex> lock(mReportMutex);
            mEnded = true;
            mReported.notify_all();
        });
    }
    ~FfmpegGrab() { stop(); }
    FfmpegGrab(const FfmpegGrab&) = delete;
    FfmpegGrab& operator=(const FfmpegGrab&) = delete;

    pid_t pid() const { return mPid; }
    uint64_t frames() const { return mFrames.load(); }

    // Waits until the first picture is counted or the limit has passed.
    void waitForFirstPicture(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (mFrames.load() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The count of pictures in the next progress report: a measurement that starts and ends on reports counts the
    // pictures of its time exactly. 0 when FFmpeg ended first.
    uint64_t waitForReport() {
        std::unique_lock<std::mutex> lock(mReportMutex);
        const uint64_t next = mReports + 1;
        mReported.wait(lock, [&] { return mReports >= next || mEnded; });
        return mEnded ? 0 : mFrames.load();
    }

    void stop() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            waitpid(mPid, &status, 0);
            mPid = -1;
        }
        if (mReader.joinable()) {
            mReader.join();
        }
    }

private:
    pid_t mPid = -1;
    std::atomic<uint64_t> mFrames{0};
    std::mutex mReportMutex;
    std::condition_variable mReported;
    uint64_t mReports = 0;
    bool mEnded = false;
    std::thread mReader;
};
