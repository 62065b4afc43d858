// The H.264 encoder on ffmpeg's moving test picture, checked with ffprobe and ffmpeg: profile, entropy coding,
// key frames, start codes, colour, bit rate, quality, sizes, and the encoder's result codes and log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/media/VideoEncoderH264.h"
#include "platform/codec/H264EncoderSession.h"
#include "platform/codec/PixelBufferPool.h"
#include "tests/media/H264TestSupport.h"

using namespace media;
using h264test::Frame;
using h264test::LoggedLines;
using h264test::Recorder;
using h264test::sh;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;

namespace {

constexpr int64_t kFrameNs = 33'333'333;
constexpr int64_t kStartNs = 5'000'000'000;

MediaTime frameTime(int index) {
    return platform::codec::MediaClock::mediaTimeFromHostTime(static_cast<uint64_t>(kStartNs + index * kFrameNs));
}

// A picture that changes with every index, made without ffmpeg for the long runs.
std::shared_ptr<PixelBuffer> movingPicture(int width, int height, int index) {
    auto picture = PixelBuffer::create(PixelFormat::BGRA32, width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0);
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<uint8_t>(x * 3 + index * 5);
            row[4 * x + 1] = static_cast<uint8_t>(y * 2 + index * 3);
            row[4 * x + 2] = static_cast<uint8_t>((x ^ y) + index);
            row[4 * x + 3] = 0xFF;
        }
    }
    return picture;
}

// The PSNR of ffmpeg's average line for the Y'CbCr planes of two 4:2:0 streams of the same size.
double averagePsnr(const std::string& coded, const std::string& reference, int width, int height) {
    // Both at one rate, so that the filter pairs picture n with picture n.
    const std::string output =
        sh("ffmpeg -v info -nostats -r 30 -i " + testsupport::quote(coded) + " -f rawvideo -pix_fmt yuv420p -s " +
               std::to_string(width) + "x" + std::to_string(height) + " -r 30 -i " + testsupport::quote(reference) +
               " -lavfi '[0:v][1:v]psnr' -f null -",
           true);
    const size_t at = output.find("average:");
    if (at == std::string::npos) {
        ADD_FAILURE() << output;
        return 0;
    }
    return std::strtod(output.c_str() + at + 8, nullptr);
}

// Raw 'BGRA' pictures in a row as the reference a decoded stream is held against: BT.601 limited range 4:2:0, as
// the encoder converts. Returns the reference's path.
std::string limitedRangeReference(const testsupport::TempDir& dir, const std::vector<uint8_t>& bgra, int width,
                                  int height) {
    testsupport::writeFile(dir / "shown.bgra", bgra.data(), bgra.size());
    sh("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" + std::to_string(height) +
       " -i " + testsupport::quote(dir / "shown.bgra") +
       " -vf scale=in_color_matrix=bt601:in_range=pc:out_color_matrix=bt601:out_range=tv,format=yuv420p"
       " -f rawvideo " +
       testsupport::quote(dir / "shown.yuv"));
    return dir / "shown.yuv";
}

struct Source {
    const char* name;
    PixelFormat format;
    uint32_t configFormat;
};

// ffmpeg's test picture drawn in RGB, given as 'BGRA' and as full-range BT.601 '420f', each with the reference the
// coded pictures are compared with: the same source in BT.601 limited range 4:2:0. One run makes all four files.
void makeSources(const testsupport::TempDir& dir, int width, int height, int frames) {
    const std::string toReference =
        "scale=in_color_matrix=bt601:in_range=pc:out_color_matrix=bt601:out_range=tv,format=yuv420p";
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                          std::to_string(height) + ":rate=30 -filter_complex 'format=rgb24,split=2[rgb1][rgb2];" +
                          "[rgb1]format=bgra,split=2[bgra][bgra2];[bgra2]" + toReference + "[bgraref];" +
                          "[rgb2]scale=out_color_matrix=bt601:out_range=pc,format=nv12,split=2[nv12][nv122];[nv122]" +
                          toReference + "[nv12ref]'";
    for (const char* output : {"bgra", "bgraref", "nv12", "nv12ref"}) {
        command += " -map '[" + std::string(output) + "]' -frames:v " + std::to_string(frames) + " -f rawvideo " +
                   testsupport::quote(dir / output);
    }
    sh(command);
}

