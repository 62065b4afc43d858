// bench-libs: plx_transport plx_utils avcodec avutil GTest::gtest
// Glass to glass, as an outside harness measures it: a counter drawn on a private 1920 x 1080 Xvfb screen, the whole
// sending program (build/app/ui/nimbra, in a process of its own with sound capture and thumbnails as it runs them,
// bench/SenderProgram.h) projecting the screen to test_receiver in another network namespace (our receiver half,
// which writes every frame it gets), and this program reading each frame the moment the receiver has written it
// (inotify), decoding it with libavcodec and reading the counter. All times are CLOCK_MONOTONIC on this machine.
//
//   - continuous: the counter and textured content over most of the screen, both moving, drawn 30 times a second;
//   - single: the counter alone, changed every 1.0 to 1.6 s on an otherwise still screen;
//   - each again with other work on the machine: 4 busy loops beside the sender on its cores.
//
// Each run draws for a while, starting at a random moment (so at a random phase against the capture); the runs of
// the four kinds take turns. Per frame: draw -> capture (the frame's time stamp is the moment the screen was read),
// capture -> received (the receiver has written the frame), received -> decoded, and draw -> decoded, the glass to
// glass figure. For each kind: every run's p50 / p90 / p99, the percentiles of all runs' frames pooled, and the spread
// of the runs' p50 and p99; a single change that took longer than the goal's p99, with where its time went and the
// frame the receiver got just before it. Last, the screen left still while projecting: the CPU time of the whole
// sending process.
//
//   bench_GlassToGlassRoad [runs (9)] [seconds per run (20)] [sender's processors (4-7)]
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
constexpr int kDrawsPerSecond = 30;

uint64_t now() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

double ms(uint64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

struct FrameTimes {
    double drawToCapture = 0;
    double captureToReceived = 0;
    double receivedToDecoded = 0;
    double glassToGlass = 0;
    // The frame's size, and the frame the receiver wrote before it: whether a key frame, its size, how much earlier.
    size_t bytes = 0;
    bool keyBefore = false;
    size_t bytesBefore = 0;
    double receivedAfterBefore = 0;
};

// Follows the receiver's dump: every frame is read when the receiver has indexed it, decoded, and matched with the
// draw of the counter value it shows (the first frame showing a value counts).
class DumpReader {
public:
    explicit DumpReader(const std::string& folder) : mFolder(folder) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        mDecoder = avcodec_alloc_context3(codec);
        mDecoder->thread_count = 1;
        mDecoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(mDecoder, codec, nullptr);
        mFrame = av_frame_alloc();
        mPacket = av_packet_alloc();
        mInotify = inotify_init1(IN_CLOEXEC);
        mThread = std::thread([this] { run(); });
    }
    ~DumpReader() {
        mStop = true;
        mThread.join();
        ::close(mInotify);
        av_packet_free(&mPacket);
        av_frame_free(&mFrame);
        avcodec_free_context(&mDecoder);
    }
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    void drawn(uint32_t value, uint64_t time) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDraws[value] = time;
    }
    std::vector<FrameTimes> take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<FrameTimes> taken;
        taken.swap(mTimes);
        return taken;
    }

