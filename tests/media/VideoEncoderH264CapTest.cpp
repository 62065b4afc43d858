// The H.264 encoder's bytes a second and the sharpness of what it sends, checked from outside: no one-second window of
// the frames it hands out holds more than the configured bits / 8, key frames included, on noise that no rate
// control can code small; and on a textured 1080p screen at the application's rate ffmpeg decodes a still picture, 3 s
// after the motion stopped, as sharp as the last moving one, and the key frame due every 300 pictures as sharp as the
// pictures around it; and a still picture's key frame gives way to a new picture that waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/media/VideoEncoderH264.h"
#include "platform/codec/H264EncoderSession.h"
#include "tests/media/H264TestSupport.h"

using namespace media;
using h264test::Frame;
using h264test::Recorder;
using h264test::sh;
using platform::codec::MediaTime;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;

namespace {

constexpr int64_t kStartNs = 5'000'000'000;
constexpr int64_t kFrameNs = 33'333'333;
// The idle check repeats a still screen's picture every half second.
constexpr int64_t kRepeatNs = 500'000'000;
constexpr int64_t kSecondNs = 1'000'000'000;

MediaTime at(int64_t ns) {
    return platform::codec::MediaClock::mediaTimeFromHostTime(static_cast<uint64_t>(ns));
}

// The bytes of the fullest one-second window of the frames, by their time stamps.
size_t fullestSecond(const std::vector<Frame>& frames) {
    size_t fullest = 0;
    for (size_t first = 0; first < frames.size(); ++first) {
        size_t bytes = 0;
        for (size_t i = first; i < frames.size() && frames[i].timestamp < frames[first].timestamp + kSecondNs; ++i) {
            bytes += frames[i].bytes.size();
        }
        fullest = std::max(fullest, bytes);
    }
    return fullest;
}

// A picture of noise: every pixel new, so that even the coarsest quantizer leaves pictures large.
void fillWithNoise(PixelBuffer& picture, uint64_t& seed) {
    for (int y = 0; y < picture.height(); ++y) {
        auto* row =
            reinterpret_cast<uint64_t*>(picture.baseAddress(0) + static_cast<size_t>(y) * picture.bytesPerRow(0));
        for (int x = 0; x < picture.width() / 2; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            row[x] = seed | 0xFF000000FF000000ULL;
        }
    }
}

// Noise at 30 pictures a second, then still for three seconds (its picture repeated every half second, every fifth
// time as a key frame), then noise again.
TEST(VideoEncoderH264CapTest, NoSecondOfNoiseCarriesMoreThanTheCapKeyFramesIncluded) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    constexpr int kFrames = 150;
    constexpr int kStillFrom = 90;
    constexpr int kRepeats = 6;
    // Key frames asked for now and then, as receivers that join or lose a frame do.
    const std::vector<int> asked = {0, 37, 45, 120};
    for (const int32_t bitRate : {2'000'000, 10'000'000}) {
        SCOPED_TRACE(bitRate);
        Recorder recorder;
        VideoEncoderH264 encoder;
        ASSERT_EQ(encoder.open(recorder.config(kWidth, kHeight, VideoEncoderConfig::kPixelFormatBGRA, bitRate)), 0);
        std::shared_ptr<PixelBuffer> picture;
        uint64_t seed = 88172645463325252ULL;
        int64_t time = kStartNs;
        for (int i = 0; i < kFrames; ++i, time += kFrameNs) {
            if (i == kStillFrom) {
                for (int r = 1; r <= kRepeats; ++r) {
                    time += kRepeatNs;
                    ASSERT_EQ(encoder.encode(picture, at(time), MediaTime::invalid(), r % 5 == 0 ? 1u : 0u), 0);
                }
            }
            auto fresh = PixelBuffer::create(PixelFormat::BGRA32, kWidth, kHeight);
            fillWithNoise(*fresh, seed);
            picture = fresh;
            const bool key = std::find(asked.begin(), asked.end(), i) != asked.end();
            ASSERT_EQ(encoder.encode(picture, at(time), MediaTime::invalid(), key ? 1u : 0u), 0);
        }
        encoder.close();
        ASSERT_EQ(recorder.frames.size(), static_cast<size_t>(kFrames + kRepeats));

        const size_t cap = static_cast<size_t>(bitRate / 8);
        EXPECT_LE(fullestSecond(recorder.frames), cap);
        size_t total = 0;
        int keyFrames = 0;
        for (const Frame& frame : recorder.frames) {
            total += frame.bytes.size();
            keyFrames += frame.flags == 1 ? 1 : 0;
        }
        // Not held by sending little: the stream runs close to the cap, and every key frame asked for came (the
        // first at once, the others with a later picture where the second had no room left).
        const double seconds = static_cast<double>(time - kStartNs) / 1e9;
        EXPECT_GT(static_cast<double>(total) / seconds, 0.5 * static_cast<double>(cap));
        EXPECT_EQ(recorder.frames[0].flags, 1u);
        EXPECT_GE(keyFrames, static_cast<int>(asked.size()) - 1);

        // The copies that stood in for pictures, the key frames and their idr_pic_ids decode without a word.
        testsupport::TempDir dir;
        const testsupport::CommandResult decoded =
            testsupport::run("ffmpeg -v error -nostats -i " + testsupport::quote(recorder.write(dir / "noise.h264")) +
                             " -f null - 2>&1");
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.output, "");
    }
}