TEST(VideoEncoderH264Test, ScreenPicturesBecomeConstrainedBaselineWithRequestedKeyFrames) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    constexpr int kFrames = 60;
    constexpr int32_t kBitRate = 2'000'000;
    const std::vector<int> forced = {17, 41};
    const Source sources[] = {
        {"bgra", PixelFormat::BGRA32, VideoEncoderConfig::kPixelFormatBGRA},
        {"nv12", PixelFormat::BiPlanar420FullRange, VideoEncoderConfig::kPixelFormat420f},
    };
    testsupport::TempDir dir;
    makeSources(dir, kWidth, kHeight, kFrames);
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const std::string reference = dir / (std::string(source.name) + "ref");
        const std::vector<uint8_t> pictures = h264test::readBytes(dir / source.name);

        Recorder recorder;
        VideoEncoderConfig config = recorder.config(kWidth, kHeight, source.configFormat, kBitRate);
        // Far below one key frame: the buffer must grow, not drop it.
        config.frameBufferSize = 1000;
        VideoEncoderH264 encoder;
        ASSERT_EQ(encoder.open(config), 0);
        for (int i = 0; i < kFrames; ++i) {
            const bool key = std::find(forced.begin(), forced.end(), i) != forced.end();
            ASSERT_EQ(encoder.encode(h264test::pictureFromRaw(pictures, source.format, kWidth, kHeight, i),
                                     frameTime(i), MediaTime::make(kFrameNs, MediaTime::kNanosecondScale),
                                     key ? 1u : 0u),
                      0);
        }
        encoder.close();
        ASSERT_EQ(recorder.frames.size(), static_cast<size_t>(kFrames));

        // Our own reading of the frames: 4-byte start codes only, SPS and PPS leading each key frame, slices only.
        std::vector<int> keyFrames;
        for (int i = 0; i < kFrames; ++i) {
            const Frame& frame = recorder.frames[static_cast<size_t>(i)];
            EXPECT_EQ(frame.width, kWidth);
            EXPECT_EQ(frame.height, kHeight);
            EXPECT_EQ(frame.timestamp, static_cast<uint64_t>(kStartNs + i * kFrameNs));
            const std::vector<h264test::Nal> nals = h264test::scanNals(frame.bytes);
            ASSERT_FALSE(nals.empty());
            EXPECT_EQ(nals.front().offset, 0u);
            for (const h264test::Nal& nal : nals) {
                EXPECT_EQ(nal.startCodeLength, 4u) << "frame " << i << " at " << nal.offset;
            }
            const std::vector<int> types = h264test::nalTypes(frame.bytes);
            if (frame.flags == 1) {
                keyFrames.push_back(i);
                ASSERT_GE(types.size(), 3u);
                EXPECT_EQ(types[0], 7);
                EXPECT_EQ(types[1], 8);
                EXPECT_TRUE(std::all_of(types.begin() + 2, types.end(), [](int type) { return type == 5; }));
            } else {
                EXPECT_EQ(frame.flags, 0u);
                EXPECT_TRUE(std::all_of(types.begin(), types.end(), [](int type) { return type == 1; })) << i;
            }
        }
        EXPECT_EQ(keyFrames, (std::vector<int>{0, 17, 41}));

        const std::string coded = recorder.write(dir / (std::string(source.name) + ".h264"));
        const std::string stream = sh("ffprobe -v error -select_streams v:0 -show_streams -show_frames "
                                      "-show_entries frame=key_frame,pict_type " +
                                      testsupport::quote(coded));
        EXPECT_EQ(h264test::probeValues(stream, "codec_name"), std::vector<std::string>{"h264"});
        EXPECT_EQ(h264test::probeValues(stream, "profile"), std::vector<std::string>{"Constrained Baseline"});
        EXPECT_EQ(h264test::probeValues(stream, "has_b_frames"), std::vector<std::string>{"0"});
        EXPECT_EQ(h264test::probeValues(stream, "width"), std::vector<std::string>{"1280"});
        EXPECT_EQ(h264test::probeValues(stream, "color_range"), std::vector<std::string>{"tv"});
        EXPECT_EQ(h264test::probeValues(stream, "color_space"), std::vector<std::string>{"smpte170m"});
        EXPECT_EQ(h264test::probeValues(stream, "color_primaries"), std::vector<std::string>{"bt709"});
        EXPECT_EQ(h264test::probeValues(stream, "color_transfer"), std::vector<std::string>{"bt709"});
        const std::vector<std::string> keys = h264test::probeValues(stream, "key_frame");
        const std::vector<std::string> types = h264test::probeValues(stream, "pict_type");
        ASSERT_EQ(keys.size(), static_cast<size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            const bool key = i == 0 || std::find(forced.begin(), forced.end(), i) != forced.end();
            EXPECT_EQ(keys[static_cast<size_t>(i)], key ? "1" : "0") << i;
            EXPECT_EQ(types[static_cast<size_t>(i)], key ? "I" : "P") << i;
        }

        const std::string headers =
            sh("ffmpeg -v trace -nostats -i " + testsupport::quote(coded) + " -c copy -bsf:v trace_headers -f null -",
               true);
        size_t entropyFlags = 0;
        for (size_t at = headers.find("entropy_coding_mode_flag"); at != std::string::npos;
             at = headers.find("entropy_coding_mode_flag", at + 1)) {
            const size_t end = headers.find('\n', at);
            const std::string line = headers.substr(at, end - at);
            EXPECT_EQ(line.back(), '0') << line;
            ++entropyFlags;
        }
        EXPECT_GE(entropyFlags, 3u); // a PPS in front of each key frame

        size_t bytes = 0;
        for (const Frame& frame : recorder.frames) {
            bytes += frame.bytes.size();
        }
        const double rate = static_cast<double>(bytes) * 8 / (kFrames / 30.0);
        EXPECT_NEAR(rate, kBitRate, kBitRate * 0.2);
        EXPECT_GT(averagePsnr(coded, reference, kWidth, kHeight), 35.0);
    }
}

