// test-labels: gui
// The cursor drawn into pictures: blending, clipping at every edge and offsets on small hand-made pictures; the
// cursor XFixes reports on a private Xvfb, checked against xdotool.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/codec/PixelBuffer.h"
#include "platform/graphics/CursorOverlay.h"
#include "platform/graphics/XConnection.h"
#include "tests/support/XServer.h"

using platform::CursorImage;
using platform::CursorOverlay;
using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;

namespace {

// A picture whose every pixel holds the bytes 10, 20, 30, 40 in memory order.
std::shared_ptr<PixelBuffer> grey(PixelFormat format, int32_t width, int32_t height) {
    auto picture = PixelBuffer::create(format, width, height);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            const uint8_t pixel[4] = {10, 20, 30, 40};
            std::memcpy(picture->baseAddress(0) + row * picture->bytesPerRow(0) + column * 4, pixel, 4);
        }
    }
    return picture;
}

std::vector<uint8_t> pixelAt(const PixelBuffer& picture, int32_t column, int32_t row) {
    const uint8_t* at = picture.baseAddress(0) + row * picture.bytesPerRow(0) + column * 4;
    return {at[0], at[1], at[2], at[3]};
}

// A cursor of one colour, opaque, with its hot spot at its top-left pixel.
CursorImage square(int32_t x, int32_t y, int32_t side, uint32_t argb) {
    CursorImage cursor;
    cursor.x = x;
    cursor.y = y;
    cursor.width = side;
    cursor.height = side;
    cursor.pixels.assign(static_cast<size_t>(side * side), argb);
    return cursor;
}

TEST(CursorOverlayTest, BlendsPremultipliedPixelsAndKeepsTheFourthByte) {
    struct Case {
        const char* what;
        PixelFormat format;
        uint32_t argb;
        std::vector<uint8_t> expected; // memory order
    } cases[] = {
        {"opaque red on BGRA", PixelFormat::BGRA32, 0xFFFF0000, {0, 0, 255, 40}},
        {"transparent leaves the picture", PixelFormat::BGRA32, 0x00FFFFFF, {10, 20, 30, 40}},
        // 64 + 10 × 127 / 255 = 69, 64 + 20 × 127 / 255 = 74, 64 + 30 × 127 / 255 = 79 (rounded).
        {"half alpha grey on BGRA", PixelFormat::BGRA32, 0x80404040, {69, 74, 79, 40}},
        {"opaque red on ARGB", PixelFormat::ARGB32, 0xFFFF0000, {10, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto picture = grey(c.format, 2, 2);
        CursorOverlay::draw(square(1, 1, 1, c.argb), *picture, 0, 0);
        EXPECT_EQ(pixelAt(*picture, 1, 1), c.expected);
        EXPECT_EQ(pixelAt(*picture, 0, 0), (std::vector<uint8_t>{10, 20, 30, 40}));
    }

    auto nv12 = PixelBuffer::create(PixelFormat::BiPlanar420FullRange, 2, 2);
    CursorOverlay::draw(square(0, 0, 2, 0xFFFFFFFF), *nv12, 0, 0);
    EXPECT_EQ(nv12->baseAddress(0)[0], 0); // no such layout: nothing drawn
}

TEST(CursorOverlayTest, ClipsToThePictureAtEveryEdgeAndHonoursTheOffset) {
    // A 4 × 3 picture whose top-left pixel shows root position (100, 50); a 3 × 3 cursor with its hot spot in the
    // middle, at root positions that put it over each edge, inside, and wholly outside.
    struct Case {
        const char* what;
        int32_t x, y;
        int32_t firstColumn, firstRow, endColumn, endRow; // the pixels that change
    } cases[] = {
        {"inside", 102, 51, 1, 0, 4, 3},
        {"over the top-left corner", 100, 50, 0, 0, 2, 2},
        {"over the bottom-right corner", 103, 52, 2, 1, 4, 3},
        {"left of the picture", 98, 51, 0, 0, 0, 0},
        {"below the picture", 101, 55, 0, 0, 0, 0},
        {"far away", -2000000000, 2000000000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto picture = grey(PixelFormat::BGRA32, 4, 3);
        CursorImage cursor = square(c.x, c.y, 3, 0xFF00FF00);
        cursor.hotX = 1;
        cursor.hotY = 1;
        CursorOverlay::draw(cursor, *picture, 100, 50);
        for (int32_t row = 0; row < 3; ++row) {
            for (int32_t column = 0; column < 4; ++column) {
                const bool covered =
                    column >= c.firstColumn && column < c.endColumn && row >= c.firstRow && row < c.endRow;
                const std::vector<uint8_t> expected =
                    covered ? std::vector<uint8_t>{0, 255, 0, 40} : std::vector<uint8_t>{10, 20, 30, 40};
                EXPECT_EQ(pixelAt(*picture, column, row), expected) << column << "," << row;
            }
        }
    }
}

TEST(CursorOverlayTest, ReadsTheServersCursorWhereXdotoolPutIt) {
    std::string error;
    auto server = testsupport::XServer::start({.width = 320, .height = 240}, error);
    ASSERT_TRUE(server) << error;
    server->makeDefault();
    ASSERT_EQ(server->run("xdotool mousemove 123 45").exitCode, 0);

    platform::XConnection x;
    ASSERT_TRUE(x.ok());
    CursorOverlay overlay(x.get());
    ASSERT_TRUE(overlay.available());
    ASSERT_TRUE(overlay.refresh());
    const CursorImage& cursor = overlay.cursor();
    EXPECT_EQ(cursor.x, 123);
    EXPECT_EQ(cursor.y, 45);
    EXPECT_GT(cursor.width, 0);
    EXPECT_GT(cursor.height, 0);
    EXPECT_EQ(cursor.pixels.size(), static_cast<size_t>(cursor.width * cursor.height));
    EXPECT_LT(cursor.hotX, cursor.width);
    EXPECT_LT(cursor.hotY, cursor.height);
}

} // namespace