private:
    void run() {
        std::string index;
        while (!mStop && index.empty()) {
            for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("video-", 0) == 0 && name.ends_with(".frames")) {
                    index = entry.path();
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        inotify_add_watch(mInotify, index.c_str(), IN_MODIFY);
        std::ifstream lines(index);
        std::ifstream bytes(index.substr(0, index.size() - 7) + ".h264", std::ios::binary);
        std::string pending;
        std::vector<uint8_t> data;
        while (!mStop) {
            pollfd wait{mInotify, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                char events[4096];
                [[maybe_unused]] const ssize_t got = ::read(mInotify, events, sizeof(events));
            }
            lines.clear();
            for (std::string line; std::getline(lines, line);) {
                if (lines.eof()) { // a line still being written
                    pending += line;
                    break;
                }
                line = pending + line;
                pending.clear();
                unsigned long long timestamp = 0;
                int key = 0;
                size_t length = 0;
                if (std::sscanf(line.c_str(), "%llu %d %zu", &timestamp, &key, &length) != 3) {
                    continue;
                }
                // Received when its line is read: a frame written while the one before it was being decoded is seen
                // only once that is done, and never before it was written (so never before its capture).
                const uint64_t received = now();
                data.resize(length);
                bytes.clear();
                bytes.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length));
                decode(data, timestamp, received);
                mBefore = {key != 0, length, received};
            }
        }
    }

    void decode(std::vector<uint8_t>& data, uint64_t captured, uint64_t received) {
        mPacket->data = data.data();
        mPacket->size = static_cast<int>(data.size());
        if (avcodec_send_packet(mDecoder, mPacket) < 0) {
            return;
        }
        while (avcodec_receive_frame(mDecoder, mFrame) == 0) {
            const uint64_t decoded = now();
            const std::optional<uint32_t> value =
                bench::ScreenDrawing::readCounter(mFrame->data[0], mFrame->linesize[0]);
            std::lock_guard<std::mutex> lock(mMutex);
            if (!value || *value == mLastValue) {
                continue; // a repeat, or the same value again
            }
            mLastValue = *value;
            const auto draw = mDraws.find(*value);
            if (draw == mDraws.end() || captured < draw->second) {
                continue;
            }
            mTimes.push_back({ms(captured - draw->second), ms(received - captured), ms(decoded - received),
                              ms(decoded - draw->second), data.size(), mBefore.key, mBefore.bytes,
                              ms(received - mBefore.received)});
        }
    }

    std::string mFolder;
    AVCodecContext* mDecoder = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    int mInotify = -1;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    std::map<uint32_t, uint64_t> mDraws;
    std::vector<FrameTimes> mTimes;
    std::optional<uint32_t> mLastValue;
    struct {
        bool key = false;
        size_t bytes = 0;
        uint64_t received = 0;
    } mBefore;
    std::thread mThread;
};

struct Kind {
    const char* name;
    bool continuous;
    bool loaded;
    double p50Goal;
    double p99Goal;
};