TEST(VideoEncoderH264Test, KeyFramesComeAtLeastEvery300FramesAndTimesOnlyRise) {
    Recorder recorder;
    VideoEncoderH264 encoder;
    ASSERT_EQ(encoder.open(recorder.config(96, 64, VideoEncoderConfig::kPixelFormatBGRA, 200'000)), 0);
    constexpr int kFrames = 700;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(encoder.encode(movingPicture(96, 64, i), frameTime(i), MediaTime::invalid(), 0), 0);
    }
    // The same picture again with the same time, as the idle repeat may hand it: coded, with a later time.
    const auto still = movingPicture(96, 64, kFrames);
    ASSERT_EQ(encoder.encode(still, frameTime(kFrames), MediaTime::invalid(), 0), 0);
    ASSERT_EQ(encoder.encode(still, frameTime(kFrames), MediaTime::invalid(), 0), 0);
    encoder.close();

    ASSERT_EQ(recorder.frames.size(), static_cast<size_t>(kFrames + 2));
    int last = -1;
    int largestGap = 0;
    for (size_t i = 0; i < recorder.frames.size(); ++i) {
        if (recorder.frames[i].flags == 1) {
            if (last >= 0) {
                largestGap = std::max(largestGap, static_cast<int>(i) - last);
            }
            last = static_cast<int>(i);
        }
        if (i > 0) {
            EXPECT_GT(recorder.frames[i].timestamp, recorder.frames[i - 1].timestamp) << i;
        }
    }
    EXPECT_GT(largestGap, 0);
    EXPECT_LE(largestGap, 300);
    EXPECT_EQ(recorder.frames[kFrames + 1].timestamp, recorder.frames[kFrames].timestamp + 1);
}

TEST(VideoEncoderH264Test, RepeatsOfAPictureAndRecycledBuffersAreCodedAsWhatTheyShow) {
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    // One buffer only, so the second picture is drawn into the memory (and object) of the first.
    platform::codec::PixelBufferPool pool(PixelFormat::BGRA32, kWidth, kHeight, 1);
    auto draw = [&](int index) {
        std::shared_ptr<PixelBuffer> picture = pool.acquire();
        const auto source = movingPicture(kWidth, kHeight, index);
        for (int y = 0; y < kHeight; ++y) {
            std::copy_n(source->baseAddress(0) + static_cast<size_t>(y) * source->bytesPerRow(0), kWidth * 4,
                        picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0));
        }
        return picture;
    };
    // What each coded frame must show: first, twice repeated (once as a key frame), the recycled buffer's new
    // picture, then that one repeated.
    const std::vector<int> shown = {0, 0, 0, 40, 40};
    const std::vector<uint32_t> flags = {0, 0, 1, 0, 0};
    Recorder recorder;
    VideoEncoderH264 encoder;
    ASSERT_EQ(encoder.open(recorder.config(kWidth, kHeight, VideoEncoderConfig::kPixelFormatBGRA, 4'000'000)), 0);
    const PixelBuffer* firstObject = nullptr;
    {
        const auto first = draw(shown[0]);
        firstObject = first.get();
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(encoder.encode(first, frameTime(static_cast<int>(i)), MediaTime::invalid(), flags[i]), 0);
        }
    }
    const auto second = draw(shown[3]);
    ASSERT_EQ(second.get(), firstObject);
    ASSERT_EQ(encoder.encode(second, frameTime(3), MediaTime::invalid(), flags[3]), 0);
    ASSERT_EQ(encoder.encode(second, frameTime(4), MediaTime::invalid(), flags[4]), 0);
    encoder.close();
    ASSERT_EQ(recorder.frames.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(recorder.frames[i].flags, i == 0 ? 1u : flags[i]) << i;
    }

    testsupport::TempDir dir;
    std::vector<uint8_t> raw;
    for (const int index : shown) {
        const auto picture = movingPicture(kWidth, kHeight, index);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* row = picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0);
            raw.insert(raw.end(), row, row + kWidth * 4);
        }
    }
    const std::string reference = limitedRangeReference(dir, raw, kWidth, kHeight);
    // One frame showing the wrong picture would pull the average far down.
    EXPECT_GT(averagePsnr(recorder.write(dir / "repeats.h264"), reference, kWidth, kHeight), 35.0);
}

