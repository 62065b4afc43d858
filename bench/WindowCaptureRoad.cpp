// bench-libs: nimbra_media nimbra_platform plx_utils
// Window capture of a 1280 x 720 window (tests/support/test_window, patterned) on a private Xvfb, beside FFmpeg's
// own window grabber (ffmpeg -f x11grab -window_id) on the same window in the same run, both asked for 30 pictures
// a second for the same time. Prints, one a line for each: pictures per second, and CPU time per picture, split
// into the grabbing process and the X server (which does the copying for both); then the ratio of the two CPU
// times per picture (ours over FFmpeg's). FFmpeg's figures include its own start-up, which is small beside the run.
#include "app/media/WindowCapture.h"
#include "bench/ProcessCpu.h"
#include "bench/SupportPrograms.h"
#include "source/Utils/ErrorCode.h"
#include "tests/support/TestWindowProcess.h"
#include "tests/support/XServer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRunTime = 10s;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Figures {
    int pictures = 0;
    double seconds = 0;
    double processCpuMs = 0;
    double serverCpuMs = 0;
};

double cpuMs(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

Figures ours(uint32_t window, pid_t server) {
    media::WindowCapture capture;
    std::atomic<int> pictures{0};
    media::VideoCaptureConfig config;
    config.type = media::VideoCaptureConfig::kTypeWindow;
    config.index = static_cast<int32_t>(window);
    config.fps = 30;
    config.pixelFormat = media::VideoCaptureConfig::kPixelFormatBGRA;
    config.videoHandler = [&](const auto&, const auto&, const auto&, uint32_t, bool) { ++pictures; };
    if (capture.open(config) != PLX::eErrorCodeSuccess) {
        std::fprintf(stderr, "window capture did not open\n");
        std::exit(1);
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double serverBefore = processCpuMs(server);
    const Clock::time_point start = Clock::now();
    capture.start();
    std::this_thread::sleep_for(kRunTime);
    capture.stop();
    Figures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    figures.pictures = pictures;
    figures.processCpuMs = cpuMs(after) - cpuMs(before);
    figures.serverCpuMs = processCpuMs(server) - serverBefore;
    return figures;
}

Figures ffmpeg(uint32_t window, const std::string& display, pid_t server) {
    const std::string log = "/tmp/window-capture-road-ffmpeg-" + std::to_string(getpid()) + ".log";
    const std::string seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kRunTime).count());
    const std::vector<std::string> arguments = {
        "ffmpeg", "-nostdin",   "-hide_banner",         "-loglevel", "info",  "-f", "x11grab", "-framerate",
        "30",     "-window_id", std::to_string(window), "-i",        display, "-t", seconds,   "-f",
        "null",   "-"};
    const double serverBefore = processCpuMs(server);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        freopen(log.c_str(), "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.processCpuMs = cpuMs(usage);
    figures.serverCpuMs = processCpuMs(server) - serverBefore;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(log.c_str());
    // The last progress line: "frame=  300 fps= 30 ...".
    std::smatch match;
    std::string rest = text;
    while (std::regex_search(rest, match, std::regex(R"(frame= *(\d+))"))) {
        figures.pictures = std::stoi(match[1]);
        rest = match.suffix();
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures.pictures == 0) {
        std::fprintf(stderr, "ffmpeg failed:\n%s\n", text.c_str());
        std::exit(1);
    }
    return figures;
}

double perPicture(const Figures& figures) {
    return (figures.processCpuMs + figures.serverCpuMs) / figures.pictures;
}

void print(const char* what, const Figures& figures) {
    std::printf("%s: %.1f pictures/s (%d in %.1f s)\n", what, figures.pictures / figures.seconds, figures.pictures,
                figures.seconds);
    std::printf("%s: %.2f ms CPU per picture (grabber %.2f, X server %.2f)\n", what, perPicture(figures),
                figures.processCpuMs / figures.pictures, figures.serverCpuMs / figures.pictures);
}

} // namespace

int main() {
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
    const Figures own = ours(window->window(), xserver);
    const Figures theirs = ffmpeg(window->window(), server->display(), xserver);
    print("window capture 1280x720", own);
    print("ffmpeg x11grab 1280x720", theirs);
    std::printf("CPU per picture, ours / ffmpeg: %.2f\n", perPicture(own) / perPicture(theirs));
    return 0;
}
