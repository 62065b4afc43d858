// bench-libs: nimbra_media nimbra_platform plx_utils
// The H.264 encoder and the remote-view decoder at 1920x1080 beside ffmpeg in the same run, on the same frames, in
// the same pixel formats and with the same thread counts: the encoder from 'BGRA' pictures (the conversion to 4:2:0
// included) against ffmpeg encoding the same raw 'bgra' frames to 4:2:0 with the same libx264 settings and 4
// threads; the decoder (pictures delivered as 'BGRA' on the main queue) against ffmpeg decoding the same stream to
// 'bgra' with slice threads as ours. Each side: CPU time a frame (ours: this process's CPU time over the run;
// ffmpeg's: its own -benchmark utime + stime, without its start-up) and frames a second of wall time. The sides run
// in alternating rounds; each figure is the median of its rounds.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/media/VideoEncoderH264.h"
#include "app/media/VideoH264Render3.h"
#include "platform/dispatch/MainLoop.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kDistinctFrames = 30;
constexpr int kLoops = 10;
constexpr int kFrames = kDistinctFrames * kLoops;
constexpr int kRounds = 5;
constexpr int kBitRate = 10485760;
constexpr int64_t kFrameNs = 33'333'333;

using Clock = std::chrono::steady_clock;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "failed: %s\n%s\n", command.c_str(), output.c_str());
        std::exit(1);
    }
    return output;
}

// One side's run: CPU seconds and wall seconds.
struct Run {
    double cpu = 0;
    double wall = 0;
};

// A value of ffmpeg's -benchmark line ("utime=", "stime=", "rtime="), in seconds.
double benchmarkValue(const std::string& output, const char* key) {
    const size_t at = output.find(key);
    if (at == std::string::npos) {
        std::fprintf(stderr, "no benchmark line:\n%s\n", output.c_str());
        std::exit(1);
    }
    return std::strtod(output.c_str() + at + std::strlen(key), nullptr);
}

