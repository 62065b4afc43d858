#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/FfmpegGrab.h"
#include "bench/ProcessCpu.h"

// Pictures and CPU time a second over one measuring window, for the roads that set a grabber of ours beside
// FFmpeg's x11grab on the same private Xvfb; the X server's CPU time is counted beside, since it does the copying
// for both.
struct GrabRates {
    double picturesPerSecond = 0;
    double cpuMsPerSecond = 0;
    double serverCpuMsPerSecond = 0;
    double cpuMsPerPicture() const { return picturesPerSecond > 0 ? cpuMsPerSecond / picturesPerSecond : 0; }
};

// This process's CPU time so far (all threads), in milliseconds.
inline double ownCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Reads pictures() and cpuMs() (the measured side's count and CPU time so far) and the server's CPU time before and
// after wait() passes.
template <class Pictures, class CpuMs, class Wait>
GrabRates measureGrabRates(pid_t server, Pictures pictures, CpuMs cpuMs, Wait wait) {
    const uint64_t firstPictures = pictures();
    const double firstCpu = cpuMs();
    const double firstServer = processCpuMs(server);
    const auto start = std::chrono::steady_clock::now();
    wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return GrabRates{static_cast<double>(pictures() - firstPictures) / seconds, (cpuMs() - firstCpu) / seconds,
                     (processCpuMs(server) - firstServer) / seconds};
}

// FFmpeg in a process of its own grabbing the display into output, counting its pictures from its progress lines,
// measured over length after a warm-up. The warm-up counts from its first picture when startLimit is more than 0
// (it waits that long at the most); beforeStop sees FFmpeg still running. Exits when FFmpeg gave no pictures.
inline GrabRates measureFfmpegGrab(const std::string& display, pid_t server, const std::vector<std::string>& output,
                                   std::chrono::milliseconds warmUp, std::chrono::seconds length,
                                   std::chrono::milliseconds startLimit,
                                   const std::function<void(const FfmpegGrab&)>& beforeStop = {}) {
    FfmpegGrab ffmpeg(display, output);
    ffmpeg.waitForFirstPicture(startLimit);
    std::this_thread::sleep_for(warmUp);
    const uint64_t firstFrames = ffmpeg.frames();
    const GrabRates rates = measureGrabRates(
        server, [&ffmpeg] { return ffmpeg.frames(); }, [&ffmpeg] { return processCpuMs(ffmpeg.pid()); },
        [length] { std::this_thread::sleep_for(length); });
    if (beforeStop) {
        beforeStop(ffmpeg);
    }
    ffmpeg.stop();
    if (firstFrames == 0) {
        std::fprintf(stderr, "ffmpeg gave no pictures (is it installed?)\n");
        std::exit(1);
    }
    return rates;
}
