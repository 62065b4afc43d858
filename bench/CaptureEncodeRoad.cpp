// bench-libs: nimbra_media nimbra_platform plx_utils
// The whole sending road of one display, capture plus H.264 encoding into pooled blocks (a capture-and-encode unit
// with one listener that hands every block straight back), beside FFmpeg doing the same on the same private Xvfb
// at 1920 x 1080, 4:2:0 on both sides:
//   ffmpeg -f x11grab -framerate 30 -i :N -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -f null -
// and the same with -threads 4, the thread count of our encoder. The screen shows moving content with texture (a
// 960 x 540 block of small coloured squares copied to a new place 30 times a second, by a process of its own, so that
// the drawing's CPU time is counted on neither side). The sides run in alternating rounds on the same screen; each
// figure is the median of its rounds: CPU time a picture of the process and of the X server (which does the copying for
// both), pictures a second, resident memory. Then the unit alone on a still screen, where only its half-second repeats
// are encoded.
//
//   bench_CaptureEncodeRoad [seconds per round] [rounds]    (default 6 and 5)
//   bench_CaptureEncodeRoad --draw    (the drawing process: moves the texture on $DISPLAY until its input closes)
//
// Prints one figure a line, then the ratios.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/media/AVDataSource.h"
#include "bench/GrabRates.h"
#include "bench/GrabScreen.h"
#include "bench/MovingTexture.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/MemoryBlockFactory.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr auto kWarmUp = 1500ms;
constexpr auto kStartLimit = 15s;

// The unit's or FFmpeg's rates with the resident memory of its process.
struct Figures : GrabRates {
    double residentMiB = 0;
    // Filled by medianOf: the median of the rounds' CPU time a picture, the process's and the X server's.
    double perPicture = 0;
    double serverPerPicture = 0;
};

// VmRSS of a process, in MiB; 0 when it cannot be read.
double residentMiB(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

// Counts the encoded frames and hands every block back at once, as a stream that sends at once would.
class CountingListener : public media::AVDataSourceListener {
public:
    void onAVDataSourceVideoData(media::AVDataSource*, const std::shared_ptr<PLX::MemoryBlock>& block) override {
        ++frames;
        PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kVideo)->recycle(block);
    }
    void onAVDataSourceAudioData(media::AVDataSource*, const std::shared_ptr<PLX::MemoryBlock>& block) override {
        PLX::MemoryBlockFactory::SharedInstance(PLX::MemoryBlockFactory::kAudio)->recycle(block);
    }
    void onAVDataSourceError(media::AVDataSource*, int32_t code) override {
        std::fprintf(stderr, "unit error %d\n", code);
    }

    std::atomic<uint64_t> frames{0};
};

