// The remote-view decoder: its NAL helpers, its parameter-set buffers, pictures of a stream that ffmpeg made (each
// one equal to ffmpeg's own decoding, with the start codes as x264 wrote them or all in their 4-byte form), the wait
// for the first IDR picture, a flood cut back to the next IDR picture with only the newest picture waiting for the
// main queue, the largest picture it decodes, snapshots into Downloads and onto the clipboard (checked with pngcheck),
// pictures that outlive their decoder and leave the process once let go, and the self test that plays a record file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/media/ClipboardWriter.h"
#include "app/media/H264AnnexB.h"
#include "app/media/VideoH264Render3.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/media/H264TestSupport.h"
#include "tests/support/ProcessGauge.h"
#include "tests/support/SanitizerSlowdown.h"
#include "tests/support/TestReceiverRemoteView.h"

#if defined(NIMBRA_TEST_ADDRESS_SANITIZER) || defined(NIMBRA_TEST_THREAD_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

using namespace media;
using h264test::sh;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;

namespace {

// The memory the decoder holds. A sanitizer shadows every byte the program touches, so there resident memory grows
// by a multiple of what the program allocates; the sanitizer's own count of the bytes allocated measures the program.
int64_t programBytes() {
#if defined(NIMBRA_TEST_ADDRESS_SANITIZER) || defined(NIMBRA_TEST_THREAD_SANITIZER)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return testsupport::ProcessGauge::residentBytes();
#endif
}

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 30;
constexpr int kGop = 12;

// Keeps every picture the decoder delivers, and notes whether each came on the main thread.
class Collector : public VideoDecodedDataListener {
public:
    void onVideoDecodedData(const std::shared_ptr<const VideoSampleBuffer>& sample) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mSamples.push_back(sample);
        mOnMainThread = mOnMainThread && platform::dispatch::isMainThread();
    }
    std::vector<std::shared_ptr<const VideoSampleBuffer>> samples() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSamples;
    }
    size_t count() { return samples().size(); }
    bool allOnMainThread() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOnMainThread;
    }

private:
    std::mutex mMutex;
    std::vector<std::shared_ptr<const VideoSampleBuffer>> mSamples;
    bool mOnMainThread = true;
};

// The MD5 of a picture's pixel rows, as ffmpeg's framemd5 writes it for packed BGRA.
std::string pictureMd5(const PixelBuffer& picture, const testsupport::TempDir& dir) {
    std::vector<uint8_t> packed;
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* row = picture.baseAddress(0) + static_cast<size_t>(y) * picture.bytesPerRow(0);
        packed.insert(packed.end(), row, row + picture.rowBytes(0));
    }
    testsupport::writeFile(dir / "picture.bgra", packed.data(), packed.size());
    const std::string sum = sh("md5sum " + testsupport::quote(dir / "picture.bgra"));
    return sum.substr(0, 32);
}

// A stream ffmpeg's x264 made (Main-profile CABAC, a key frame every kGop pictures), cut into access units at the
// packet boundaries ffprobe reports: as x264 wrote them (3-byte start codes in front of most units) and with every
// start code in its 4-byte form.
struct FfmpegStream {
    testsupport::TempDir dir;
    std::string path;
    std::vector<std::vector<uint8_t>> units;
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::string> md5s;

