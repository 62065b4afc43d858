// One picture of a display, and its thumbnail: on a private Xvfb whose root is painted in known colours, taken again
// and again through memory shared with the server (and through the socket while both shared pictures are held),
// following $DISPLAY to another server, and scaled down by the picture scaler, whose box filter averages exactly.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/PictureScaler.h"
#include "platform/graphics/DisplayImage.h"
#include "platform/graphics/DisplayService.h"
#include "tests/support/XServer.h"

using platform::DisplayImage;
using platform::DisplayService;
using platform::codec::PictureScaler;
using platform::codec::PixelBuffer;
using testsupport::XServer;

namespace {

// Paints the root's left half in `left` and its right half in `right` (0xRRGGBB), through a connection of its own.
void paintHalves(uint32_t left, uint32_t right) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, screen->root, 0, nullptr);
    const auto half = static_cast<uint16_t>(screen->width_in_pixels / 2);
    const xcb_rectangle_t halves[2] = {{0, 0, half, screen->height_in_pixels},
                                       {static_cast<int16_t>(half), 0, half, screen->height_in_pixels}};
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &left);
    xcb_poly_fill_rectangle(connection, screen->root, gc, 1, &halves[0]);
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &right);
    xcb_poly_fill_rectangle(connection, screen->root, gc, 1, &halves[1]);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

uint32_t pixelAt(const PixelBuffer& picture, int x, int y) {
    const uint8_t* p = picture.baseAddress(0) + static_cast<size_t>(y) * picture.bytesPerRow(0) + x * 4;
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[0];
}

class DisplayImageTest : public testing::Test {
protected:
    void TearDown() override { unsetenv("DISPLAY"); }
};

TEST_F(DisplayImageTest, PicturesShowTheScreenAgainAndAgainAndFollowTheDisplay) {
    std::string error;
    auto first = XServer::start({.width = 640, .height = 480}, error);
    ASSERT_TRUE(first) << error;
    first->makeDefault();
    paintHalves(0x204080, 0xE0C000);
    const uint32_t display = DisplayService::mainDisplayId();
    ASSERT_NE(display, 0u);

    // Three pictures held at once: two in shared memory, the third through the socket; all show the screen, opaque.
    std::vector<std::shared_ptr<PixelBuffer>> held;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        held.push_back(DisplayImage::capture(display));
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back()->width(), 640);
        EXPECT_EQ(held.back()->height(), 480);
        EXPECT_EQ(pixelAt(*held.back(), 5, 5), 0xFF204080u);
        EXPECT_EQ(pixelAt(*held.back(), 634, 474), 0xFFE0C000u);
    }
    // A picture given back is taken again with what the screen shows now, while the others keep theirs.
    held.erase(held.begin());
    paintHalves(0x00FF00, 0x0000FF);
    const std::shared_ptr<PixelBuffer> again = DisplayImage::capture(display);
    ASSERT_TRUE(again);
    EXPECT_EQ(pixelAt(*again, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(*held.front(), 5, 5), 0xFF204080u);
    held.clear();

    // Another server: the pictures follow $DISPLAY.
    auto second = XServer::start({.width = 320, .height = 240}, error);
    ASSERT_TRUE(second) << error;
    second->makeDefault();
    paintHalves(0x808080, 0xFF0000);
    const std::shared_ptr<PixelBuffer> other = DisplayImage::capture(DisplayService::mainDisplayId());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->width(), 320);
    EXPECT_EQ(pixelAt(*other, 300, 200), 0xFFFF0000u);

    // A quarter of the size: each pixel the average of a 4 x 4 block; the block across the middle averages the
    // halves.
    const std::shared_ptr<PixelBuffer> small = PictureScaler::scale(*other, 80, 60);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 80);
    EXPECT_EQ(small->height(), 60);
    EXPECT_EQ(pixelAt(*small, 10, 10), 0xFF808080u);
    EXPECT_EQ(pixelAt(*small, 70, 50), 0xFFFF0000u);
    const std::shared_ptr<PixelBuffer> odd = PictureScaler::scale(*other, 3, 1);
    ASSERT_TRUE(odd);
    const uint32_t middle = pixelAt(*odd, 1, 0);
    EXPECT_NEAR(static_cast<int>(middle >> 16 & 0xFF), (0x80 + 0xFF) / 2, 2);
    EXPECT_NEAR(static_cast<int>(middle >> 8 & 0xFF), 0x80 / 2, 2);
}

} // namespace