// A screen of fine squares and lines, with a large block of coloured squares moving across it.
class Screen {
public:
    Screen(int width, int height) : mWidth(width), mHeight(height) {
        mBackground.resize(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int cx = x / 8;
                const int cy = y / 8;
                const bool line = x % 8 == 3 && y % 16 < 10 && (cx * 31 + cy * 17) % 5 < 3;
                uint8_t* pixel = &mBackground[(static_cast<size_t>(y) * width + x) * 4];
                pixel[0] = line ? 20 : static_cast<uint8_t>(cx * 5 + cy * 3);
                pixel[1] = line ? 20 : static_cast<uint8_t>(cy * 7);
                pixel[2] = line ? 20 : static_cast<uint8_t>(cx * 11);
                pixel[3] = 0xFF;
            }
        }
        mBlock.resize(static_cast<size_t>(blockWidth()) * blockHeight() * 4);
        for (int y = 0; y < blockHeight(); ++y) {
            for (int x = 0; x < blockWidth(); ++x) {
                const int cx = x / 6 * 6;
                const int cy = y / 6 * 6;
                uint8_t* pixel = &mBlock[(static_cast<size_t>(y) * blockWidth() + x) * 4];
                pixel[0] = static_cast<uint8_t>(cy * 5);
                pixel[1] = static_cast<uint8_t>(cx * 3);
                pixel[2] = static_cast<uint8_t>(cx * 7 + cy * 13);
                pixel[3] = 0xFF;
            }
        }
    }

    // The screen at a step of the block's sweep, right and back over 120 steps.
    std::shared_ptr<PixelBuffer> draw(int step) const {
        auto picture = PixelBuffer::create(PixelFormat::BGRA32, mWidth, mHeight);
        const int phase = step % 120;
        const int left = 40 + (phase < 60 ? phase : 120 - phase) * 7;
        const int top = mHeight / 8;
        const size_t rowBytes = static_cast<size_t>(mWidth) * 4;
        for (int y = 0; y < mHeight; ++y) {
            uint8_t* row = picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0);
            std::copy_n(&mBackground[static_cast<size_t>(y) * rowBytes], rowBytes, row);
            if (y >= top && y < top + blockHeight()) {
                std::copy_n(&mBlock[static_cast<size_t>(y - top) * blockWidth() * 4], blockWidth() * 4, row + left * 4);
            }
        }
        return picture;
    }