    FfmpegStream() {
        path = dir / "clip.h264";
        sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
           ":rate=25 -frames:v " + std::to_string(kFrames) + " -c:v libx264 -preset fast -profile:v main -bf 0 -g " +
           std::to_string(kGop) + " -threads 1 " + testsupport::quote(path));
        const std::vector<uint8_t> bytes = h264test::readBytes(path);
        size_t at = 0;
        for (const std::string& size : h264test::probeValues(
                 sh("ffprobe -v error -show_entries packet=size -of default=nw=0 " + testsupport::quote(path)),
                 "size")) {
            const size_t length = std::stoul(size);
            units.push_back(h264test::withLongStartCodes(bytes.data() + at, length));
            written.emplace_back(bytes.data() + at, bytes.data() + at + length);
            at += length;
        }
        EXPECT_EQ(at, bytes.size());
        const std::string framemd5 =
            sh("ffmpeg -v error -i " + testsupport::quote(path) + " -pix_fmt bgra -f framemd5 -");
        for (size_t line = 0; line < framemd5.size();) {
            const size_t end = framemd5.find('\n', line);
            const std::string text = framemd5.substr(line, end - line);
            if (!text.empty() && text[0] != '#') {
                md5s.push_back(text.substr(text.rfind(',') + 2));
            }
            line = end == std::string::npos ? framemd5.size() : end + 1;
        }
    }

    // Opens a decoder with the parameter sets of the first unit as x264 wrote it, as the remote-view bridge finds
    // them.
    int32_t open(VideoH264Render3& decoder, std::shared_ptr<VideoDecodedDataListener> listener) const {
        const std::vector<uint8_t>& first = written.front();
        const auto size = static_cast<int32_t>(first.size());
        const std::optional<H264AnnexB::NalUnit> sps = H264AnnexB::find(first.data(), size, H264AnnexB::kNalTypeSps);
        const std::optional<H264AnnexB::NalUnit> pps = H264AnnexB::find(first.data(), size, H264AnnexB::kNalTypePps);
        EXPECT_TRUE(sps && pps);
        return decoder.open(std::move(listener), first.data() + sps->offset, sps->size, first.data() + pps->offset,
                            pps->size);
    }
};

const FfmpegStream& stream() {
    static FfmpegStream shared;
    return shared;
}

