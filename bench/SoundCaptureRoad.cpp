// bench-libs: nimbra_media nimbra_platform plx_utils
// The shared sound capturer as the application opens it (the loopback device, 44.1 kHz mono 16-bit) on a private
// PulseAudio, beside parec recording the same device in the same format. Prints one figure per line: CPU time per
// second of capture (this process, which holds nothing but the capture, and parec's own), and the delay from starting
// paplay to the first delivered block that carries sound (median of several runs, recording already under way; for
// parec, to the first sounding bytes on its output). Both delays include paplay's own start.
#include "app/media/AudioCaptureAU.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundTools.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using media::AudioCaptureAU;
using Clock = std::chrono::steady_clock;

constexpr int kSampleRate = 44100;
constexpr auto kCpuRun = 5s;
constexpr int kDelayRuns = 7;

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool sounding(const uint8_t* data, size_t length) {
    return std::any_of(data, data + length, [](uint8_t b) { return b != 0; });
}

// Counts the frames delivered and notes when the first sounding block arrived since the last reset.
class Listener : public media::AudioPacketAvailableDelegate {
public:
    void audioCaptureAU(AudioCaptureAU*, const uint8_t* data, int32_t dataSize, int32_t numSamples, uint32_t,
                        uint64_t) override {
        frames += static_cast<uint64_t>(numSamples);
        if (firstSound == 0 && sounding(data, static_cast<size_t>(dataSize))) {
            firstSound = Clock::now().time_since_epoch().count();
        }
    }
    std::atomic<uint64_t> frames{0};
    std::atomic<int64_t> firstSound{0};
};

// parec on the loopback's input side, its output read through a pipe; returns the pid and the read end.
pid_t startParec(const testsupport::PulseServer& server, int& readEnd) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        setenv("PULSE_SERVER", server.address().c_str(), 1);
        execlp("parec", "parec", "--raw", "--latency-msec=12", "--device=BlackHole2ch_UID.monitor", "--rate=44100",
               "--channels=1", "--format=s16le", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipeEnds[1]);
    readEnd = pipeEnds[0];
    return pid;
}

void stopChild(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main() {
    std::string error;
    auto pulse = testsupport::PulseServer::start(
        {.sinks = {"Speakers", "BlackHole2ch_UID"}, .defaultSink = "BlackHole2ch_UID"}, error);
    if (!pulse) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    pulse->makeDefault();
    testsupport::TempDir dir;
    const std::string tone = dir / "tone.wav";
    if (!testsupport::makeTone(tone, 1000, 30)) {
        std::fprintf(stderr, "sox failed\n");
        return 1;
    }
    media::AudioCaptureConfig config;
    config.source = media::AudioCaptureConfig::kSourceLoopback;
    config.sampleRate = kSampleRate;
    config.numOfChannels = 1;
    config.bitsPerSample = 16;
    config.formatFlags = media::kAudioFormatFlagSignedInteger | media::kAudioFormatFlagPacked;
    AudioCaptureAU& capturer = AudioCaptureAU::sharedInstance();
    auto listener = std::make_shared<Listener>();
    capturer.addDelegate(listener);
    if (capturer.open(config) != 0 || capturer.start() != 0) {
        std::fprintf(stderr, "the sound capturer did not start\n");
        return 1;
    }

    // CPU time per second of capture, with a tone playing throughout.
    {
        testsupport::TonePlayer player(*pulse, tone, dir / "paplay.log");
        std::this_thread::sleep_for(500ms);
        const double before = cpuSeconds(RUSAGE_SELF);
        const uint64_t framesBefore = listener->frames;
        std::this_thread::sleep_for(kCpuRun);
        const double used = cpuSeconds(RUSAGE_SELF) - before;
        const double capturedSeconds = static_cast<double>(listener->frames - framesBefore) / kSampleRate;
        std::printf("capture CPU per second of sound (ours): %.3f ms\n", used * 1000 / capturedSeconds);

        int readEnd = -1;
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        const pid_t parec = startParec(*pulse, readEnd);
        std::vector<uint8_t> buffer(65536);
        size_t bytes = 0;
        const auto until = Clock::now() + kCpuRun;
        while (Clock::now() < until) {
            const ssize_t got = ::read(readEnd, buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            bytes += static_cast<size_t>(got);
        }
        stopChild(parec);
        ::close(readEnd);
        const double parecUsed = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        // parec's whole life, start-up included, over what it recorded.
        std::printf("capture CPU per second of sound (parec): %.3f ms\n",
                    parecUsed * 1000 / (static_cast<double>(bytes) / (kSampleRate * 2)));
    }

    // Delay from starting paplay to the first sounding block.
    std::vector<double> ours;
    std::vector<double> parecDelays;
    for (int run = 0; run < kDelayRuns; ++run) {
        listener->firstSound = 0;
        int readEnd = -1;
        const pid_t parec = startParec(*pulse, readEnd);
        std::atomic<int64_t> parecFirstSound{0};
        std::thread reader([&] {
            std::vector<uint8_t> buffer(4096);
            ssize_t got;
            while ((got = ::read(readEnd, buffer.data(), buffer.size())) > 0) {
                if (parecFirstSound == 0 && sounding(buffer.data(), static_cast<size_t>(got))) {
                    parecFirstSound = Clock::now().time_since_epoch().count();
                }
            }
        });
        // Both recording before the sound starts, long enough for an idle loopback to have taken up the recordings'
        // pace (it finishes the long block it was idling in first).
        std::this_thread::sleep_for(1500ms);
        const int64_t started = Clock::now().time_since_epoch().count();
        {
            testsupport::TonePlayer player(*pulse, tone, dir / "paplay.log");
            const auto limit = Clock::now() + 10s;
            while ((listener->firstSound == 0 || parecFirstSound == 0) && Clock::now() < limit) {
                std::this_thread::sleep_for(1ms);
            }
        }
        stopChild(parec);
        reader.join();
        ::close(readEnd);
        if (listener->firstSound != 0) {
            ours.push_back(static_cast<double>(listener->firstSound - started) / 1e6);
        }
        if (parecFirstSound != 0) {
            parecDelays.push_back(static_cast<double>(parecFirstSound - started) / 1e6);
        }
        std::this_thread::sleep_for(200ms); // the loopback falls silent again
    }
    std::printf("paplay start to first sounding block (ours, median of %zu): %.1f ms\n", ours.size(), median(ours));
    std::printf("paplay start to first sounding bytes (parec, median of %zu): %.1f ms\n", parecDelays.size(),
                median(parecDelays));

    capturer.removeDelegate(listener.get());
    capturer.close(true);
    platform::dispatch::runMainLoopFor(std::chrono::milliseconds(AudioCaptureAU::kDeferredCloseMs + 500));
    return 0;
}