private:
    int blockWidth() const { return mWidth * 3 / 4; }
    int blockHeight() const { return mHeight * 3 / 4; }

    int mWidth;
    int mHeight;
    std::vector<uint8_t> mBackground;
    std::vector<uint8_t> mBlock;
};

// The luma PSNR of the chosen frames of the coded stream against the pictures drawn for them (by step), each
// turned into BT.601 limited-range 4:2:0 by ffmpeg.
std::map<size_t, double> lumaPsnr(const testsupport::TempDir& dir, const std::string& coded,
                                  const std::map<size_t, int>& steps, const Screen& screen, int width, int height) {
    std::string select;
    std::vector<uint8_t> drawn;
    for (const auto& [frame, step] : steps) {
        select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(frame) + ")";
        const auto picture = screen.draw(step);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = picture->baseAddress(0) + static_cast<size_t>(y) * picture->bytesPerRow(0);
            drawn.insert(drawn.end(), row, row + static_cast<size_t>(width) * 4);
        }
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    testsupport::writeFile(dir / "drawn.bgra", drawn.data(), drawn.size());
    sh("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + size + " -i " + testsupport::quote(dir / "drawn.bgra") +
       " -vf scale=in_color_matrix=bt601:in_range=pc:out_color_matrix=bt601:out_range=tv,format=yuv420p -f rawvideo " +
       testsupport::quote(dir / "drawn.yuv"));
    sh("ffmpeg -v error -y -i " + testsupport::quote(coded) + " -vf select='" + select +
       "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + testsupport::quote(dir / "decoded.yuv"));
    sh("ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + size + " -i " + testsupport::quote(dir / "decoded.yuv") +
       " -f rawvideo -pix_fmt yuv420p -s " + size + " -i " + testsupport::quote(dir / "drawn.yuv") +
       " -lavfi psnr=stats_file=" + testsupport::quote(dir / "psnr.log") + " -f null -");
    std::map<size_t, double> psnr;
    auto frame = steps.begin();
    for (const std::string& line : testsupport::lines(testsupport::readFile(dir / "psnr.log"))) {
        const size_t found = line.find("psnr_y:");
        if (found == std::string::npos || frame == steps.end()) {
            continue;
        }
        psnr[frame->first] =
            line.compare(found + 7, 3, "inf") == 0 ? 99.0 : std::strtod(line.c_str() + found + 7, nullptr);
        ++frame;
    }
    EXPECT_EQ(psnr.size(), steps.size());
    return psnr;
}

// A 1080p screen at the application's rate (10485760 bits a second), moving and then still, its picture repeated
// every half second with every fifth repeat a key frame, the count running on from before the motion: a first repeat
// that is a key frame (right after the motion, when the last second has the least room; or asked for so soon, as by
// a receiver that joins, that it must be coded small) or a coded one.
TEST(VideoEncoderH264CapTest, AStillPictureIsAsSharpAsTheLastMovingOneAndNoKeyFrameFlashes) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    constexpr int32_t kBitRate = 10485760;
    struct Case {
        int moving;        // pictures drawn while the block moves
        int repeatsBefore; // repeats counted before the motion (the fifth is a key frame)
        int dueKeyFrame;   // the picture whose key frame fell due, or -1
        int64_t firstRepeatNs;
    };
    const Case cases[] = {{330, 4, 300, kRepeatNs}, {45, 0, -1, kRepeatNs}, {45, 4, -1, 100'000'000}};
    const Screen screen(kWidth, kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moving << " pictures, " << c.repeatsBefore << " repeats before");
        Recorder recorder;
        VideoEncoderH264 encoder;
        ASSERT_EQ(encoder.open(recorder.config(kWidth, kHeight, VideoEncoderConfig::kPixelFormatBGRA, kBitRate)), 0);
        std::shared_ptr<PixelBuffer> picture;
        int64_t time = kStartNs;
        for (int i = 0; i < c.moving; ++i, time += kFrameNs) {
            picture = screen.draw(i);
            ASSERT_EQ(encoder.encode(picture, at(time), MediaTime::invalid(), i == 0 ? 1u : 0u), 0);
        }
        const int64_t stopped = time - kFrameNs;
        int count = c.repeatsBefore;
        constexpr int kRepeats = 9;
        for (int r = 0; r < kRepeats; ++r) {
            time += r == 0 ? c.firstRepeatNs : kRepeatNs;
            count = (count + 1) % 5;
            ASSERT_EQ(encoder.encode(picture, at(time), MediaTime::invalid(), count == 0 ? 1u : 0u), 0);
        }
        encoder.close();
        ASSERT_EQ(recorder.frames.size(), static_cast<size_t>(c.moving + kRepeats));
        EXPECT_LE(fullestSecond(recorder.frames), static_cast<size_t>(kBitRate / 8));

        // The picture the receiver holds 3 s after the motion stopped: the last frame sent by then.
        size_t held = 0;
        for (size_t i = 0; i < recorder.frames.size(); ++i) {
            if (static_cast<int64_t>(recorder.frames[i].timestamp) <= stopped + 3 * kSecondNs) {
                held = i;
            }
        }
        const auto last = static_cast<size_t>(c.moving - 1);
        std::map<size_t, int> steps = {{last, c.moving - 1}, {held, c.moving - 1}};
        for (size_t i = last + 1; i < recorder.frames.size(); ++i) {
            if (recorder.frames[i].flags == 1) {
                steps[i] = c.moving - 1;
            }
        }
        if (c.dueKeyFrame >= 0) {
            ASSERT_EQ(recorder.frames[static_cast<size_t>(c.dueKeyFrame)].flags, 1u);
            for (int i = c.dueKeyFrame - 2; i <= c.dueKeyFrame + 2; ++i) {
                steps[static_cast<size_t>(i)] = i;
            }
        }
        testsupport::TempDir dir;
        const std::map<size_t, double> psnr =
            lumaPsnr(dir, recorder.write(dir / "screen.h264"), steps, screen, kWidth, kHeight);
        ASSERT_EQ(psnr.size(), steps.size());
        EXPECT_GE(psnr.at(held), psnr.at(last) - 1.0) << "held frame " << held;
        EXPECT_GE(psnr.at(held), 49.0) << "held frame " << held;
        for (const auto& [frame, value] : psnr) {
            if (frame > last && recorder.frames[frame].flags == 1 && frame >= held) {
                EXPECT_GE(value, 49.0) << "the still picture's key frame " << frame;
            }
        }
        if (c.dueKeyFrame >= 0) {
            const auto key = static_cast<size_t>(c.dueKeyFrame);
            const double around = (psnr.at(key - 2) + psnr.at(key - 1) + psnr.at(key + 1) + psnr.at(key + 2)) / 4;
            EXPECT_GE(psnr.at(key), around - 3.0) << "the key frame due at " << key;
        }
    }
}

