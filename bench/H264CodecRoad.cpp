// bench-libs: nimbra_media nimbra_platform plx_utils
// The H.264 encoder and the remote-view decoder at 1920x1080 beside ffmpeg in the same run: frames per second of
// the encoder from 'BGRA' pictures (conversion included) against ffmpeg encoding the same raw frames with the same
// libx264 settings, and of the decoder (pictures delivered as 'BGRA' on the main queue) against ffmpeg decoding
// the same stream to nothing. ffmpeg's figure is its own transcoding time (-benchmark rtime), without its start-up;
// each side's best of three rounds counts.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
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
constexpr int kRounds = 3;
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

// The seconds of "rtime=" in ffmpeg's -benchmark line.
double benchmarkSeconds(const std::string& output) {
    const size_t at = output.find("rtime=");
    if (at == std::string::npos) {
        std::fprintf(stderr, "no benchmark line:\n%s\n", output.c_str());
        std::exit(1);
    }
    return std::strtod(output.c_str() + at + 6, nullptr);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, double ours, double theirs) {
    std::printf("%s: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", what, ours, theirs, ours / theirs);
}

class Counter : public media::VideoDecodedDataListener {
public:
    void onVideoDecodedData(const std::shared_ptr<const media::VideoSampleBuffer>&) override { ++pictures; }
    std::atomic<int> pictures{0};
};

// Seconds our encoder takes for kFrames pictures (conversion from BGRA included); the frames go to units.
double encodeSeconds(const std::vector<std::shared_ptr<PixelBuffer>>& pictures,
                     std::vector<std::vector<uint8_t>>& units) {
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
    for (int i = 0; i < kFrames; ++i) {
        encoder.encode(pictures[static_cast<size_t>(i % kDistinctFrames)],
                       MediaTime::make(i * kFrameNs, MediaTime::kNanosecondScale), MediaTime::invalid(), 0);
    }
    const double seconds = secondsSince(start);
    encoder.close();
    return seconds;
}

// Seconds our decoder takes from the first unit handed in to the last picture delivered on the main queue.
double decodeSeconds(const std::vector<std::vector<uint8_t>>& units) {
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
    for (size_t i = 0; i < units.size(); ++i) {
        decoder.decode(units[i].data(), static_cast<int32_t>(units[i].size()), i * 33, 0);
    }
    platform::dispatch::runMainLoopUntil([&] { return counter->pictures == static_cast<int>(units.size()); },
                                         std::chrono::minutes(5));
    const double seconds = secondsSince(start);
    decoder.close();
    return seconds;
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

    // The machine is shared: each side runs kRounds times, turn about, and its best round counts.
    std::vector<std::vector<uint8_t>> units;
    double oursEncode = 0;
    double ffmpegEncode = 0;
    for (int round = 0; round < kRounds; ++round) {
        units.clear();
        oursEncode = std::max(oursEncode, kFrames / encodeSeconds(pictures, units));
        ffmpegEncode = std::max(
            ffmpegEncode,
            kFrames / benchmarkSeconds(run(
                          "ffmpeg -v info -nostats -hide_banner -benchmark -f rawvideo -pix_fmt bgra -s " + size +
                          " -r 30 -stream_loop " + std::to_string(kLoops - 1) + " -i " + raw +
                          " -c:v libx264 -preset ultrafast -tune zerolatency -profile:v baseline -b:v " +
                          std::to_string(kBitRate) + " -maxrate " + std::to_string(kBitRate) + " -bufsize " +
                          std::to_string(kBitRate) +
                          " -g 300 -forced-idr 1 -x264-params scenecut=0:open-gop=0 -pix_fmt yuv420p -color_range tv "
                          "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -f null -")));
    }
    report("encoder 1920x1080 from BGRA", oursEncode, ffmpegEncode);

    const std::string stream = dir + "/stream.h264";
    {
        std::ofstream out(stream, std::ios::binary);
        for (const auto& unit : units) {
            out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
        }
    }
    const double frames = static_cast<double>(units.size());
    double oursDecode = 0;
    double ffmpegDecode = 0;
    double ffmpegLowDelay = 0;
    for (int round = 0; round < kRounds; ++round) {
        oursDecode = std::max(oursDecode, frames / decodeSeconds(units));
        ffmpegDecode = std::max(
            ffmpegDecode, frames / benchmarkSeconds(run("ffmpeg -v info -nostats -hide_banner -benchmark -f h264 -i " +
                                                        stream + " -f null -")));
        ffmpegLowDelay =
            std::max(ffmpegLowDelay, frames / benchmarkSeconds(run("ffmpeg -v info -nostats -hide_banner -benchmark "
                                                                   "-flags low_delay -f h264 -i " +
                                                                   stream + " -f null -")));
    }
    report("decoder 1920x1080 to BGRA", oursDecode, ffmpegDecode);
    report("decoder beside ffmpeg without frame threads (-flags low_delay)", oursDecode, ffmpegLowDelay);

    std::filesystem::remove_all(dir);
    return 0;
}
