// bench-libs: nimbra_media nimbra_platform plx_utils
// The whole sending road of one display, capture plus H.264 encoding into pooled blocks (a capture-and-encode unit
// with one listener that hands every block straight back), beside FFmpeg doing the same on the same private Xvfb
// at 1920 x 1080 in the same run:
//   ffmpeg -f x11grab -framerate 30 -i :N -c:v libx264 -preset ultrafast -tune zerolatency -f null -
// With a moving picture (tests/support/screen_animator repainting a 960 x 540 area 60 times a second): encoded
// pictures a second, CPU time a second, CPU time a picture and resident memory of each; then the unit alone on a
// still screen, where only its half-second repeats are encoded. The X server's CPU time is given beside, since it
// does the copying for both.
//
//   bench_CaptureEncodeRoad [seconds]    (default 8 per measurement)
//
// Prints one figure a line, then the ratios.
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
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/MemoryBlockFactory.h"
#include "tests/support/ScreenTools.h"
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
    // Pictures per CPU second: the throughput the goal compares.
    double picturesPerCpuSecond() const { return cpuMsPerSecond > 0 ? picturesPerSecond * 1000.0 / cpuMsPerSecond : 0; }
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
                      residentMiB("self")};
    unit->close(false);
    return true;
}

// FFmpeg and libx264 take a while to start on a busy machine; the warm-up counts from FFmpeg's first picture.
Figures measureFfmpeg(const testsupport::XServer& server, std::chrono::seconds length) {
    double resident = 0;
    const GrabRates rates = measureFfmpegGrab(
        server.display(), server.pid(),
        {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-f", "null", "-"}, kWarmUp, length,
        kStartLimit, [&resident](const FfmpegGrab& ffmpeg) { resident = residentMiB(std::to_string(ffmpeg.pid())); });
    return Figures{rates, resident};
}

void print(const char* who, const char* screen, const Figures& figures) {
    std::printf("%s, %s screen: %.1f pictures/s, %.2f ms CPU/s (%.1f%% of a core), %.3f ms CPU/picture, "
                "%.1f pictures per CPU second, %.1f MiB resident; X server %.1f ms CPU/s\n",
                who, screen, figures.picturesPerSecond, figures.cpuMsPerSecond, figures.cpuMsPerSecond / 10.0,
                figures.cpuMsPerPicture(), figures.picturesPerCpuSecond(), figures.residentMiB,
                figures.serverCpuMsPerSecond);
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 8);
    auto server = startGrabScreen(kWidth, kHeight);
    if (!server) {
        return 1;
    }

    Figures ours;
    Figures theirs;
    Figures still;
    {
        testsupport::ScreenAnimator animator(*server, 60, {480, 270, 960, 540});
        if (!measureUnit(*server, length, ours)) {
            return 1;
        }
        theirs = measureFfmpeg(*server, length);
    }
    if (!measureUnit(*server, length, still)) {
        return 1;
    }

    print("capture-and-encode unit", "moving", ours);
    print("ffmpeg x11grab + libx264", "moving", theirs);
    print("capture-and-encode unit", "still", still);
    std::printf("pictures per CPU second, moving screen, unit / ffmpeg: %.2f\n",
                theirs.picturesPerCpuSecond() > 0 ? ours.picturesPerCpuSecond() / theirs.picturesPerCpuSecond() : 0.0);
    std::printf("resident memory, unit / ffmpeg: %.2f\n",
                theirs.residentMiB > 0 ? ours.residentMiB / theirs.residentMiB : 0.0);
    std::printf("still screen: %.2f%% of a core\n", still.cpuMsPerSecond / 10.0);
    return 0;
}