// One run: the drawing starts at a random moment, then goes on for `length`; the times of its frames.
std::vector<FrameTimes> drawRun(bench::ScreenDrawing& drawing, DumpReader& reader, uint32_t& value, bool continuous,
                                std::chrono::seconds length, std::mt19937_64& random) {
    reader.take();
    auto next =
        Clock::now() + std::chrono::microseconds(std::uniform_int_distribution<int>(300'000, 1'300'000)(random));
    const auto end = next + length;
    while (next < end) {
        std::this_thread::sleep_until(next);
        const uint32_t shown = ++value & 0xFFFF;
        drawing.draw(continuous, shown, [&reader, shown] { reader.drawn(shown, now()); });
        next += continuous ? std::chrono::nanoseconds(1'000'000'000 / kDrawsPerSecond)
                           : std::chrono::nanoseconds(
                                 std::uniform_int_distribution<int64_t>(1'000'000'000, 1'600'000'000)(random));
    }
    std::this_thread::sleep_for(700ms);
    return reader.take();
}

std::vector<double> field(const std::vector<FrameTimes>& times, double FrameTimes::*member) {
    std::vector<double> values;
    for (const FrameTimes& t : times) {
        values.push_back(t.*member);
    }
    return values;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::chrono::seconds length(argc > 2 ? std::max(2, std::atoi(argv[2])) : 20);
    const std::optional<bench::CpuList> senderCpus = bench::CpuList::parse(argc > 3 ? argv[3] : "4-7");
    if (!senderCpus) {
        std::fprintf(stderr, "usage: bench_GlassToGlassRoad [runs] [seconds per run] [sender's processors]\n");
        return 2;
    }
    findSupportPrograms();
    bench::pinSelf(senderCpus->others());
    bench::SenderProgram program("glass", kWidth, kHeight, *senderCpus);
    std::string error;
    if (!program.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("sender on processors %s, everything else on %s; %d runs of %lld s of each kind, in turns\n",
                senderCpus->text.c_str(), senderCpus->others().text.c_str(), runs,
                static_cast<long long>(length.count()));
    std::fflush(stdout);
    bench::ScreenDrawing drawing(kWidth, kHeight);
    uint32_t value = 1;
    drawing.draw(false, value);
    DumpReader reader(program.receiver().folder());
    std::this_thread::sleep_for(1500ms);

    const std::vector<Kind> kinds = {{"continuous", true, false, 17, 33},
                                     {"single change", false, false, 8, 16},
                                     {"continuous, 4 busy loops", true, true, 17, 33},
                                     {"single change, 4 busy loops", false, true, 8, 16}};
    std::vector<std::vector<bench::RunFigures>> figures(kinds.size());
    std::vector<std::vector<FrameTimes>> pooled(kinds.size());
    std::mt19937_64 random(std::random_device{}());
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            std::optional<bench::BusyLoops> loops;
            if (kinds[k].loaded) {
                loops.emplace(4, *senderCpus);
            }
            const std::vector<FrameTimes> times = drawRun(drawing, reader, value, kinds[k].continuous, length, random);
            loops.reset();
            const bench::RunFigures figure = bench::RunFigures::of(field(times, &FrameTimes::glassToGlass));
            std::printf(
                "run %d, %s: %zu frames, p50 %.1f / p90 %.1f / p99 %.1f ms; p50 draw to capture %.1f, capture to "
                "received %.1f, received to decoded %.1f ms\n",
                static_cast<int>(figures[k].size()) + 1, kinds[k].name, figure.count, figure.p50, figure.p90,
                figure.p99, bench::percentile(field(times, &FrameTimes::drawToCapture), 0.5),
                bench::percentile(field(times, &FrameTimes::captureToReceived), 0.5),
                bench::percentile(field(times, &FrameTimes::receivedToDecoded), 0.5));
            // What held up a single change beyond the goal's p99: where its time went, and what came just before it.
            for (const FrameTimes& t : times) {
                if (!kinds[k].continuous && t.glassToGlass >= kinds[k].p99Goal) {
                    std::printf("  a change in %.1f ms: draw to capture %.1f, capture to received %.1f, received to "
                                "decoded %.1f; %zu bytes, after a %s of %zu bytes received %.1f ms before it\n",
                                t.glassToGlass, t.drawToCapture, t.captureToReceived, t.receivedToDecoded, t.bytes,
                                t.keyBefore ? "key frame" : "picture", t.bytesBefore, t.receivedAfterBefore);
                }
            }
            std::fflush(stdout);
            figures[k].push_back(figure);
            pooled[k].insert(pooled[k].end(), times.begin(), times.end());
        }
    }

    // The screen left still while projecting: the whole sending process, sound capture and thumbnails included.
    std::this_thread::sleep_for(3s);
    std::vector<double> still;
    for (int round = 0; round < 3; ++round) {
        const double before = processCpuMs(program.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::max<std::chrono::seconds>(length / 2, 5s));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        still.push_back((processCpuMs(program.pid()) - before) / seconds / 10.0);
    }

    std::printf("\nglass to glass, %d runs of each kind (pooled: every frame of every run)\n", runs);
    for (size_t k = 0; k < kinds.size(); ++k) {
        const bench::RunFigures all = bench::RunFigures::of(field(pooled[k], &FrameTimes::glassToGlass));
        const bench::Spread p50s = bench::Spread::of(figures[k], &bench::RunFigures::p50);
        const bench::Spread p99s = bench::Spread::of(figures[k], &bench::RunFigures::p99);
        size_t met = 0;
        for (const bench::RunFigures& run : figures[k]) {
            met += run.count > 0 && run.p50 < kinds[k].p50Goal && run.p99 < kinds[k].p99Goal ? 1 : 0;
        }
        std::printf("%s: %zu frames, pooled p50 %.1f / p90 %.1f / p99 %.1f ms; runs' p50 %.1f-%.1f (median %.1f), "
                    "p99 %.1f-%.1f (median %.1f); draw to capture p50 %.1f, p99 %.1f ms; goal p50 < %.0f and p99 < "
                    "%.0f met in %zu of %zu runs\n",
                    kinds[k].name, all.count, all.p50, all.p90, all.p99, p50s.low, p50s.high, p50s.median, p99s.low,
                    p99s.high, p99s.median, bench::percentile(field(pooled[k], &FrameTimes::drawToCapture), 0.5),
                    bench::percentile(field(pooled[k], &FrameTimes::drawToCapture), 0.99), kinds[k].p50Goal,
                    kinds[k].p99Goal, met, figures[k].size());
    }
    std::printf("still screen while projecting, whole sending process: %.2f%% of a core (rounds %.2f-%.2f)\n",
                bench::percentile(still, 0.5), *std::min_element(still.begin(), still.end()),
                *std::max_element(still.begin(), still.end()));
    return 0;
}
