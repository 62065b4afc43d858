// bench-libs: nimbra_media nimbra_platform plx_utils
// Window capture of one 1280 x 720 window (tests/support/test_window, patterned) on a private Xvfb of 1920 x 1080
// without a window manager, beside FFmpeg's window grabber on the same window:
//   ffmpeg -f x11grab -framerate 30 -window_id N -i :D -f null -
// Both are asked for 30 pictures a second, on the same processors (ours: the capture's threads; FFmpeg: taskset),
// everything else on the others. Two kinds: the window as it is (still), and with textured content moving over all
// of it 30 times a second (bench/ScreenDrawing.h, drawn by a thread of this program on the other processors). For
// each kind the two sides take turns in rounds, the order swapped every round so that a change in the machine's load
// falls on both; each turn runs a warm-up after its first picture, then measures for a fixed time: the pictures
// taken, the grabbing process's CPU time (ours: this process's capture threads; FFmpeg: all its threads, from the
// scheduler's nanosecond counts in /proc) and the X server's, counted the same way (it does the copying for both,
// and draws the moving content for both). Prints every round, then per kind the pooled figures (all CPU time over
// all pictures), the spread of the rounds' ratios (grabber + X server, ours over FFmpeg's), and the X server's own
// cost with nobody grabbing.
//
//   bench_WindowCaptureRoad [rounds (9)] [seconds measured per turn (5)] [grabbers' processors (4-7)]
#include "app/media/WindowCapture.h"
#include "bench/FfmpegGrab.h"
#include "bench/RunFigures.h"
#include "bench/ScreenDrawing.h"
#include "bench/SenderProgram.h"
#include "bench/SupportPrograms.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

#include <dirent.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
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

Turn measureOurs(uint32_t window, pid_t server, std::chrono::seconds length, bench::Motion* motion) {
    auto drawingCpu = [motion] { return motion != nullptr ? motion->cpuMs() : 0.0; };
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
    const double cpu = ownCpuMs() - drawingCpu();
    const double serverCpu = taskCpuMs(server);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(length);
    const uint64_t last = counter.waitPast(counter.count(), kFirstPictureLimit);
    Turn turn;
    turn.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    turn.grabberCpuMs = ownCpuMs() - drawingCpu() - cpu;
    turn.serverCpuMs = taskCpuMs(server) - serverCpu;
    turn.pictures = static_cast<double>(last - first);
    capture.stop();
    return turn;
}