bool waitFor(const std::function<bool()>& done) {
    return platform::dispatch::runMainLoopUntil(done, std::chrono::seconds(20));
}

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int value : values) {
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

TEST(VideoH264Render3Test, NalHelpersFindUnitsBehindFourByteStartCodesOnly) {
    // SPS (5 bytes), PPS (3 bytes), IDR slice (4 bytes).
    const std::vector<uint8_t> unit = bytes(
        {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0xDA, 0, 0, 0, 1, 0x68, 0xCE, 0x0F, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21});
    const auto size = static_cast<int32_t>(unit.size());
    const NaluLocation sps = VideoH264Render3::GetNaluSize(unit.data(), size, 0, "sps");
    EXPECT_EQ(sps.startIndex, 4);
    EXPECT_EQ(sps.dataSize, 5);
    const NaluLocation pps = VideoH264Render3::GetNaluSize(unit.data(), size, 0, "pps");
    EXPECT_EQ(pps.startIndex, 13);
    EXPECT_EQ(pps.dataSize, 3);
    EXPECT_FALSE(VideoH264Render3::GetNaluSize(unit.data(), size, 0, "idr").startIndex);
    EXPECT_FALSE(VideoH264Render3::GetNaluSize(unit.data(), size, 1, "sps").startIndex);  // no start code at 1
    EXPECT_EQ(VideoH264Render3::GetNaluSize(unit.data(), size, 9, "pps").startIndex, 13); // search from there on

    // A PPS that ends the data has a start but no size.
    const std::vector<uint8_t> last = bytes({0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE});
    const NaluLocation open = VideoH264Render3::GetNaluSize(last.data(), static_cast<int32_t>(last.size()), 0, "pps");
    EXPECT_EQ(open.startIndex, 10);
    EXPECT_FALSE(open.dataSize);

    struct Header {
        int byte;
        bool sps, pps;
    } headers[] = {{0x67, true, false}, {0x27, true, false}, {0x68, false, true}, {0x17, false, false}};
    for (const Header& h : headers) {
        const std::vector<uint8_t> one = bytes({0, 0, 0, 1, h.byte, 1, 0, 0, 0, 1, 0x41});
        EXPECT_EQ(VideoH264Render3::GetNaluSize(one.data(), 11, 0, "sps").dataSize.has_value(), h.sps) << h.byte;
        EXPECT_EQ(VideoH264Render3::GetNaluSize(one.data(), 11, 0, "pps").dataSize.has_value(), h.pps) << h.byte;
    }

    struct Size {
        std::vector<uint8_t> data;
        int32_t offset;
        int32_t size;      // GetNaluSize(data, size, offset)
        int32_t nextStart; // FindNaluHeader(data, size, offset)
    } sizes[] = {
        {unit, 0, 9, 0},
        {unit, 9, 7, 9},
        {unit, 16, 8, 16},
        {unit, 2, -998, 9},
        {bytes({0, 0, 1, 0x65, 1, 2}), 0, -998, -987},                // a 3-byte start code is not one
        {bytes({0, 0, 0, 1, 0x65, 0, 0, 1, 0x41}), 0, 9, 0},          // nor inside a unit
        {bytes({0, 0, 0, 1}), 0, 4, 0},                               // a start code with nothing behind it
        {bytes({0, 0, 0}), 0, -998, -987},                            // too short
        {bytes({9, 0, 0, 0, 1, 0x41}), 1, 5, 1},                      // not at the front
        {bytes({0, 0, 0, 1, 0x41, 0, 0, 0, 1}), 5, 4, 5},             // a start code ending the data
        {bytes({0, 0, 0, 0, 1, 0x41, 0, 0, 0, 0, 1, 0x41}), 1, 6, 1}, // zeros before a start code are the unit's
    };
    for (const Size& s : sizes) {
        EXPECT_EQ(VideoH264Render3::GetNaluSize(s.data.data(), static_cast<int32_t>(s.data.size()), s.offset), s.size)
            << testsupport::toHex(s.data) << " at " << s.offset;
        EXPECT_EQ(VideoH264Render3::FindNaluHeader(s.data.data(), static_cast<int32_t>(s.data.size()), s.offset),
                  s.nextStart)
            << testsupport::toHex(s.data) << " from " << s.offset;
    }
    EXPECT_EQ(VideoH264Render3::FindNaluHeader(nullptr, 10, 0), -987);
    EXPECT_EQ(VideoH264Render3::GetNaluSize(unit.data(), size, -4), -998);
    EXPECT_EQ(VideoH264Render3::GetNaluSize(unit.data(), size, size), -998);
}

TEST(VideoH264Render3Test, ParameterSetBuffersGrowInBlocksAndAreReused) {
    VideoH264Render3 decoder;
    const std::vector<uint8_t> set(600, 0x67);
    EXPECT_EQ(decoder.setSps(set.data(), 300), 0);
    EXPECT_EQ(decoder.spsCapacity(), 512);
    EXPECT_EQ(decoder.spsLength(), 300);
    EXPECT_EQ(decoder.setSps(set.data(), 200), 0);
    EXPECT_EQ(decoder.spsCapacity(), 512);
    EXPECT_EQ(decoder.spsLength(), 200);
    EXPECT_EQ(decoder.setSps(set.data(), 513), 0);
    EXPECT_EQ(decoder.spsCapacity(), 768);
    EXPECT_EQ(decoder.setPps(set.data(), 1), 0);
    EXPECT_EQ(decoder.ppsCapacity(), 256);
    EXPECT_EQ(decoder.setPps(set.data(), -1), -998);
    EXPECT_EQ(decoder.setPps(nullptr, 5), -998);
    EXPECT_EQ(decoder.ppsLength(), 1);
    decoder.freeSps();
    EXPECT_EQ(decoder.spsCapacity(), 0);
    EXPECT_EQ(decoder.spsLength(), 0);
    EXPECT_EQ(decoder.nalUnitHeaderLength(), 4);
}

TEST(VideoH264Render3Test, OpeningAndDecodingGiveTheirCodes) {
    VideoH264Render3 decoder;
    const std::vector<uint8_t>& key = stream().units.front();
    const auto keySize = static_cast<int32_t>(key.size());
    EXPECT_EQ(decoder.decode(key.data(), keySize, 0, 1), -985); // not open

    const uint8_t shortSps[] = {0x67, 0x42};
    const uint8_t pps[] = {0x68, 0xCE, 0x0F};
    EXPECT_EQ(decoder.open(nullptr, shortSps, 2, pps, 3), -998);
    EXPECT_EQ(decoder.spsLength(), 0); // a failed open closes
    EXPECT_EQ(decoder.open(nullptr, pps, -1, pps, 3), -998);

    auto collector = std::make_shared<Collector>();
    ASSERT_EQ(stream().open(decoder, collector), 0);
    EXPECT_EQ(stream().open(decoder, collector), -994);
    EXPECT_EQ(decoder.setSps(pps, 3), -994);
    const uint8_t noStartCode[] = {9, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(decoder.decode(noStartCode, sizeof(noStartCode), 0, 0), 0);
    EXPECT_EQ(decoder.decode(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(decoder.decode(key.data(), keySize, 1500, 1), 0);
    ASSERT_TRUE(waitFor([&] { return collector->count() == 1; }));
    const auto sample = collector->samples().front();
    EXPECT_EQ(sample->presentationTime.value, 1500);
    EXPECT_EQ(sample->presentationTime.timescale, 1000);
    EXPECT_DOUBLE_EQ(sample->presentationTime.seconds(), 1.5);
    EXPECT_TRUE(sample->displayImmediately);
    EXPECT_TRUE(sample->notSync);
    EXPECT_FALSE(sample->isDependedOnByOthers);
    EXPECT_EQ(sample->picture->format(), PixelFormat::BGRA32);
    EXPECT_EQ(sample->picture->width(), kWidth);
    EXPECT_EQ(sample->picture->height(), kHeight);
    EXPECT_EQ(decoder.lastSampleBuffer(), sample);

    decoder.close();
    EXPECT_FALSE(decoder.lastSampleBuffer());
    EXPECT_EQ(decoder.snapshot("after close"), -987);
    EXPECT_EQ(decoder.decode(key.data(), keySize, 0, 1), -985);
}

TEST(VideoH264Render3Test, EveryPictureEqualsFfmpegsOwnDecodingWithEitherStartCode) {
    const FfmpegStream& clip = stream();
    ASSERT_EQ(clip.units.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(clip.md5s.size(), static_cast<size_t>(kFrames));
    for (const auto* units : {&clip.written, &clip.units}) {
        SCOPED_TRACE(units == &clip.written ? "as x264 wrote them" : "4-byte start codes");
        auto collector = std::make_shared<Collector>();
        VideoH264Render3 decoder;
        ASSERT_EQ(clip.open(decoder, collector), 0);
        // One unit at a time, each picture taken before the next unit comes: every picture reaches the window.
        for (size_t i = 0; i < units->size(); ++i) {
            const std::vector<uint8_t>& unit = (*units)[i];
            ASSERT_EQ(decoder.decode(unit.data(), static_cast<int32_t>(unit.size()), i * 40, 0), 0);
            ASSERT_TRUE(waitFor([&] { return collector->count() == i + 1; })) << "picture " << i;
        }
        EXPECT_TRUE(collector->allOnMainThread());
        testsupport::TempDir scratch;
        const auto samples = collector->samples();
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i]->presentationTime.value, static_cast<int64_t>(i * 40)) << i;
            EXPECT_EQ(pictureMd5(*samples[i]->picture, scratch), clip.md5s[i]) << "picture " << i;
        }
        EXPECT_EQ(decoder.lastSampleBuffer(), samples.back());
        EXPECT_EQ(decoder.counts().dropped, 0u);
    }
}

// Whether an address lies in one of the process's mappings (/proc/self/maps).
bool mapped(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos &&
            std::stoull(line.substr(0, dash), nullptr, 16) <= at &&
            at < std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16)) {
            return true;
        }
    }
    return false;
}

