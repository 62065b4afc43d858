// bench-libs: nimbra_media nimbra_platform plx_utils
// Window capture of one 1280 x 720 window (tests/support/test_window, patterned) on a private Xvfb of 1920 x 1080
// without a window manager, beside FFmpeg's window grabber on the same window:
//   ffmpeg -f x11grab -framerate 30 -window_id N -i :D -f null -
// Both are asked for 30 pictures a second. The two take turns in rounds, the order swapped every round so that a
// change in the machine's load falls on both; each turn runs a warm-up after its first picture, then measures for
// a fixed time: the pictures taken, the grabbing process's CPU time (ours: this process's CPU clock; FFmpeg: all
// its threads, from the scheduler's nanosecond counts in /proc) and the X server's, counted the same way (it does
// the copying for both). Prints every round, then the medians: pictures per second, CPU per picture (grabber + X
// server) for each side, and ours over FFmpeg's.
//
//   bench_WindowCaptureRoad [rounds (5)] [seconds measured per turn (5)]
#include "app/media/WindowCapture.h"
#include "bench/FfmpegGrab.h"
#include "bench/SupportPrograms.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr auto kWarmUp = 1s;
constexpr auto kFirstPictureLimit = 20s;

// One turn of one side: what it took and what it cost over the measured time.
struct Turn {
    double seconds = 0;
    double pictures = 0;
    double grabberCpuMs = 0;
    double serverCpuMs = 0;
    double picturesPerSecond() const { return pictures / seconds; }
    double grabberPerPicture() const { return grabberCpuMs / pictures; }
    double serverPerPicture() const { return serverCpuMs / pictures; }
    double perPicture() const { return (grabberCpuMs + serverCpuMs) / pictures; }
};

// CPU time a process has spent so far, all its threads, in milliseconds: the scheduler's nanosecond counts of
// /proc/<pid>/task/*/schedstat (a thread that ends takes its count with it, so used on processes whose threads live
// as long as the measurement: the X server and FFmpeg). 0 when the process is gone.
double taskCpuMs(pid_t pid) {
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

// This process's CPU time so far, threads that have ended included.
double ownCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Counts our pictures and lets the bench wait for the next one.
class PictureCounter {
public:
    void add() {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCount;
        mArrived.notify_all();
    }
    uint64_t count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }
    // The count once it has passed `seen`; 0 when none came within the limit.
    uint64_t waitPast(uint64_t seen, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mArrived.wait_for(lock, limit, [&] { return mCount > seen; }) ? mCount : 0;
    }

private:
    std::mutex mMutex;
    std::condition_variable mArrived;
    uint64_t mCount = 0;
};

