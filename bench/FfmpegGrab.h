#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// FFmpeg grabbing an X display in a process of its own, as the benchmarks' peer:
//   ffmpeg -nostdin -hide_banner -loglevel error -progress pipe:1 -stats_period 0.1 -f x11grab -framerate 30
//          -i DISPLAY OUTPUT...
// Its progress lines ("frame=N", ten a second) come through a pipe and give the count of pictures it took. The
// process starts with the object and is ended (SIGTERM, then waited for) by stop or the destructor.
class FfmpegGrab {
public:
    FfmpegGrab(const std::string& display, const std::vector<std::string>& output) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            std::exit(1);
        }
        std::vector<std::string> arguments = {
            "ffmpeg", "-nostdin", "-hide_banner", "-loglevel",  "error", "-progress", "pipe:1", "-stats_period",
            "0.1",    "-f",       "x11grab",      "-framerate", "30",    "-i",        display};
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
            execvp("ffmpeg", argv.data());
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
                }
            }
            if (in != nullptr) {
                std::fclose(in);
            }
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
    std::thread mReader;
};