TEST(VideoH264Render3Test, PicturesOutliveTheirDecoderAndLeaveTheProcessWhenLetGo) {
    const FfmpegStream& clip = stream();
    constexpr size_t kHeld = 4;
    // Twice: the allocator, having seen the first stream's pictures go, would keep the second's for later.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("stream " + std::to_string(round));
        auto collector = std::make_shared<Collector>();
        {
            VideoH264Render3 decoder;
            ASSERT_EQ(clip.open(decoder, collector), 0);
            for (size_t i = 0; i < kHeld; ++i) {
                ASSERT_EQ(decoder.decode(clip.written[i].data(), static_cast<int32_t>(clip.written[i].size()), i, 0),
                          0);
                ASSERT_TRUE(waitFor([&] { return collector->count() == i + 1; })) << "picture " << i;
            }
        }
        // The window still holds the pictures of a stream that has ended: they stay whole.
        std::vector<const uint8_t*> addresses;
        {
            testsupport::TempDir scratch;
            const auto samples = collector->samples();
            ASSERT_EQ(samples.size(), kHeld);
            for (size_t i = 0; i < samples.size(); ++i) {
                EXPECT_EQ(pictureMd5(*samples[i]->picture, scratch), clip.md5s[i]) << "picture " << i;
                addresses.push_back(samples[i]->picture->baseAddress(0));
                EXPECT_TRUE(mapped(addresses.back()));
            }
        }
        // Once the window lets go of them, their memory is no longer the process's: nothing keeps it for later.
        collector.reset();
        for (size_t i = 0; i < addresses.size(); ++i) {
            EXPECT_FALSE(mapped(addresses[i])) << "picture " << i;
        }
    }
}