// The moving texture drawn by this program started again with --draw, in a process of its own: a thread of ours would
// add its CPU time to the unit's and not to FFmpeg's. It draws until its input closes, here or when we exit.
class DrawingProcess {
public:
    DrawingProcess() {
        int ends[2];
        if (pipe(ends) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        char program[] = "/proc/self/exe";
        char mode[] = "--draw";
        char* argv[] = {program, mode, nullptr};
        if (posix_spawn(&mPid, program, &actions, nullptr, argv, environ) != 0) {
            mPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(ends[0]);
        mInput = ends[1];
    }
    ~DrawingProcess() {
        if (mInput >= 0) {
            close(mInput);
        }
        if (mPid > 0) {
            waitpid(mPid, nullptr, 0);
        }
    }
    DrawingProcess(const DrawingProcess&) = delete;
    DrawingProcess& operator=(const DrawingProcess&) = delete;

    bool running() const { return mPid > 0; }

private:
    pid_t mPid = -1;
    int mInput = -1;
};

// The drawing process's life: the texture moves until the input closes.
int drawUntilInputCloses() {
    MovingTexture motion;
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// A unit of the main display, measured over `length` after a warm-up while the main loop runs (it drives the idle
// repeats); false when it cannot be opened or started.
bool measureUnit(const testsupport::XServer& server, std::chrono::seconds length, Figures& figures) {
    auto listener = std::make_shared<CountingListener>();
    auto unit = media::AVDataSource::create();
    media::AVDataSourceConfig config;
    config.video.type = 1;
    config.video.index = -1;
    if (unit->open(config) != PLX::eErrorCodeSuccess) {
        std::fprintf(stderr, "the unit did not open\n");
        return false;
    }
    unit->regDataSourceListener(listener);
    if (unit->start(false) != PLX::eErrorCodeSuccess) {
        std::fprintf(stderr, "the unit did not start\n");
        return false;
    }
    platform::dispatch::runMainLoopFor(kWarmUp);
    figures = Figures{measureGrabRates(
                          server.pid(), [&listener] { return listener->frames.load(); }, ownCpuMs,
                          [length] { platform::dispatch::runMainLoopFor(length); }),
                      residentMiB("self"), 0, 0};
    unit->close(false);
    return true;
}

// FFmpeg and libx264 take a while to start on a busy machine; the warm-up counts from FFmpeg's first picture.
Figures measureFfmpeg(const testsupport::XServer& server, std::chrono::seconds length, bool sameThreads) {
    double resident = 0;
    std::vector<std::string> output = {"-pix_fmt", "yuv420p",   "-c:v",  "libx264",
                                       "-preset",  "ultrafast", "-tune", "zerolatency"};
    if (sameThreads) {
        output.insert(output.end(), {"-threads", "4"});
    }
    output.insert(output.end(), {"-f", "null", "-"});
    const GrabRates rates = measureFfmpegGrab(
        server.display(), server.pid(), output, kWarmUp, length, kStartLimit,
        [&resident](const FfmpegGrab& ffmpeg) { resident = residentMiB(std::to_string(ffmpeg.pid())); });
    return Figures{rates, resident, 0, 0};
}

// The median of each figure over the rounds.
Figures medianOf(const std::vector<Figures>& rounds) {
    auto pick = [&rounds](auto value) {
        std::vector<double> values;
        for (const Figures& round : rounds) {
            values.push_back(value(round));
        }
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    Figures figures;
    figures.picturesPerSecond = pick([](const Figures& f) { return f.picturesPerSecond; });
    figures.cpuMsPerSecond = pick([](const Figures& f) { return f.cpuMsPerSecond; });
    figures.serverCpuMsPerSecond = pick([](const Figures& f) { return f.serverCpuMsPerSecond; });
    figures.residentMiB = pick([](const Figures& f) { return f.residentMiB; });
    figures.perPicture = pick([](const Figures& f) { return f.cpuMsPerPicture(); });
    figures.serverPerPicture = pick(
        [](const Figures& f) { return f.picturesPerSecond > 0 ? f.serverCpuMsPerSecond / f.picturesPerSecond : 0; });
    return figures;
}

void print(const char* who, const char* screen, const Figures& figures) {
    std::printf("%s, %s screen: %.1f pictures/s, %.2f ms CPU/s (%.1f%% of a core), %.3f ms CPU/picture, "
                "%.1f MiB resident; X server %.1f ms CPU/s, %.3f ms CPU/picture\n",
                who, screen, figures.picturesPerSecond, figures.cpuMsPerSecond, figures.cpuMsPerSecond / 10.0,
                figures.perPicture, figures.residentMiB, figures.serverCpuMsPerSecond, figures.serverPerPicture);
}

double ratio(double ours, double theirs) {
    return theirs > 0 ? ours / theirs : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--draw") {
        return drawUntilInputCloses();
    }
    const std::chrono::seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 6);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    auto server = startGrabScreen(kWidth, kHeight);
    if (!server) {
        return 1;
    }

    std::vector<Figures> ours, theirs, theirsSameThreads, still;
    {
        DrawingProcess motion;
        if (!motion.running()) {
            std::fprintf(stderr, "the drawing process did not start\n");
            return 1;
        }
        for (int round = 0; round < rounds; ++round) {
            Figures figures;
            if (!measureUnit(*server, length, figures)) {
                return 1;
            }
            ours.push_back(figures);
            theirs.push_back(measureFfmpeg(*server, length, false));
            theirsSameThreads.push_back(measureFfmpeg(*server, length, true));
        }
    }
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        Figures figures;
        if (!measureUnit(*server, length, figures)) {
            return 1;
        }
        still.push_back(figures);
    }

    const Figures unit = medianOf(ours);
    const Figures ffmpeg = medianOf(theirs);
    const Figures ffmpegFour = medianOf(theirsSameThreads);
    const Figures idle = medianOf(still);
    std::printf("%d alternating rounds of %lld s, medians\n", rounds, static_cast<long long>(length.count()));
    print("capture-and-encode unit", "moving", unit);
    print("ffmpeg x11grab + libx264 (4:2:0)", "moving", ffmpeg);
    print("ffmpeg x11grab + libx264 (4:2:0, -threads 4)", "moving", ffmpegFour);
    print("capture-and-encode unit", "still", idle);
    std::printf("CPU per picture, unit / ffmpeg: %.2f (goal <= 0.6); with the X server's on each side: %.2f\n",
                ratio(unit.perPicture, ffmpeg.perPicture),
                ratio(unit.perPicture + unit.serverPerPicture, ffmpeg.perPicture + ffmpeg.serverPerPicture));
    std::printf("CPU per picture, unit / ffmpeg -threads 4: %.2f; with the X server's on each side: %.2f\n",
                ratio(unit.perPicture, ffmpegFour.perPicture),
                ratio(unit.perPicture + unit.serverPerPicture, ffmpegFour.perPicture + ffmpegFour.serverPerPicture));
    std::printf("resident memory, unit / ffmpeg: %.2f\n", ratio(unit.residentMiB, ffmpeg.residentMiB));
    std::printf("still screen, the unit alone: %.2f%% of a core\n", idle.cpuMsPerSecond / 10.0);
    return 0;
}
