// bench-libs: plx_transport plx_utils GTest::gtest
// The whole sending program beside FFmpeg, CPU time per picture, as an outside harness measures it: build/app/ui/nimbra
// in a process of its own (sound capture and thumbnails as it runs them, the frames enciphered and sent to
// test_receiver in another network namespace; bench/SenderProgram.h), and
//   ffmpeg -f x11grab -framerate 30 -i :N -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -f null -
// both pinned to the same processors (taskset), both 4:2:0, on the same private 1920 x 1080 Xvfb showing textured
// content over most of the screen that moves 30 times a second (bench/ScreenDrawing.h, drawn by this program on the
// other processors). The two take turns in rounds, the order swapped every round; the program is ended while FFmpeg
// runs and started again (and the projection with it) for its turn. Each turn is measured over a fixed time after a
// warm-up: the pictures taken (ours: the frames the receiver got; FFmpeg's: its progress reports), the CPU time of the
// whole process, all threads, and of the X server, which does the copying for both. Prints every round, then the pooled
// figures (all CPU time over all pictures of each side), the spread of the rounds' ratios, and the whole program on a
// still screen.
//
//   bench_CaptureEncodeRoad [rounds (9)] [seconds per turn (10)] [sender's processors (4-7)]
//
// With NIMBRA_BENCH_PERF=FILE set, perf records the program's first turn with call graphs into FILE.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/FfmpegGrab.h"
#include "bench/ProcessCpu.h"
#include "bench/RunFigures.h"
#include "bench/ScreenDrawing.h"
#include "bench/SenderProgram.h"
#include "bench/SupportPrograms.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr auto kWarmUp = 1500ms;
constexpr auto kFirstPictureLimit = 20s;

struct Turn {
    double seconds = 0;
    double pictures = 0;
    double cpuMs = 0;
    double serverCpuMs = 0;
    double perPicture() const { return cpuMs / pictures; }
    double serverPerPicture() const { return serverCpuMs / pictures; }
};

template <class Pictures, class Cpu>
Turn measure(pid_t server, std::chrono::seconds length, Pictures pictures, Cpu cpu) {
    Turn turn;
    const double firstPictures = pictures();
    const double firstCpu = cpu();
    const double firstServer = processCpuMs(server);
    const auto start = Clock::now();
    std::this_thread::sleep_for(length);
    turn.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    turn.pictures = pictures() - firstPictures;
    turn.cpuMs = cpu() - firstCpu;
    turn.serverCpuMs = processCpuMs(server) - firstServer;
    return turn;
}