// A still picture's key frame is tried at finer quantizers while a finer one is judged to fit; a new picture that
// waits ends the tries at the first that fitted, so that it is not held up: the session asks between the tries, asks
// no more once told, and the key frame goes out, decodable and within the cap.
// A still picture's key frame, due with a repeat, while a new picture waits for the encoder: the new picture is not
// held up by a key frame of the one it replaces. The repeat goes out as a copy, and the new picture, coded on the
// encoder whose pictures the decoder holds, decodes as drawn. With nothing waiting, the key frame goes out.
TEST(VideoEncoderH264CapTest, AStillKeyFrameGivesWayToAWaitingPicture) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    constexpr int kNewStep = 10;
    const Screen screen(kWidth, kHeight);
    platform::codec::H264EncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.bitRate = 10485760;
    std::map<bool, int> asked;
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting);
        const auto session = platform::codec::H264EncoderSession::create(settings);
        ASSERT_NE(session, nullptr);
        std::vector<bool> keyFrames;
        std::vector<uint8_t> stream;
        const auto output = [&](const platform::codec::H264EncodedPicture& coded) {
            keyFrames.push_back(coded.keyFrame);
            const auto append = [&](std::span<const uint8_t> unit) {
                stream.insert(stream.end(), {0, 0, 0, 1});
                stream.insert(stream.end(), unit.begin(), unit.end());
            };
            if (coded.keyFrame) {
                append(session->sequenceParameterSet());
                append(session->pictureParameterSet());
            }
            for (const auto unit : coded.nalUnits) {
                append(unit);
            }
        };
        // The picture, its coded repeat half a second later, a key frame of it a second after that (when the key
        // frame before has left the last second), and a new picture.
        ASSERT_EQ(session->encode(*screen.draw(0), kStartNs, true, output), 1);
        ASSERT_EQ(session->repeat(kStartNs + kRepeatNs, false, output), 1);
        ASSERT_EQ(session->repeat(kStartNs + 3 * kRepeatNs, true, output,
                                  [&] {
                                      ++asked[waiting];
                                      return waiting;
                                  }),
                  1);
        ASSERT_EQ(session->encode(*screen.draw(kNewStep), kStartNs + 3 * kRepeatNs + kFrameNs, false, output), 1);
        EXPECT_EQ(keyFrames, (std::vector<bool>{true, false, !waiting, false}));

        // The stream decodes without a word, its last picture the new one (the picture before it, where the block
        // stood 70 pixels to the left, is under 20 dB from it).
        testsupport::TempDir dir;
        testsupport::writeFile(dir / "stream.h264", stream.data(), stream.size());
        const testsupport::CommandResult decoded = testsupport::run(
            "ffmpeg -v error -nostats -i " + testsupport::quote(dir / "stream.h264") + " -f null - 2>&1");
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.output, "");
        const std::map<size_t, double> psnr =
            lumaPsnr(dir, dir / "stream.h264", {{2, 0}, {3, kNewStep}}, screen, kWidth, kHeight);
        EXPECT_GE(psnr.count(2) != 0 ? psnr.at(2) : 0.0, 45.0) << "the still picture";
        EXPECT_GE(psnr.count(3) != 0 ? psnr.at(3) : 0.0, 28.0) << "the new picture";
    }
    EXPECT_GE(asked[false], 1) << "asked while the key frame was coded";
    EXPECT_EQ(asked[true], 1);
}