TEST(VideoH264Render3Test, UnitsBeforeTheFirstIdrPictureAreDropped) {
    const FfmpegStream& clip = stream();
    auto collector = std::make_shared<Collector>();
    VideoH264Render3 decoder;
    ASSERT_EQ(clip.open(decoder, collector), 0);
    // Joining in the middle of the first group of pictures: nothing is decoded until the next IDR picture.
    for (size_t i = 3; i < kGop; ++i) {
        ASSERT_EQ(decoder.decode(clip.written[i].data(), static_cast<int32_t>(clip.written[i].size()), i, 0), 0);
    }
    EXPECT_EQ(decoder.counts().dropped, static_cast<uint64_t>(kGop - 3));
    EXPECT_EQ(decoder.counts().queued, 0u);
    const std::vector<uint8_t>& idr = clip.written[kGop];
    ASSERT_EQ(decoder.decode(idr.data(), static_cast<int32_t>(idr.size()), kGop, 0), 0);
    ASSERT_TRUE(waitFor([&] { return collector->count() == 1; }));
    testsupport::TempDir scratch;
    const auto sample = collector->samples().front();
    EXPECT_EQ(sample->presentationTime.value, kGop);
    EXPECT_EQ(pictureMd5(*sample->picture, scratch), clip.md5s[kGop]);
}