// A still screen's repeats, two a second with every fifth a key frame as the capture-and-encode unit sends them:
// the rate control has bits to spare and would take the quantizer to 0; no slice is coded below the floor.
TEST(VideoEncoderH264Test, StillRepeatsAreNeverCodedBelowTheQuantizerFloor) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    Recorder recorder;
    VideoEncoderH264 encoder;
    ASSERT_EQ(encoder.open(recorder.config(kWidth, kHeight, VideoEncoderConfig::kPixelFormatBGRA, 15'728'640)), 0);
    const auto still = movingPicture(kWidth, kHeight, 7);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(encoder.encode(still, frameTime(i * 15), MediaTime::invalid(), i % 5 == 4 ? 1u : 0u), 0);
    }
    encoder.close();
    testsupport::TempDir dir;
    const std::string headers =
        sh("ffmpeg -v trace -nostats -i " + testsupport::quote(recorder.write(dir / "still.h264")) +
               " -c copy -bsf:v trace_headers -f null -",
           true);
    // QP = 26 + pic_init_qp_minus26 (PPS) + slice_qp_delta; without adaptive quantization every macroblock has it.
    auto values = [&headers](const std::string& name) {
        std::vector<int> found;
        for (size_t at = headers.find(" " + name + " "); at != std::string::npos;
             at = headers.find(" " + name + " ", at + 1)) {
            const size_t end = headers.find('\n', at);
            const size_t equals = headers.rfind('=', end);
            found.push_back(std::stoi(headers.substr(equals + 1, end - equals - 1)));
        }
        return found;
    };
    const std::vector<int> initial = values("pic_init_qp_minus26");
    const std::vector<int> deltas = values("slice_qp_delta");
    ASSERT_FALSE(initial.empty());
    ASSERT_GE(deltas.size(), 15u);
    for (const int delta : deltas) {
        EXPECT_GE(26 + initial.front() + delta, platform::codec::H264EncoderSettings::kMinimumQuantizer);
    }
}