Turn measureOurs(uint32_t window, pid_t server, std::chrono::seconds length) {
    PictureCounter counter;
    media::WindowCapture capture;
    media::VideoCaptureConfig config;
    config.type = media::VideoCaptureConfig::kTypeWindow;
    config.index = static_cast<int32_t>(window);
    config.fps = 30;
    config.pixelFormat = media::VideoCaptureConfig::kPixelFormatBGRA;
    config.videoHandler = [&counter](const auto&, const auto&, const auto&, uint32_t, bool) { counter.add(); };
    if (capture.open(config) != PLX::eErrorCodeSuccess || capture.start() != PLX::eErrorCodeSuccess ||
        counter.waitPast(0, kFirstPictureLimit) == 0) {
        std::fprintf(stderr, "window capture gave no picture\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(kWarmUp);
    // Measured from one picture to another, as FFmpeg's turn is measured from one progress report to another.
    const uint64_t first = counter.waitPast(counter.count(), kFirstPictureLimit);
    const double cpu = ownCpuMs();
    const double serverCpu = taskCpuMs(server);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(length);
    const uint64_t last = counter.waitPast(counter.count(), kFirstPictureLimit);
    Turn turn;
    turn.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    turn.grabberCpuMs = ownCpuMs() - cpu;
    turn.serverCpuMs = taskCpuMs(server) - serverCpu;
    turn.pictures = static_cast<double>(last - first);
    capture.stop();
    return turn;
}

Turn measureFfmpeg(uint32_t window, const std::string& display, pid_t server, std::chrono::seconds length) {
    FfmpegGrab ffmpeg(display, {"-f", "null", "-"}, {"-window_id", std::to_string(window)});
    ffmpeg.waitForFirstPicture(kFirstPictureLimit);
    if (ffmpeg.frames() == 0) {
        std::fprintf(stderr, "ffmpeg gave no picture (is it installed?)\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(kWarmUp);
    const uint64_t first = ffmpeg.waitForReport();
    const double cpu = taskCpuMs(ffmpeg.pid());
    const double serverCpu = taskCpuMs(server);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(length);
    const uint64_t last = ffmpeg.waitForReport();
    Turn turn;
    turn.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    turn.grabberCpuMs = taskCpuMs(ffmpeg.pid()) - cpu;
    turn.serverCpuMs = taskCpuMs(server) - serverCpu;
    ffmpeg.stop();
    if (first == 0 || last <= first) {
        std::fprintf(stderr, "ffmpeg stopped taking pictures\n");
        std::exit(1);
    }
    turn.pictures = static_cast<double>(last - first);
    return turn;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Of> double medianOf(const std::vector<Turn>& turns, Of of) {
    std::vector<double> values;
    for (const Turn& turn : turns) {
        values.push_back(of(turn));
    }
    return median(values);
}

void printTurn(const char* who, const Turn& turn) {
    std::printf("  %-7s %5.1f pictures/s  CPU per picture %.3f ms (grabber %.3f, X server %.3f)\n", who,
                turn.picturesPerSecond(), turn.perPicture(), turn.grabberPerPicture(), turn.serverPerPicture());
}

void printMedians(const char* what, const std::vector<Turn>& turns) {
    std::printf("%s: %.1f pictures/s, CPU per picture %.3f ms (grabber %.3f, X server %.3f)\n", what,
                medianOf(turns, [](const Turn& t) { return t.picturesPerSecond(); }),
                medianOf(turns, [](const Turn& t) { return t.perPicture(); }),
                medianOf(turns, [](const Turn& t) { return t.grabberPerPicture(); }),
                medianOf(turns, [](const Turn& t) { return t.serverPerPicture(); }));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::chrono::seconds length{argc > 2 ? std::max(1, std::atoi(argv[2])) : 5};
    findSupportPrograms();
    std::string error;
    auto server = testsupport::XServer::start({.width = 1920, .height = 1080}, error);
    if (!server) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    server->makeDefault();
    testsupport::TestWindowProcess::Options options{.name = "bench"};
    options.width = kWidth, options.height = kHeight, options.x = 100, options.y = 100;
    auto window = testsupport::TestWindowProcess::start(options, error);
    if (!window) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const pid_t xserver = server->pid();

    // What the X server spends with nobody grabbing: the floor under both sides' server figures.
    const double idleServerCpu = taskCpuMs(xserver);
    std::this_thread::sleep_for(length);
    const double idleServerMsPerSecond = (taskCpuMs(xserver) - idleServerCpu) / static_cast<double>(length.count());

    std::printf("window %dx%d, %d rounds of %lld s per turn after a %lld s warm-up\n", kWidth, kHeight, rounds,
                static_cast<long long>(length.count()), static_cast<long long>(kWarmUp.count()));
    std::vector<Turn> ours;
    std::vector<Turn> theirs;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        Turn own;
        Turn ffmpeg;
        if (oursFirst) {
            own = measureOurs(window->window(), xserver, length);
            ffmpeg = measureFfmpeg(window->window(), server->display(), xserver, length);
        } else {
            ffmpeg = measureFfmpeg(window->window(), server->display(), xserver, length);
            own = measureOurs(window->window(), xserver, length);
        }
        ours.push_back(own);
        theirs.push_back(ffmpeg);
        ratios.push_back(own.perPicture() / ffmpeg.perPicture());
        std::printf("round %d (%s first):\n", round + 1, oursFirst ? "ours" : "ffmpeg");
        printTurn("ours", own);
        printTurn("ffmpeg", ffmpeg);
        std::printf("  CPU per picture, ours / ffmpeg: %.2f\n", ratios.back());
        std::fflush(stdout);
    }
    std::printf("medians of %d rounds:\n", rounds);
    printMedians("window capture 1280x720", ours);
    printMedians("ffmpeg x11grab -window_id 1280x720", theirs);
    std::printf("CPU per picture, ours / ffmpeg: %.2f (median of the rounds' ratios), %.2f (ratio of the medians)\n",
                median(ratios), medianOf(ours, [](const Turn& t) {
                                    return t.perPicture();
                                }) / medianOf(theirs, [](const Turn& t) { return t.perPicture(); }));
    std::printf("X server with nobody grabbing: %.3f ms CPU per second\n", idleServerMsPerSecond);
    return 0;
}