TEST(VideoH264Render3Test, OnlyTheNewestPictureWaitsForTheMainQueue) {
    const FfmpegStream& clip = stream();
    auto collector = std::make_shared<Collector>();
    VideoH264Render3 decoder;
    ASSERT_EQ(clip.open(decoder, collector), 0);
    // As many units as may wait, decoded while the main queue is not run (a busy window).
    const size_t count = VideoH264Render3::kMaxPendingUnits;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(decoder.decode(clip.written[i].data(), static_cast<int32_t>(clip.written[i].size()), i, 0), 0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (decoder.counts().pictures < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(decoder.counts().pictures, count);
    EXPECT_EQ(collector->count(), 0u);
    // The main queue then hands over one picture, the newest; none of the older ones follows.
    ASSERT_TRUE(waitFor([&] { return collector->count() == 1; }));
    platform::dispatch::runMainLoopFor(std::chrono::milliseconds(200));
    ASSERT_EQ(collector->count(), 1u);
    const auto sample = collector->samples().front();
    EXPECT_EQ(sample->presentationTime.value, static_cast<int64_t>(count - 1));
    testsupport::TempDir scratch;
    EXPECT_EQ(pictureMd5(*sample->picture, scratch), clip.md5s[count - 1]);
    EXPECT_EQ(decoder.lastSampleBuffer(), sample);
}

TEST(VideoH264Render3Test, AFloodIsCutBackToTheNextIdrPictureAndEveryPictureShownIsWhole) {
    const FfmpegStream& clip = stream();
    auto collector = std::make_shared<Collector>();
    VideoH264Render3 decoder;
    ASSERT_EQ(clip.open(decoder, collector), 0);
    // Twenty times the clip as fast as it can be handed over, then one more IDR picture, which is never dropped.
    constexpr size_t kRounds = 20;
    for (size_t n = 0; n < kRounds * kFrames; ++n) {
        const std::vector<uint8_t>& unit = clip.written[n % kFrames];
        ASSERT_EQ(decoder.decode(unit.data(), static_cast<int32_t>(unit.size()), n, 0), 0);
    }
    const uint64_t last = kRounds * kFrames;
    ASSERT_EQ(decoder.decode(clip.written[0].data(), static_cast<int32_t>(clip.written[0].size()), last, 0), 0);
    ASSERT_TRUE(waitFor([&] {
        const auto samples = collector->samples();
        return !samples.empty() && samples.back()->presentationTime.value == static_cast<int64_t>(last);
    }));
    // Every unit was either decoded or dropped.
    ASSERT_TRUE(waitFor([&] { return decoder.counts().decoded + decoder.counts().dropped == last + 1; }));
    const VideoH264Render3::Counts counts = decoder.counts();
    EXPECT_LE(counts.mostPending, VideoH264Render3::kMaxPendingUnits);
    EXPECT_GT(counts.dropped, 0u);
    // A picture decoded from a unit whose references were dropped would differ from ffmpeg's.
    testsupport::TempDir scratch;
    const auto samples = collector->samples();
    EXPECT_LE(samples.size(), counts.pictures);
    for (const auto& sample : samples) {
        const auto n = static_cast<size_t>(sample->presentationTime.value);
        EXPECT_EQ(pictureMd5(*sample->picture, scratch), clip.md5s[n % kFrames]) << "picture " << n;
    }
}

TEST(VideoH264Render3Test, PicturesUpToTheLargestAReceiverSendsAreDecodedLargerOnesAreRefused) {
    const FfmpegStream& clip = stream();
    const struct Case {
        int width;
        int height;
        bool decoded;
    } cases[] = {{3840, 2160, true}, {4096, 2304, true}, {4112, 2304, false}, {2304, 4112, false}, {8192, 8192, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
        // The clip's first unit with its SPS announcing the size; its slices still cover 320 x 240.
        const std::string original(clip.written.front().begin(), clip.written.front().end());
        size_t next = 0;
        const std::string unit = testreceiver::announce(original, {{test.width, test.height}}, &next);
        ASSERT_EQ(next, 1u);
        const auto* data = reinterpret_cast<const uint8_t*>(unit.data());
        const auto size = static_cast<int32_t>(unit.size());
        const std::optional<H264AnnexB::NalUnit> sps = H264AnnexB::find(data, size, H264AnnexB::kNalTypeSps);
        const std::optional<H264AnnexB::NalUnit> pps = H264AnnexB::find(data, size, H264AnnexB::kNalTypePps);
        ASSERT_TRUE(sps && pps);

        const int64_t before = programBytes();
        auto collector = std::make_shared<Collector>();
        VideoH264Render3 decoder;
        ASSERT_EQ(decoder.open(collector, data + sps->offset, sps->size, data + pps->offset, pps->size), 0);
        ASSERT_EQ(decoder.decode(data, size, 1, 0), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (decoder.counts().decoded < 1 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(decoder.counts().decoded, 1u);
        if (test.decoded) {
            ASSERT_TRUE(waitFor([&] { return collector->count() == 1; }));
            EXPECT_EQ(collector->samples().front()->picture->width(), test.width);
            EXPECT_EQ(collector->samples().front()->picture->height(), test.height);
        } else {
            EXPECT_EQ(decoder.counts().pictures, 0u);
            // Nothing of the picture's size was set up: as 'BGRA' alone it would take 36 MiB or more. The codec's
            // tables for an SPS of 8192 x 8192 take about 24 MiB, memory that the pictures' going back to the
            // system no longer hides.
            const int64_t after = programBytes();
            EXPECT_LT(after - before, 32 * 1024 * 1024);
        }
        decoder.close();
        platform::dispatch::drainMainQueue();
    }
}

// A decoder that has shown the first picture of the stream, with Downloads in a private folder.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override {
        downloads = home.path() + "/Downloads";
        std::filesystem::create_directory(downloads);
        setenv("NIMBRA_DOWNLOAD_DIR", downloads.c_str(), 1);
        ASSERT_EQ(decoder.snapshot("early"), -987);
        ASSERT_EQ(decoder.snapshotToScrapbook(), -987);
        ASSERT_EQ(stream().open(decoder, collector), 0);
        const std::vector<uint8_t>& key = stream().units.front();
        ASSERT_EQ(decoder.decode(key.data(), static_cast<int32_t>(key.size()), 0, 1), 0);
        ASSERT_TRUE(waitFor([&] { return decoder.lastSampleBuffer() != nullptr; }));
    }
    void TearDown() override {
        decoder.close();
        unsetenv("NIMBRA_DOWNLOAD_DIR");
    }

    std::set<std::string> files(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::string stamp(std::chrono::seconds from) {
        const std::time_t at = std::time(nullptr) + from.count();
        std::tm local{};
        localtime_r(&at, &local);
        char text[16];
        std::strftime(text, sizeof(text), "%m%d%H%M%S", &local);
        return text;
    }

    testsupport::TempDir home;
    std::string downloads;
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
    VideoH264Render3 decoder;
};

TEST_F(Snapshots, TheLastPictureIsSavedAsPngUnderTheReceiversName) {
    ASSERT_EQ(decoder.snapshot("Meeting Room"), 0);
    EXPECT_EQ(decoder.snapshotFileNamePrefix(), "Meeting Room");
    const std::set<std::string> saved = files(downloads);
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = *saved.begin();
    EXPECT_EQ(name.rfind("Meeting Room_", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("Meeting Room_MMddHHmmss.png").size()) << name;
    const std::string check = sh("pngcheck " + testsupport::quote(downloads + "/" + name));
    EXPECT_NE(check.find("OK"), std::string::npos) << check;
    EXPECT_NE(check.find("(320x240,"), std::string::npos) << check;
    EXPECT_EQ(sh("identify -format '%wx%h' " + testsupport::quote(downloads + "/" + name)), "320x240");
}

TEST_F(Snapshots, ATakenNameGetsACounterAndLinksAreNeverFollowed) {
    // Every name of the next seconds is taken; the second candidate of each is a link to a file outside.
    const std::string outside = home.path() + "/outside.png";
    testsupport::writeFile(outside, "keep");
    for (int second = 0; second < 3; ++second) {
        const std::string stem = downloads + "/Room_" + stamp(std::chrono::seconds(second));
        testsupport::writeFile(stem + ".png", "taken");
        std::filesystem::create_symlink(outside, stem + "_0.png");
    }
    const std::set<std::string> before = files(downloads);
    ASSERT_EQ(decoder.snapshot("Room"), 0);
    ASSERT_EQ(decoder.snapshot("Room"), 0);
    std::set<std::string> added;
    for (const std::string& name : files(downloads)) {
        if (before.count(name) == 0) {
            added.insert(name);
        }
    }
    ASSERT_EQ(added.size(), 2u);
    for (const std::string& name : added) {
        const bool counted =
            name.size() > 6 && (name.substr(name.size() - 6) == "_1.png" || name.substr(name.size() - 6) == "_2.png");
        EXPECT_TRUE(counted) << name;
    }
    EXPECT_EQ(testsupport::readFile(outside), "keep");
    for (const std::string& name : before) {
        if (!std::filesystem::is_symlink(downloads + "/" + name)) {
            EXPECT_EQ(testsupport::readFile(downloads + "/" + name), "taken") << name;
        }
    }
}

TEST_F(Snapshots, APrefixFromTheNetworkStaysOneNameInsideDownloads) {
    const std::set<std::string> homeBefore = files(home.path());
    for (const char* prefix : {"../../x", "/etc/passwd", "..", "a\nb", ""}) {
        EXPECT_EQ(decoder.snapshot(prefix), 0) << prefix;
    }
    EXPECT_EQ(files(home.path()), homeBefore);
    for (const std::string& name : files(downloads)) {
        EXPECT_NE(name[0], '.') << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    }
    struct Case {
        std::string prefix;
        std::string name;
    } cases[] = {
        {"../../x", "_._.._x"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "_."},
        {"a\nb\x7F", "a_b_"},
        {"", "SNAPSHOT"},
        {"Projector \xE2\x9C\x93", "Projector \xE2\x9C\x93"},
        {std::string(127, 'a') + "\xE2\x9C\x93", std::string(127, 'a')}, // cut before the sign, not inside it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoH264Render3::safeFileNamePrefix(c.prefix), c.name) << c.prefix;
    }
}

TEST_F(Snapshots, AFailedWriteIsReportedAndLeavesNoFile) {
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = previous;
    tiny.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const int32_t result = decoder.snapshot("Full");
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(result, -988);
    EXPECT_TRUE(files(downloads).empty());

    unsetenv("NIMBRA_DOWNLOAD_DIR");
    setenv("NIMBRA_DOWNLOAD_DIR", (home.path() + "/outside.png/Downloads").c_str(), 1);
    testsupport::writeFile(home.path() + "/outside.png", "a file, not a folder");
    EXPECT_EQ(decoder.snapshot("Nowhere"), -984);
}

class RecordingClipboard : public ClipboardWriter {
public:
    explicit RecordingClipboard(bool accept) : mAccept(accept) {}
    bool writePng(const std::vector<uint8_t>& png) override {
        written = png;
        return mAccept;
    }
    std::vector<uint8_t> written;

private:
    bool mAccept;
};

TEST_F(Snapshots, TheLastPictureGoesToTheClipboardAsPng) {
    ClipboardWriter::install(nullptr);
    EXPECT_EQ(decoder.snapshotToScrapbook(), -993);
    auto refusing = std::make_shared<RecordingClipboard>(false);
    ClipboardWriter::install(refusing);
    EXPECT_EQ(decoder.snapshotToScrapbook(), -985);
    auto clipboard = std::make_shared<RecordingClipboard>(true);
    ClipboardWriter::install(clipboard);
    ASSERT_EQ(decoder.snapshotToScrapbook(), 0);
    ClipboardWriter::install(nullptr);
    testsupport::writeFile(home / "clipboard.png", clipboard->written.data(), clipboard->written.size());
    const std::string check = sh("pngcheck " + testsupport::quote(home / "clipboard.png"));
    EXPECT_NE(check.find("OK"), std::string::npos) << check;
    EXPECT_TRUE(files(downloads).empty());
}

// The self test's record file: a 24-byte header (flags at 8, little-endian time at 12 and length at 20), then the
// payload.
std::string records(const std::vector<std::vector<uint8_t>>& units, const std::vector<uint32_t>& lengths) {
    std::string file;
    for (size_t i = 0; i < units.size(); ++i) {
        std::string header(24, '\0');
        header[8] = i % kGop == 0 ? 1 : 0;
        const uint64_t time = i * 40;
        for (int b = 0; b < 8; ++b) {
            header[12 + b] = static_cast<char>(time >> (8 * b));
        }
        const uint32_t length = lengths.empty() ? static_cast<uint32_t>(units[i].size()) : lengths[i];
        for (int b = 0; b < 4; ++b) {
            header[20 + b] = static_cast<char>(length >> (8 * b));
        }
        file += header;
        file.append(units[i].begin(), units[i].end());
    }
    return file;
}

TEST(VideoH264Render3Test, TheSelfTestPlaysARecordFileAndBoundsEveryRecord) {
    h264test::LoggedLines log;
    testsupport::TempDir dir;
    auto collector = std::make_shared<Collector>();
    const std::vector<std::vector<uint8_t>> units(stream().units.begin(), stream().units.begin() + 6);
    // The outcome line comes once the run is over and a failed run's decoder is gone.
    auto finished = [&](const std::string& result, size_t times = 1) {
        return waitFor([&] { return log.count("I VideoH264Render3 Test: " + result) == times; });
    };

    VideoH264Render3::test(collector, dir / "missing.rec");
    ASSERT_TRUE(finished("-987"));
    EXPECT_TRUE(log.contains("E VideoH264Render3 Test: FILE NOT EXIST!"));

    // A record claiming more than a frame's buffer: refused before anything is read or allocated for it.
    testsupport::writeFile(dir / "long.rec", records({units[0]}, {VideoH264Render3::kTestMaxPayloadSize + 1}));
    VideoH264Render3::test(collector, dir / "long.rec");
    ASSERT_TRUE(finished("-988"));
    EXPECT_TRUE(log.contains("E VideoH264Render3 Test: RECORD TOO LONG! 2097153"));

    std::string cut = records(units, {});
    cut.resize(cut.size() - 10);
    testsupport::writeFile(dir / "cut.rec", cut);
    VideoH264Render3::test(collector, dir / "cut.rec");
    ASSERT_TRUE(finished("-988", 2));
    EXPECT_TRUE(log.contains("E VideoH264Render3 Test: READ ERROR! " + std::to_string(units.back().size() - 10) +
                             " != " + std::to_string(units.back().size())));

    auto played = std::make_shared<Collector>();
    testsupport::writeFile(dir / "good.rec", records(units, {}));
    VideoH264Render3::test(played, dir / "good.rec");
    ASSERT_TRUE(finished("0"));
    ASSERT_TRUE(waitFor([&] { return played->count() == units.size(); }));
    testsupport::TempDir scratch;
    EXPECT_EQ(pictureMd5(*played->samples().back()->picture, scratch), stream().md5s[units.size() - 1]);

    // The successful run keeps its decoder, so a further run does nothing.
    VideoH264Render3::test(played, dir / "missing.rec");
    platform::dispatch::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(log.count("I VideoH264Render3 Test: -987"), 1u);
}

} // namespace