Run ffmpegRun(const std::string& command) {
    const std::string output = run(command);
    return {benchmarkValue(output, "utime=") + benchmarkValue(output, "stime="), benchmarkValue(output, "rtime=")};
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Medians over the rounds of CPU milliseconds a frame and frames a second.
void report(const char* what, const std::vector<Run>& ours, const std::vector<Run>& theirs, double frames) {
    auto cpuMs = [frames](const std::vector<Run>& runs) {
        std::vector<double> values;
        for (const Run& r : runs) {
            values.push_back(r.cpu * 1000.0 / frames);
        }
        return median(values);
    };
    auto fps = [frames](const std::vector<Run>& runs) {
        std::vector<double> values;
        for (const Run& r : runs) {
            values.push_back(frames / r.wall);
        }
        return median(values);
    };
    std::printf(
        "%s: ours %.2f ms CPU/frame, %.1f fps; ffmpeg %.2f ms CPU/frame, %.1f fps; CPU ratio ours/ffmpeg %.2f\n", what,
        cpuMs(ours), fps(ours), cpuMs(theirs), fps(theirs), cpuMs(ours) / cpuMs(theirs));
}

class Counter : public media::VideoDecodedDataListener {
public:
    void onVideoDecodedData(const std::shared_ptr<const media::VideoSampleBuffer>&) override { ++pictures; }
    std::atomic<int> pictures{0};
};

// Our encoder on kFrames pictures (conversion from BGRA included); the frames go to units.
Run encodeRun(const std::vector<std::shared_ptr<PixelBuffer>>& pictures, std::vector<std::vector<uint8_t>>& units) {
    media::VideoEncoderConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.pixelFormat = media::VideoEncoderConfig::kPixelFormatBGRA;
    config.keyFrameInterval = 30;
    config.bitRate = kBitRate;
    config.frameBufferSize = 2097152;
    config.handler = [&units](const uint8_t* data, int32_t length, int32_t, int32_t, uint32_t, uint64_t) {
        units.emplace_back(data, data + length);
    };
    media::VideoEncoderH264 encoder;
    if (encoder.open(config) != 0) {
        std::fprintf(stderr, "the encoder did not open\n");
        std::exit(1);
    }
    const Clock::time_point start = Clock::now();
    const double cpu = processCpuSeconds();
    for (int i = 0; i < kFrames; ++i) {
        encoder.encode(pictures[static_cast<size_t>(i % kDistinctFrames)],
                       MediaTime::make(i * kFrameNs, MediaTime::kNanosecondScale), MediaTime::invalid(), 0);
    }
    const Run result{processCpuSeconds() - cpu, secondsSince(start)};
    encoder.close();
    return result;
}

// Our decoder from the first unit handed in to the last picture delivered on the main queue.
Run decodeRun(const std::vector<std::vector<uint8_t>>& units) {
    const auto counter = std::make_shared<Counter>();
    media::VideoH264Render3 decoder;
    const std::vector<uint8_t>& key = units.front();
    const auto keySize = static_cast<int32_t>(key.size());
    const media::NaluLocation sps = media::VideoH264Render3::GetNaluSize(key.data(), keySize, 0, "sps");
    const media::NaluLocation pps = media::VideoH264Render3::GetNaluSize(key.data(), keySize, 0, "pps");
    if (!sps.dataSize || !pps.dataSize ||
        decoder.open(counter, key.data() + *sps.startIndex, *sps.dataSize, key.data() + *pps.startIndex,
                     *pps.dataSize) != 0) {
        std::fprintf(stderr, "the decoder did not open\n");
        std::exit(1);
    }
    const Clock::time_point start = Clock::now();
    const double cpu = processCpuSeconds();
    for (size_t i = 0; i < units.size(); ++i) {
        // A decoder that falls behind drops what waits, as a receiver's must; each unit goes in when there is room.
        for (;;) {
            const media::VideoH264Render3::Counts counts = decoder.counts();
            if (counts.queued - counts.decoded < media::VideoH264Render3::kMaxPendingUnits) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        decoder.decode(units[i].data(), static_cast<int32_t>(units[i].size()), i * 33, 0);
    }
    // The main queue gets the newest picture only; every picture made counts.
    platform::dispatch::runMainLoopUntil([&] { return decoder.counts().pictures == units.size(); },
                                         std::chrono::minutes(5));
    if (decoder.counts().dropped != 0 || counter->pictures == 0) {
        std::fprintf(stderr, "the decoder dropped units or delivered nothing\n");
        std::exit(1);
    }
    const Run result{processCpuSeconds() - cpu, secondsSince(start)};
    decoder.close();
    return result;
}

} // namespace

int main() {
    char pattern[] = "/tmp/nimbra-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string dir = pattern;
    const std::string raw = dir + "/frames.bgra";
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
        std::to_string(kDistinctFrames) + " -pix_fmt bgra -f rawvideo " + raw);

    std::vector<std::shared_ptr<PixelBuffer>> pictures;
    {
        std::ifstream in(raw, std::ios::binary);
        const size_t frameSize = static_cast<size_t>(kWidth) * kHeight * 4;
        std::vector<char> frame(frameSize);
        while (in.read(frame.data(), static_cast<std::streamsize>(frameSize))) {
            auto picture = PixelBuffer::create(PixelFormat::BGRA32, kWidth, kHeight);
            picture->copyIntoPlane(0, reinterpret_cast<const uint8_t*>(frame.data()), frameSize, kWidth * 4u);
            pictures.push_back(picture);
        }
    }

    // The machine is shared: the sides take turns, kRounds times each, and the medians count.
    std::vector<std::vector<uint8_t>> units;
    std::vector<Run> oursEncode, ffmpegEncode;
    for (int round = 0; round < kRounds; ++round) {
        units.clear();
        oursEncode.push_back(encodeRun(pictures, units));
        ffmpegEncode.push_back(
            ffmpegRun("ffmpeg -v info -nostats -hide_banner -benchmark -f rawvideo -pix_fmt bgra -s " + size +
                      " -r 30 " + "-stream_loop " + std::to_string(kLoops - 1) + " -i " + raw +
                      " -c:v libx264 -threads 4 -preset ultrafast -tune zerolatency -profile:v baseline -b:v " +
                      std::to_string(kBitRate) + " -maxrate " + std::to_string(kBitRate) + " -bufsize " +
                      std::to_string(kBitRate) +
                      " -g 300 -forced-idr 1 -x264-params scenecut=0:open-gop=0 -pix_fmt yuv420p -color_range tv "
                      "-colorspace smpte170m -color_primaries bt709 -color_trc bt709 -f null -"));
    }
    report("encoder 1920x1080 from BGRA to 4:2:0, 4 threads", oursEncode, ffmpegEncode, kFrames);

    const std::string stream = dir + "/stream.h264";
    {
        std::ofstream out(stream, std::ios::binary);
        for (const auto& unit : units) {
            out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
        }
    }
    const double frames = static_cast<double>(units.size());
    std::vector<Run> oursDecode, ffmpegDecode;
    for (int round = 0; round < kRounds; ++round) {
        oursDecode.push_back(decodeRun(units));
        ffmpegDecode.push_back(ffmpegRun("ffmpeg -v info -nostats -hide_banner -benchmark -threads 0 -thread_type "
                                         "slice -f h264 -i " +
                                         stream + " -pix_fmt bgra -f null -"));
    }
    report("decoder 1920x1080 to BGRA, slice threads", oursDecode, ffmpegDecode, frames);

    std::filesystem::remove_all(dir);
    return 0;
}