Turn measureFfmpeg(uint32_t window, const std::string& display, pid_t server, std::chrono::seconds length,
                   const bench::CpuList& cpus) {
    FfmpegGrab ffmpeg(display, {"-f", "null", "-"}, {"-window_id", std::to_string(window)},
                      {"taskset", "-c", cpus.text});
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

void printTurn(const char* who, const Turn& turn) {
    std::printf("  %-7s %5.1f pictures/s  CPU per picture %.3f ms (grabber %.3f, X server %.3f)\n", who,
                turn.picturesPerSecond(), turn.perPicture(), turn.grabberPerPicture(), turn.serverPerPicture());
}

// All CPU time over all pictures of one side's turns.
struct Pooled {
    double pictures = 0, grabberCpuMs = 0, serverCpuMs = 0, seconds = 0;
    void add(const Turn& turn) {
        pictures += turn.pictures;
        grabberCpuMs += turn.grabberCpuMs;
        serverCpuMs += turn.serverCpuMs;
        seconds += turn.seconds;
    }
    double perPicture() const { return (grabberCpuMs + serverCpuMs) / pictures; }
};

void printPooled(const char* what, const Pooled& pooled) {
    std::printf("  %-7s %.1f pictures/s, CPU per picture %.3f ms (grabber %.3f, X server %.3f)\n", what,
                pooled.pictures / pooled.seconds, pooled.perPicture(), pooled.grabberCpuMs / pooled.pictures,
                pooled.serverCpuMs / pooled.pictures);
}

// The X server's CPU time a second over `length` with nobody grabbing.
double serverAlone(pid_t server, std::chrono::seconds length) {
    const double before = taskCpuMs(server);
    std::this_thread::sleep_for(length);
    return (taskCpuMs(server) - before) / static_cast<double>(length.count());
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::chrono::seconds length{argc > 2 ? std::max(1, std::atoi(argv[2])) : 5};
    const std::optional<bench::CpuList> cpus = bench::CpuList::parse(argc > 3 ? argv[3] : "4-7");
    if (!cpus) {
        std::fprintf(stderr, "usage: bench_WindowCaptureRoad [rounds] [seconds per turn] [grabbers' processors]\n");
        return 2;
    }
    findSupportPrograms();
    // The server, the window and the drawing on the other processors; then this thread, whose capture threads start
    // from it, on the grabbers' ones.
    bench::pinSelf(cpus->others());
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
    std::optional<bench::Motion> idleMotion;
    const double idleStill = serverAlone(xserver, length);
    idleMotion.emplace(kWidth, kHeight, window->window(), cpus->others().set);
    const double idleMoving = serverAlone(xserver, length);
    idleMotion.reset();
    sched_setaffinity(0, sizeof(cpus->set), &cpus->set);

    std::printf("window %dx%d, grabbers on processors %s, everything else on %s; %d rounds of %lld s per turn after a "
                "%lld s warm-up; X server %d, this process %d\n",
                kWidth, kHeight, cpus->text.c_str(), cpus->others().text.c_str(), rounds,
                static_cast<long long>(length.count()), static_cast<long long>(kWarmUp.count()), xserver, getpid());
    std::fflush(stdout);
    struct Kind {
        const char* name;
        bool moving;
        Pooled ours, theirs;
        std::vector<double> ratios;
    };
    std::vector<Kind> kinds = {{"still window", false, {}, {}, {}}, {"moving content", true, {}, {}, {}}};
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        for (Kind& kind : kinds) {
            std::optional<bench::Motion> motion;
            if (kind.moving) {
                motion.emplace(kWidth, kHeight, window->window(), cpus->others().set);
            }
            bench::Motion* drawing = motion ? &*motion : nullptr;
            Turn own, ffmpeg;
            if (oursFirst) {
                own = measureOurs(window->window(), xserver, length, drawing);
                ffmpeg = measureFfmpeg(window->window(), server->display(), xserver, length, *cpus);
            } else {
                ffmpeg = measureFfmpeg(window->window(), server->display(), xserver, length, *cpus);
                own = measureOurs(window->window(), xserver, length, drawing);
            }
            kind.ours.add(own);
            kind.theirs.add(ffmpeg);
            kind.ratios.push_back(own.perPicture() / ffmpeg.perPicture());
            std::printf("round %d, %s (%s first):\n", round + 1, kind.name, oursFirst ? "ours" : "ffmpeg");
            printTurn("ours", own);
            printTurn("ffmpeg", ffmpeg);
            std::printf("  CPU per picture, ours / ffmpeg: %.2f\n", kind.ratios.back());
            std::fflush(stdout);
        }
    }
    std::printf("\npooled over %d rounds (CPU per picture: grabber + X server)\n", rounds);
    for (const Kind& kind : kinds) {
        const bench::Spread spread = bench::Spread::of(kind.ratios);
        std::printf("%s:\n", kind.name);
        printPooled("ours", kind.ours);
        printPooled("ffmpeg", kind.theirs);
        std::printf("  ours / ffmpeg: %.2f pooled; rounds %.2f-%.2f, median %.2f\n",
                    kind.ours.perPicture() / kind.theirs.perPicture(), spread.low, spread.high, spread.median);
    }
    std::printf("X server with nobody grabbing: %.3f ms CPU per second on the still window, %.3f with the moving "
                "content\n",
                idleStill, idleMoving);
    return 0;
}