// A still screen's repeats, half a second apart, cost next to nothing: after one coded repeat (which sharpens the
// picture), a repeat is a copy of the picture before (a P picture of skipped macroblocks), and a key frame repeated
// while nothing was coded since the last one is that IDR picture again, under the other idr_pic_id. ffmpeg decodes
// each copy as exactly the picture before it, reads every frame number as following on (the encoder's own pictures
// after the copies are renumbered) and no two IDR pictures in a row with one idr_pic_id, and the whole stream shows
// what was drawn.
TEST(VideoEncoderH264Test, StillRepeatsAreCopiesAndTheEncodersPicturesAreNumberedOnAfterThem) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    struct Step {
        int picture;    // which moving picture is drawn; the same number again is a repeat of the same object
        uint32_t flags; // 1: a key frame asked for
        enum { Coded, Copy, KeyAgain } kind;
    };
    const std::vector<Step> steps = {
        {1, 0, Step::Coded},    {1, 0, Step::Coded}, {1, 0, Step::Copy},     {1, 0, Step::Copy},  {1, 1, Step::Coded},
        {1, 0, Step::Copy},     {1, 0, Step::Copy},  {1, 1, Step::KeyAgain}, {1, 0, Step::Copy},  {1, 0, Step::Copy},
        {1, 1, Step::KeyAgain}, {1, 0, Step::Copy},  {2, 0, Step::Coded},    {2, 0, Step::Coded}, {2, 0, Step::Copy},
        {2, 1, Step::Coded},    {2, 0, Step::Copy},  {3, 0, Step::Coded},    {4, 0, Step::Coded}, {5, 0, Step::Coded},
        {5, 0, Step::Coded},    {5, 0, Step::Copy},  {5, 0, Step::Copy},     {5, 0, Step::Copy},  {6, 0, Step::Coded},
        {7, 0, Step::Coded},
    };
    Recorder recorder;
    VideoEncoderH264 encoder;
    ASSERT_EQ(encoder.open(recorder.config(kWidth, kHeight, VideoEncoderConfig::kPixelFormatBGRA, 4'000'000)), 0);
    std::shared_ptr<PixelBuffer> picture;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i == 0 || steps[i].picture != steps[i - 1].picture) {
            picture = movingPicture(kWidth, kHeight, steps[i].picture);
        }
        ASSERT_EQ(encoder.encode(picture, frameTime(static_cast<int>(i) * 15), MediaTime::invalid(), steps[i].flags),
                  0);
    }
    encoder.close();
    ASSERT_EQ(recorder.frames.size(), steps.size());

    size_t lastKey = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Frame& frame = recorder.frames[i];
        if (steps[i].kind == Step::Copy) {
            EXPECT_LT(frame.bytes.size(), 64u) << "a copy is a dozen bytes, frame " << i;
        }
        if (steps[i].kind == Step::KeyAgain) {
            EXPECT_EQ(frame.flags, 1u) << i;
            // The same slices; only the idr_pic_id, an Exp-Golomb code of one or three bits, differs.
            EXPECT_NEAR(static_cast<double>(frame.bytes.size()),
                        static_cast<double>(recorder.frames[lastKey].bytes.size()), 4.0)
                << "the last key frame again, frame " << i;
        }
        if (frame.flags == 1) {
            lastKey = i;
        }
    }

    testsupport::TempDir dir;
    const std::string coded = recorder.write(dir / "still.h264");
    // Every picture decoded, without a word from the decoder; a copy is the picture before it, bit for bit.
    const testsupport::CommandResult decoded =
        testsupport::run("ffmpeg -v error -nostats -i " + testsupport::quote(coded) + " -f framemd5 - 2>&1");
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    std::vector<std::string> digests;
    for (const std::string& line : testsupport::lines(decoded.output)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ASSERT_NE(line.find(", "), std::string::npos) << "the decoder said: " << line;
        digests.push_back(line.substr(line.rfind(' ') + 1));
    }
    ASSERT_EQ(digests.size(), steps.size()) << decoded.output;
    for (size_t i = 1; i < steps.size(); ++i) {
        if (steps[i].kind != Step::Coded) {
            EXPECT_EQ(digests[i], digests[i - 1]) << "frame " << i << " is a copy of the one before";
        }
    }

    // frame_num of each picture's first slice: 0 at an IDR picture, else one past the picture before (modulo the
    // parameter set's maximum); a picture's other slices carry the same.
    const std::string trace = sh("ffmpeg -v trace -nostats -i " + testsupport::quote(coded) +
                                     " -c copy -bsf:v trace_headers -f null - 2>&1 | grep trace_headers",
                                 true);
    auto field = [](const std::string& line, const std::string& name) -> std::optional<int> {
        const size_t at = line.find(" " + name + " ");
        if (at == std::string::npos) {
            return std::nullopt;
        }
        return std::stoi(line.substr(line.rfind('=') + 1));
    };
    int maxFrameNum = 0;
    int nalType = 0;
    int firstMb = -1;
    std::vector<int> pictureNumbers;
    std::vector<bool> pictureIsIdr;
    std::vector<int> idrPictureIds;
    for (const std::string& line : testsupport::lines(trace)) {
        if (const auto bits = field(line, "log2_max_frame_num_minus4")) {
            maxFrameNum = 1 << (*bits + 4);
        } else if (const auto type = field(line, "nal_unit_type")) {
            nalType = *type;
        } else if (const auto mb = field(line, "first_mb_in_slice")) {
            firstMb = *mb;
        } else if (const auto id = field(line, "idr_pic_id")) {
            if (firstMb == 0) {
                idrPictureIds.push_back(*id);
            }
        } else if (const auto number = field(line, "frame_num")) {
            if (firstMb == 0) {
                pictureNumbers.push_back(*number);
                pictureIsIdr.push_back(nalType == 5);
            } else {
                ASSERT_FALSE(pictureNumbers.empty());
                EXPECT_EQ(*number, pictureNumbers.back()) << "a slice of picture " << pictureNumbers.size() - 1;
            }
        }
    }
    ASSERT_GT(maxFrameNum, 0);
    ASSERT_EQ(pictureNumbers.size(), steps.size());
    for (size_t i = 0; i < pictureNumbers.size(); ++i) {
        const int expected = pictureIsIdr[i] ? 0 : (pictureNumbers[i - 1] + 1) % maxFrameNum;
        EXPECT_EQ(pictureNumbers[i], expected) << "picture " << i;
    }
    ASSERT_EQ(idrPictureIds.size(), static_cast<size_t>(std::count(pictureIsIdr.begin(), pictureIsIdr.end(), true)));
    for (size_t i = 1; i < idrPictureIds.size(); ++i) {
        EXPECT_NE(idrPictureIds[i], idrPictureIds[i - 1]) << "IDR picture " << i;
    }

    // What was drawn, picture by picture: one wrong reference would pull the average far down.
    std::vector<uint8_t> raw;
    for (const Step& step : steps) {
        const auto drawn = movingPicture(kWidth, kHeight, step.picture);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* row = drawn->baseAddress(0) + static_cast<size_t>(y) * drawn->bytesPerRow(0);
            raw.insert(raw.end(), row, row + kWidth * 4);
        }
    }
    EXPECT_GT(averagePsnr(coded, limitedRangeReference(dir, raw, kWidth, kHeight), kWidth, kHeight), 35.0);
}

