#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// CPU time a process has spent so far, all its threads, in milliseconds: the scheduler's nanosecond counts of
// /proc/<pid>/task/*/schedstat (a thread that ends takes its count with it, so use it on processes whose threads
// live as long as the measurement). 0 when the process is gone.
inline double taskCpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return 0;
    }
    unsigned long long nanoseconds = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long running = 0;
        if (in >> running) {
            nanoseconds += running;
        }
    }
    closedir(folder);
    return static_cast<double>(nanoseconds) / 1e6;
}

// FFmpeg grabbing one window in a process of its own, into nothing:
//   ffmpeg -nostdin -hide_banner -loglevel error -progress pipe:1 -stats_period 0.1
//          -f x11grab -framerate 30 -window_id N -i DISPLAY -f null -
// Its progress reports (ten a second, each ending "progress=continue") come through a pipe and give the count of
// pictures it took; the bench waits for them. Started by the constructor, ended (SIGTERM, then waited for) by stop
// or the destructor.
class FfmpegWindowGrab {
public:
    FfmpegWindowGrab(uint32_t window, const std::string& display) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            std::exit(1);
        }
        std::vector<std::string> arguments = {"ffmpeg",
                                              "-nostdin",
                                              "-hide_banner",
                                              "-loglevel",
                                              "error",
                                              "-progress",
                                              "pipe:1",
                                              "-stats_period",
                                              "0.1",
                                              "-f",
                                              "x11grab",
                                              "-framerate",
                                              "30",
                                              "-window_id",
                                              std::to_string(window),
                                              "-i",
                                              display,
                                              "-f",
                                              "null",
                                              "-"};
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
            execvp("ffmpeg", argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        mReader = std::thread([this, input = pipeEnds[0]] { read(input); });
    }
    ~FfmpegWindowGrab() { stop(); }
    FfmpegWindowGrab(const FfmpegWindowGrab&) = delete;
    FfmpegWindowGrab& operator=(const FfmpegWindowGrab&) = delete;

    pid_t pid() const { return mPid; }

    // The count of pictures once it has passed `seen`; 0 when FFmpeg ended or none came within the limit.
    uint64_t waitPast(uint64_t seen, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mReported.wait_for(lock, limit, [&] { return mFrames > seen || mEnded; }) && !mEnded ? mFrames : 0;
    }
    // The count of pictures in the next report; 0 when FFmpeg ended first.
    uint64_t waitForReport() {
        std::unique_lock<std::mutex> lock(mMutex);
        const uint64_t next = mReports + 1;
        mReported.wait(lock, [&] { return mReports >= next || mEnded; });
        return mEnded ? 0 : mFrames;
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
    void read(int input) {
        FILE* in = fdopen(input, "r");
        char line[256];
        while (in != nullptr && std::fgets(line, sizeof(line), in) != nullptr) {
            unsigned long long frames = 0;
            std::lock_guard<std::mutex> lock(mMutex);
            if (std::sscanf(line, "frame=%llu", &frames) == 1) {
                mFrames = frames;
            } else if (std::string(line).starts_with("progress=")) {
                ++mReports;
                mReported.notify_all();
            }
        }
        if (in != nullptr) {
            std::fclose(in);
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = true;
        mReported.notify_all();
    }

    pid_t mPid = -1;
    std::thread mReader;
    std::mutex mMutex;
    std::condition_variable mReported;
    uint64_t mFrames = 0;
    uint64_t mReports = 0;
    bool mEnded = false;
};