// The same through the encoder the application uses, where the new picture waits in the caller (held up by the
// caller's own lock, as the capture's is by the data source's while a repeat is encoded) and the configuration
// tells of it.
TEST(VideoEncoderH264CapTest, AKeyFrameRepeatGivesWayToAPictureWaitingInTheCaller) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    const Screen screen(kWidth, kHeight);
    const auto picture = screen.draw(0);
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting);
        Recorder recorder;
        VideoEncoderConfig config = recorder.config(kWidth, kHeight, VideoEncoderConfig::kPixelFormatBGRA, 10485760);
        config.pictureWaiting = [waiting] { return waiting; };
        VideoEncoderH264 encoder;
        ASSERT_EQ(encoder.open(config), 0);
        ASSERT_EQ(encoder.encode(picture, at(kStartNs), at(kFrameNs), VideoEncoderConfig::kFrameFlagKeyFrame), 0);
        ASSERT_EQ(encoder.encode(picture, at(kStartNs + kRepeatNs), at(kRepeatNs), 0), 0);
        ASSERT_EQ(encoder.encode(picture, at(kStartNs + 3 * kRepeatNs), at(kRepeatNs),
                                 VideoEncoderConfig::kFrameFlagKeyFrame),
                  0);
        encoder.close();
        std::vector<uint32_t> flags;
        for (const Frame& frame : recorder.frames) {
            flags.push_back(frame.flags);
        }
        EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0, waiting ? 0u : 1u}));
    }
}

} // namespace