Turn measureOurs(bench::SenderProgram& program, std::chrono::seconds length, bool first) {
    std::string error;
    if (!first && !program.launch(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    std::this_thread::sleep_for(kWarmUp);
    std::optional<testsupport::ChildProcess> perf;
    const char* perfFile = std::getenv("NIMBRA_BENCH_PERF");
    if (first && perfFile != nullptr) {
        perf.emplace();
        perf->start({"perf", "record", "-g", "-p", std::to_string(program.pid()), "-o", perfFile, "--", "sleep",
                     std::to_string(length.count())},
                    std::string(perfFile) + ".txt");
    }
    const Turn turn = measure(
        program.x().pid(), length, [&program] { return static_cast<double>(program.framesReceived()); },
        [&program] { return processCpuMs(program.pid()); });
    if (perf) {
        perf->wait();
    }
    program.quit();
    return turn;
}

Turn measureFfmpeg(bench::SenderProgram& program, const bench::CpuList& cpus, std::chrono::seconds length) {
    FfmpegGrab ffmpeg(
        program.x().display(),
        {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-f", "null", "-"},
        {}, {"taskset", "-c", cpus.text});
    ffmpeg.waitForFirstPicture(kFirstPictureLimit);
    if (ffmpeg.frames() == 0) {
        std::fprintf(stderr, "ffmpeg gave no pictures (is it installed?)\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(kWarmUp);
    // Measured from one progress report to another, so that the pictures counted are those of the measured time.
    ffmpeg.waitForReport();
    const Turn turn = measure(
        program.x().pid(), length, [&ffmpeg] { return static_cast<double>(ffmpeg.waitForReport()); },
        [&ffmpeg] { return processCpuMs(ffmpeg.pid()); });
    ffmpeg.stop();
    return turn;
}

void printTurn(const char* who, const Turn& turn) {
    std::printf("  %-7s %5.1f pictures/s, %6.1f ms CPU/s, %.3f ms CPU/picture; X server %.3f ms/picture\n", who,
                turn.pictures / turn.seconds, turn.cpuMs / turn.seconds, turn.perPicture(), turn.serverPerPicture());
}

struct Pooled {
    double pictures = 0, cpuMs = 0, serverCpuMs = 0, seconds = 0;
    void add(const Turn& turn) {
        pictures += turn.pictures;
        cpuMs += turn.cpuMs;
        serverCpuMs += turn.serverCpuMs;
        seconds += turn.seconds;
    }
    double perPicture() const { return cpuMs / pictures; }
    double withServer() const { return (cpuMs + serverCpuMs) / pictures; }
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::chrono::seconds length(argc > 2 ? std::max(2, std::atoi(argv[2])) : 10);
    const std::optional<bench::CpuList> senderCpus = bench::CpuList::parse(argc > 3 ? argv[3] : "4-7");
    if (!senderCpus) {
        std::fprintf(stderr, "usage: bench_CaptureEncodeRoad [rounds] [seconds per turn] [sender's processors]\n");
        return 2;
    }
    findSupportPrograms();
    bench::pinSelf(senderCpus->others());
    bench::SenderProgram program("capture", kWidth, kHeight, *senderCpus);
    std::string error;
    if (!program.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("the program and ffmpeg on processors %s, everything else on %s; %d rounds of %lld s per turn\n",
                senderCpus->text.c_str(), senderCpus->others().text.c_str(), rounds,
                static_cast<long long>(length.count()));
    std::fflush(stdout);

    Pooled ours, theirs;
    std::vector<double> ratios, ratiosWithServer;
    {
        bench::Motion motion(kWidth, kHeight);
        for (int round = 0; round < rounds; ++round) {
            const bool oursFirst = round % 2 == 0;
            Turn own, ffmpeg;
            if (oursFirst) {
                own = measureOurs(program, length, round == 0);
                ffmpeg = measureFfmpeg(program, *senderCpus, length);
            } else {
                ffmpeg = measureFfmpeg(program, *senderCpus, length);
                own = measureOurs(program, length, false);
            }
            ours.add(own);
            theirs.add(ffmpeg);
            ratios.push_back(own.perPicture() / ffmpeg.perPicture());
            ratiosWithServer.push_back((own.perPicture() + own.serverPerPicture()) /
                                       (ffmpeg.perPicture() + ffmpeg.serverPerPicture()));
            std::printf("round %d (%s first):\n", round + 1, oursFirst ? "ours" : "ffmpeg");
            printTurn("ours", own);
            printTurn("ffmpeg", ffmpeg);
            std::printf("  CPU per picture, ours / ffmpeg: %.2f; with the X server's on each side: %.2f\n",
                        ratios.back(), ratiosWithServer.back());
            std::fflush(stdout);
        }
    }
    // The program projecting a still screen: sound capture, thumbnails and the half-second repeats.
    if (!program.launch(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(3s);
    std::vector<double> still;
    for (int round = 0; round < 3; ++round) {
        const Turn turn = measure(
            program.x().pid(), std::max<std::chrono::seconds>(length / 2, 5s), [] { return 1.0; },
            [&program] { return processCpuMs(program.pid()); });
        still.push_back(turn.cpuMs / turn.seconds / 10.0);
    }

    const bench::Spread spread = bench::Spread::of(ratios);
    const bench::Spread spreadWithServer = bench::Spread::of(ratiosWithServer);
    std::printf("\npooled over %d rounds of %lld s, moving content:\n", rounds, static_cast<long long>(length.count()));
    std::printf("  ours:   %.1f pictures/s, %.3f ms CPU/picture (%.1f%% of a core), X server %.3f ms/picture\n",
                ours.pictures / ours.seconds, ours.perPicture(), ours.cpuMs / ours.seconds / 10.0,
                ours.serverCpuMs / ours.pictures);
    std::printf("  ffmpeg: %.1f pictures/s, %.3f ms CPU/picture (%.1f%% of a core), X server %.3f ms/picture\n",
                theirs.pictures / theirs.seconds, theirs.perPicture(), theirs.cpuMs / theirs.seconds / 10.0,
                theirs.serverCpuMs / theirs.pictures);
    std::printf("CPU per picture, ours / ffmpeg: %.2f pooled; rounds %.2f-%.2f, median %.2f (goal <= 0.6)\n",
                ours.perPicture() / theirs.perPicture(), spread.low, spread.high, spread.median);
    std::printf("with the X server's on each side: %.2f pooled; rounds %.2f-%.2f, median %.2f\n",
                ours.withServer() / theirs.withServer(), spreadWithServer.low, spreadWithServer.high,
                spreadWithServer.median);
    const bench::Spread stillSpread = bench::Spread::of(still);
    std::printf("still screen while projecting, whole program: %.2f%% of a core (rounds %.2f-%.2f)\n",
                stillSpread.median, stillSpread.low, stillSpread.high);
    return 0;
}
