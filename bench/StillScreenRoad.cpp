// bench-libs: nimbra_core nimbra_media nimbra_platform plx_session plx_transport plx_utils
// A still screen while projecting: the sender core (the facade, as the program runs it) projecting a private
// 1920 x 1080 Xvfb screen with detail (the grab roads' pattern and the moving roads' textured tiles, drawn once) to the
// test receiver in another process, with the sound of the loopback device of a private PulseAudio captured as the
// program captures it, and the thumbnails the receiver gets while projecting. Nothing on the screen or in the sound
// changes. Prints the CPU time of the whole sending process (this one, /proc) as a share of one core, rounds of N
// seconds (default 20, 5 rounds): the median, the lowest and the highest round, and where the time of the median round
// went, thread by thread. The peer, in as many rounds once the projection has ended (alone, since the server sends
// every recording stream of a device at the shortest delay any of them asks for): parec recording the same device in
// the same format and fragments, the least any sound capture costs.
//
//   bench_StillScreenRoad [seconds per round] [rounds]
#include "app/core/QV.h"
#include "bench/BenchProjector.h"
#include "bench/GrabScreen.h"
#include "bench/ProcessCpu.h"
#include "bench/ScreenDrawing.h"
#include "bench/SupportPrograms.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Shell.h"
#include "tests/support/TestReceiverProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// CPU time so far of each thread of this process, by thread name (threads of one name summed), in milliseconds.
std::map<std::string, double> threadCpuMs() {
    std::map<std::string, double> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = text.find('(');
        const size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long user = 0;
        unsigned long long system = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14) {
                user = std::stoull(field);
            } else if (index == 15) {
                system = std::stoull(field);
                break;
            }
        }
        threads[name] += static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return threads;
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(5, std::atoi(argv[1])) : 20);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // The figures keep standard output; the application's console lines (the thumbnails' and the session's) go.
    FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (out == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    findSupportPrograms();
    testsupport::TempDir home;
    useBenchHome(home);
    auto server = startGrabScreen(kWidth, kHeight);
    if (!server) {
        return 1;
    }
    bench::ScreenDrawing(kWidth, kHeight).draw(true);
    std::string error;
    auto pulse = testsupport::PulseServer::start({.sinks = {"Speakers", "BlackHole2ch_UID"}}, error);
    if (!pulse) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    pulse->makeDefault();
    testsupport::TestReceiverProcess receiver;
    if (!receiver.start()) {
        std::fprintf(stderr, "the test receiver did not start: %s\n", receiver.output().c_str());
        return 1;
    }

    const std::optional<std::string> projected = startProjecting(receiver);
    if (!projected) {
        return 1;
    }
    const std::string uid = *projected;
    QV* facade = QV::SharedInstance();
    // A stream starts muted; the user turns the sound on, and the sound is captured while it is sent.
    facade->unmute(uid);
    // The stream settles: the first pictures, the still picture's key frame, the first thumbnails.
    platform::dispatch::runMainLoopFor(8s);

    std::vector<double> ours;
    std::vector<std::map<std::string, double>> byThread;
    size_t imagesBefore = 0;
    for (const std::string& event : receiver.events()) {
        imagesBefore += event.rfind("image ", 0) == 0 ? 1 : 0;
    }
    for (int round = 0; round < rounds; ++round) {
        const double before = processCpuMs(getpid());
        const std::map<std::string, double> threadsBefore = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        platform::dispatch::runMainLoopFor(length);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours.push_back((processCpuMs(getpid()) - before) / seconds / 10.0);
        std::map<std::string, double> threads = threadCpuMs();
        for (auto& [name, ms] : threads) {
            const auto was = threadsBefore.find(name);
            ms = (ms - (was != threadsBefore.end() ? was->second : 0.0)) / seconds / 10.0;
        }
        byThread.push_back(threads);
    }
    size_t images = 0;
    for (const std::string& event : receiver.events()) {
        images += event.rfind("image ", 0) == 0 ? 1 : 0;
    }
    facade->disconnect(uid);
    platform::dispatch::runMainLoopFor(1500ms);
    QV::stop();

    // The peer, alone, in as many rounds: parec recording the loopback device's monitor as our capture does (44.1 kHz,
    // mono, 16-bit, the sound in fragments of three 512-frame blocks).
    std::vector<double> parec;
    const pid_t peer = fork();
    if (peer == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execlp("parec", "parec", "--device=BlackHole2ch_UID.monitor", "--rate=44100", "--channels=1", "--format=s16le",
               "--latency-msec=35", nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(1s);
    for (int round = 0; round < rounds; ++round) {
        const double before = processCpuMs(peer);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(length);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        parec.push_back((processCpuMs(peer) - before) / seconds / 10.0);
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);

    const double middle = median(ours);
    std::fprintf(out,
                 "still screen while projecting with sound, whole sending process, %d rounds of %lld s: median %.2f%% "
                 "of a core (rounds %.2f%% to %.2f%%; goal < 1.5%%: %s)\n",
                 rounds, static_cast<long long>(length.count()), middle, *std::min_element(ours.begin(), ours.end()),
                 *std::max_element(ours.begin(), ours.end()), middle < 1.5 ? "met" : "missed");
    std::fprintf(out, "peer, parec recording the same sound: median %.2f%% of a core (rounds %.2f%% to %.2f%%)\n",
                 median(parec), *std::min_element(parec.begin(), parec.end()),
                 *std::max_element(parec.begin(), parec.end()));
    std::fprintf(out, "thumbnails the receiver got during the rounds: %zu\n", images - imagesBefore);
    const size_t at = static_cast<size_t>(std::distance(ours.begin(), std::find(ours.begin(), ours.end(), middle)));
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, share] : byThread[at]) {
        if (share >= 0.005) {
            threads.emplace_back(share, name);
        }
    }
    std::sort(threads.rbegin(), threads.rend());
    std::fprintf(out, "by thread in the median round (%% of a core):");
    for (const auto& [share, name] : threads) {
        std::fprintf(out, " %s %.2f;", name.c_str(), share);
    }
    std::fprintf(out, "\n");
    std::fclose(out);
    return 0;
}