// Pictures that differ from the one before in a few small spots: the encoder is told which macroblocks stayed the
// same and skips those, so every spot that changed must still reach the decoded picture. The spots lie where a
// comparison is easily cut short: one pixel in the corner macroblock, one in the last, cut-off macroblock of a size
// that is no multiple of 16, and a block whose colour changes but not its brightness (a change only in chroma).
TEST(VideoEncoderH264Test, SmallChangesBetweenPicturesReachTheDecodedPicture) {
    constexpr int kWidth = 200;
    constexpr int kHeight = 120;
    struct Spot {
        int x, y, side;
        uint8_t before[3]; // B, G, R
        uint8_t after[3];
    };
    // The grey and the colour have the same brightness: 66 R + 129 G + 25 B is 22000 for both.
    const std::vector<Spot> spots = {
        {0, 0, 1, {0, 0, 0}, {255, 255, 255}},
        {kWidth - 1, kHeight - 1, 1, {255, 255, 255}, {0, 0, 0}},
        {96, 48, 16, {100, 100, 100}, {106, 150, 0}},
    };
    // Picture n shows the first n spots changed; the last picture repeats the one before it as a new object.
    auto draw = [&](size_t changed) {
        auto picture = movingPicture(kWidth, kHeight, 3);
        for (size_t i = 0; i < spots.size(); ++i) {
            const uint8_t* colour = i < changed ? spots[i].after : spots[i].before;
            for (int y = spots[i].y; y < spots[i].y + spots[i].side; ++y) {
                for (int x = spots[i].x; x < spots[i].x + spots[i].side; ++x) {
                    uint8_t* pixel = picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0) +
                                     static_cast<size_t>(x) * 4;
                    std::copy_n(colour, 3, pixel);
                }
            }
        }
        return picture;
    };
    const std::vector<size_t> shown = {0, 1, 2, 3, 3};

    Recorder recorder;
    VideoEncoderH264 encoder;
    ASSERT_EQ(encoder.open(recorder.config(kWidth, kHeight, VideoEncoderConfig::kPixelFormatBGRA, 4'000'000)), 0);
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto picture = draw(shown[i]);
        ASSERT_EQ(encoder.encode(picture, frameTime(static_cast<int>(i)), MediaTime::invalid(), 0), 0);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* row = picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0);
            raw.insert(raw.end(), row, row + kWidth * 4);
        }
    }
    encoder.close();
    ASSERT_EQ(recorder.frames.size(), shown.size());

    testsupport::TempDir dir;
    const std::vector<uint8_t> reference = h264test::readBytes(limitedRangeReference(dir, raw, kWidth, kHeight));
    sh("ffmpeg -v error -y -i " + testsupport::quote(recorder.write(dir / "spots.h264")) +
       " -f rawvideo -pix_fmt yuv420p " + testsupport::quote(dir / "decoded.yuv"));
    const std::vector<uint8_t> decoded = h264test::readBytes(dir / "decoded.yuv");
    const size_t lumaSize = static_cast<size_t>(kWidth) * kHeight;
    const size_t pictureSize = lumaSize * 3 / 2;
    ASSERT_EQ(reference.size(), pictureSize * shown.size());
    ASSERT_EQ(decoded.size(), reference.size());
    // Each spot's samples in each plane, decoded against drawn; a change left out is off by 60 or more.
    for (size_t n = 0; n < shown.size(); ++n) {
        for (size_t i = 0; i < spots.size(); ++i) {
            const Spot& spot = spots[i];
            for (int plane = 0; plane < 3; ++plane) {
                const int shift = plane == 0 ? 0 : 1;
                const size_t offset = n * pictureSize + (plane == 0 ? 0 : lumaSize + (plane - 1) * lumaSize / 4);
                const int stride = kWidth >> shift;
                const size_t at = offset + static_cast<size_t>((spot.y >> shift) * stride + (spot.x >> shift));
                EXPECT_NEAR(decoded[at], reference[at], 20) << "picture " << n << ", spot " << i << ", plane " << plane;
            }
        }
    }
}

