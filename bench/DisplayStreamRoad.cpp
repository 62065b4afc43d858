// bench-libs: nimbra_platform
// The display stream beside FFmpeg's x11grab on the same private Xvfb at 1920 x 1080, in the same run: pictures a
// second and CPU time a second, with a moving picture (tests/support/screen_animator repainting a 960 x 540 area 60
// times a second) and with a still one. Both draw the cursor and take BGRA pictures of the whole screen; FFmpeg runs
// as `ffmpeg -f x11grab -framerate 30 -i :N -f null -`. Each is measured for a while after a warm-up; the X
// server's own CPU time is given beside, since it does the copying for both.
//
//   bench_DisplayStreamRoad [seconds]    (default 8 per measurement)
//
// Prints one figure a line, then the ratios.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/GrabRates.h"
#include "bench/GrabScreen.h"
#include "platform/graphics/DisplayService.h"
#include "platform/graphics/DisplayStream.h"
#include "tests/support/ScreenTools.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;
using platform::DisplayStream;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr auto kWarmUp = 1500ms;

using Figures = GrabRates;

Figures measureDisplayStream(const testsupport::XServer& server, std::chrono::seconds length) {
    std::atomic<uint64_t> pictures{0};
    auto stream = DisplayStream::create(
        platform::DisplayService::mainDisplayId(), kWidth, kHeight, platform::codec::PixelFormat::BGRA32,
        DisplayStream::Properties{.showCursor = true},
        [&](DisplayStream::FrameStatus status, uint64_t, const std::shared_ptr<platform::codec::PixelBuffer>&) {
            pictures += status == DisplayStream::FrameStatus::Complete ? 1 : 0;
        });
    if (!stream || !stream->start()) {
        std::fprintf(stderr, "the display stream did not start\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(kWarmUp);
    const Figures figures = measureGrabRates(
        server.pid(), [&pictures] { return pictures.load(); }, ownCpuMs,
        [length] { std::this_thread::sleep_for(length); });
    stream->stopAndWait();
    return figures;
}

Figures measureFfmpeg(const testsupport::XServer& server, std::chrono::seconds length) {
    return measureFfmpegGrab(server.display(), server.pid(), {"-f", "null", "-"}, kWarmUp, length, 0ms);
}

void print(const char* who, const char* screen, const Figures& figures) {
    std::printf("%s, %s screen: %.1f pictures/s, %.2f ms CPU/s (%.1f%% of a core), %.3f ms CPU/picture; "
                "X server %.1f ms CPU/s\n",
                who, screen, figures.picturesPerSecond, figures.cpuMsPerSecond, figures.cpuMsPerSecond / 10.0,
                figures.cpuMsPerPicture(), figures.serverCpuMsPerSecond);
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 8);
    auto server = startGrabScreen(kWidth, kHeight, "xdotool mousemove 700 400");
    if (!server) {
        return 1;
    }

    Figures ours[2];
    Figures theirs[2];
    {
        testsupport::ScreenAnimator animator(*server, 60, {480, 270, 960, 540});
        ours[0] = measureDisplayStream(*server, length);
        theirs[0] = measureFfmpeg(*server, length);
    }
    ours[1] = measureDisplayStream(*server, length);
    theirs[1] = measureFfmpeg(*server, length);

    print("display stream", "moving", ours[0]);
    print("ffmpeg x11grab", "moving", theirs[0]);
    print("display stream", "still", ours[1]);
    print("ffmpeg x11grab", "still", theirs[1]);
    std::printf("CPU per picture, moving screen, display stream / ffmpeg: %.2f\n",
                theirs[0].cpuMsPerPicture() > 0 ? ours[0].cpuMsPerPicture() / theirs[0].cpuMsPerPicture() : 0.0);
    std::printf("CPU per second, still screen, display stream / ffmpeg: %.3f\n",
                theirs[1].cpuMsPerSecond > 0 ? ours[1].cpuMsPerSecond / theirs[1].cpuMsPerSecond : 0.0);
    std::printf("X server CPU per second, moving screen, display stream / ffmpeg: %.2f\n",
                theirs[0].serverCpuMsPerSecond > 0 ? ours[0].serverCpuMsPerSecond / theirs[0].serverCpuMsPerSecond
                                                   : 0.0);
    return 0;
}
