// JPEG and PNG files of pictures, checked with pngcheck and ImageMagick: the files are well formed, the pixels read
// back are the ones encoded (PNG exactly, JPEG within its loss), and both 32-bit layouts mean the same colours.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codec/JpegEncoder.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PngEncoder.h"
#include "tests/support/Shell.h"

using platform::codec::JpegEncoder;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;
using platform::codec::PngEncoder;
using testsupport::quote;
using testsupport::run;
using testsupport::TempDir;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A picture with a colour per pixel from `colour`; the alpha byte is 0, as an X server leaves it in a 24-bit picture.
template <typename Colour>
std::shared_ptr<PixelBuffer> picture(PixelFormat format, int32_t width, int32_t height, Colour colour) {
    auto buffer = PixelBuffer::create(format, width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress(0) + static_cast<size_t>(y) * buffer->bytesPerRow(0);
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            const uint8_t bgra[4] = {c.b, c.g, c.r, 0};
            const uint8_t argb[4] = {0, c.r, c.g, c.b};
            std::memcpy(row + x * 4, format == PixelFormat::BGRA32 ? bgra : argb, 4);
        }
    }
    return buffer;
}

Rgb noisy(int32_t x, int32_t y) {
    return {static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * y + 5), static_cast<uint8_t>(255 - x * 3)};
}

Rgb smooth(int32_t x, int32_t y) {
    return {static_cast<uint8_t>(40 + x * 2), static_cast<uint8_t>(60 + y * 3), static_cast<uint8_t>(200 - x - y)};
}

template <typename Colour> std::string expectedRgb(int32_t width, int32_t height, Colour colour) {
    std::string bytes;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            bytes += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        }
    }
    return bytes;
}

std::string saved(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir / name;
    testsupport::writeFile(path, bytes.data(), bytes.size());
    return path;
}

std::string pixelsOf(const std::string& path) {
    return run("convert " + quote(path) + " -depth 8 rgb:-").output;
}

TEST(ImageEncodersTest, PngHoldsExactlyThePixelsOfBothLayouts) {
    TempDir dir;
    // An odd width, so rows are padded in memory and must not be written as they lie.
    const int32_t width = 37, height = 23;
    for (PixelFormat format : {PixelFormat::BGRA32, PixelFormat::ARGB32}) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        const auto png = PngEncoder::encode(*picture(format, width, height, noisy));
        ASSERT_TRUE(png);
        const std::string path = saved(dir, "picture.png", *png);
        const auto check = run("pngcheck -v " + quote(path));
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_NE(check.output.find("24-bit RGB"), std::string::npos) << check.output; // no alpha channel
        EXPECT_EQ(run("identify -format '%m %wx%h' " + quote(path)).output, "PNG 37x23");
        EXPECT_EQ(pixelsOf(path), expectedRgb(width, height, noisy));
    }
}

TEST(ImageEncodersTest, JpegHoldsThePixelsWithinItsLossAndTheLayoutsAgree) {
    TempDir dir;
    const int32_t width = 61, height = 45;
    const auto fromBgra = JpegEncoder::encode(*picture(PixelFormat::BGRA32, width, height, smooth));
    const auto fromArgb = JpegEncoder::encode(*picture(PixelFormat::ARGB32, width, height, smooth));
    ASSERT_TRUE(fromBgra && fromArgb);
    EXPECT_EQ(*fromBgra, *fromArgb);
    const std::string path = saved(dir, "picture.jpg", *fromBgra);
    EXPECT_EQ(run("identify -format '%m %wx%h' " + quote(path)).output, "JPEG 61x45");
    EXPECT_EQ(run("djpeg -fast " + quote(path) + " > /dev/null").exitCode, 0);

    const std::string decoded = pixelsOf(path);
    const std::string expected = expectedRgb(width, height, smooth);
    ASSERT_EQ(decoded.size(), expected.size());
    long total = 0;
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const int error = std::abs(static_cast<uint8_t>(decoded[i]) - static_cast<uint8_t>(expected[i]));
        total += error;
        worst = std::max(worst, error);
    }
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(expected.size()), 2.0);
    EXPECT_LT(worst, 16);

    // Higher quality keeps more.
    const auto finer = JpegEncoder::encode(*picture(PixelFormat::BGRA32, width, height, noisy), 95);
    const auto coarser = JpegEncoder::encode(*picture(PixelFormat::BGRA32, width, height, noisy), 20);
    ASSERT_TRUE(finer && coarser);
    EXPECT_GT(finer->size(), coarser->size());
}

TEST(ImageEncodersTest, PicturesInOtherLayoutsAreRefused) {
    const auto yuv = PixelBuffer::create(PixelFormat::BiPlanar420FullRange, 16, 16);
    EXPECT_FALSE(JpegEncoder::encode(*yuv));
    EXPECT_FALSE(PngEncoder::encode(*yuv));
}

} // namespace