TEST(VideoEncoderH264Test, PicturesAreCodedAtTheEvenConfiguredSize) {
    struct Case {
        int configWidth, configHeight;
        int pictureWidth, pictureHeight;
        int codedWidth, codedHeight;
    } cases[] = {
        {1001, 777, 1001, 777, 1000, 776}, // odd sides lose a pixel
        {640, 360, 1280, 720, 640, 360},   // larger pictures are scaled down
        {1, 1, 1, 1, 2, 2},                // the smallest size 4:2:0 allows
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.configWidth) + "x" + std::to_string(c.configHeight));
        Recorder recorder;
        VideoEncoderH264 encoder;
        ASSERT_EQ(encoder.open(
                      recorder.config(c.configWidth, c.configHeight, VideoEncoderConfig::kPixelFormatBGRA, 1'000'000)),
                  0);
        EXPECT_EQ(encoder.encodedWidth(), c.codedWidth);
        EXPECT_EQ(encoder.encodedHeight(), c.codedHeight);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(encoder.encode(movingPicture(c.pictureWidth, c.pictureHeight, i), frameTime(i),
                                     MediaTime::invalid(), 0),
                      0);
        }
        encoder.close();
        ASSERT_EQ(recorder.frames.size(), 3u);
        for (const Frame& frame : recorder.frames) {
            EXPECT_EQ(frame.width, c.codedWidth);
            EXPECT_EQ(frame.height, c.codedHeight);
        }
        if (c.configWidth == 1001) {
            const std::string stream = sh("ffprobe -v error -select_streams v:0 -show_entries stream=width,height " +
                                          testsupport::quote(recorder.write(dir / "sized.h264")));
            EXPECT_EQ(h264test::probeValues(stream, "width"), std::vector<std::string>{"1000"});
            EXPECT_EQ(h264test::probeValues(stream, "height"), std::vector<std::string>{"776"});
        }
    }
}

TEST(VideoEncoderH264Test, RefusedConfigurationsAndClosedEncodersGiveTheirCodes) {
    LoggedLines log;
    Recorder recorder;
    const VideoEncoderConfig good = recorder.config(64, 48, VideoEncoderConfig::kPixelFormatBGRA, 100'000);
    struct Refused {
        const char* what;
        void (*change)(VideoEncoderConfig&);
    } refused[] = {
        {"width 0", [](VideoEncoderConfig& c) { c.width = 0; }},
        {"height -1", [](VideoEncoderConfig& c) { c.height = -1; }},
        {"bit rate 0", [](VideoEncoderConfig& c) { c.bitRate = 0; }},
        {"frame buffer 0", [](VideoEncoderConfig& c) { c.frameBufferSize = 0; }},
        {"pixel format 2", [](VideoEncoderConfig& c) { c.pixelFormat = 2; }},
    };
    VideoEncoderH264 encoder;
    for (const Refused& r : refused) {
        VideoEncoderConfig config = good;
        r.change(config);
        EXPECT_EQ(encoder.open(config), -998) << r.what;
        EXPECT_EQ(encoder.encodedWidth(), 0) << r.what;
        EXPECT_EQ(encoder.conf().width, 0) << r.what;
    }
    VideoEncoderConfig unknownPreset = good;
    unknownPreset.preset = "no-such-preset";
    EXPECT_EQ(encoder.open(unknownPreset), -985);

    ASSERT_EQ(encoder.open(good), 0);
    VideoEncoderConfig other = good;
    other.width = 320;
    EXPECT_EQ(encoder.open(other), -994);
    EXPECT_EQ(encoder.conf().width, 64);
    EXPECT_EQ(encoder.encode(movingPicture(64, 48, 0), frameTime(0), MediaTime::invalid(), 0), 0);
    EXPECT_EQ(encoder.encode(nullptr, frameTime(1), MediaTime::invalid(), 0), -985);
    EXPECT_EQ(recorder.frames.size(), 1u);
    encoder.close();
    encoder.close();

    const size_t linesBefore = log.lines().size();
    EXPECT_EQ(encoder.encode(movingPicture(64, 48, 2), frameTime(2), MediaTime::invalid(), 0), -985);
    EXPECT_EQ(log.lines().size(), linesBefore);
    EXPECT_EQ(recorder.frames.size(), 1u);

    EXPECT_TRUE(log.contains("E H264 ENCODER: OPEN FAILED: -998"));
    EXPECT_TRUE(log.contains("E H264 ENCODER: OPEN FAILED: -985"));
    EXPECT_TRUE(log.contains("I H264 ENCODER: CONF: 64x48"));
    EXPECT_TRUE(log.contains("I H264 ENCODER: OPENED."));
    EXPECT_TRUE(log.contains("I H264 ENCODER: CLOSED."));
}

TEST(VideoEncoderH264Test, TheCounterLineComesWithTheFirstFrameAndEvery1800Frames) {
    LoggedLines log;
    Recorder recorder;
    VideoEncoderH264 encoder;
    ASSERT_EQ(encoder.open(recorder.config(16, 16, VideoEncoderConfig::kPixelFormatBGRA, 50'000)), 0);
    const auto picture = movingPicture(16, 16, 0);
    for (int i = 0; i < 1801; ++i) {
        ASSERT_EQ(encoder.encode(picture, frameTime(i), MediaTime::invalid(), 0), 0);
    }
    EXPECT_EQ(encoder.frameCounter(), 1801u);
    encoder.close();
    std::vector<std::string> counters;
    for (const std::string& line : log.lines()) {
        if (line.find("COUNTER") != std::string::npos) {
            counters.push_back(line);
        }
    }
    EXPECT_EQ(counters, (std::vector<std::string>{"I H264 ENCODER: COUNTER=1", "I H264 ENCODER: COUNTER=1801"}));
}

} // namespace
