// The one y flip: y-up layout rectangles to y-down X11/Qt rectangles and back.

#include <gtest/gtest.h>

#include "platform/graphics/Geometry.h"

using platform::flippedY;
using platform::Point;
using platform::Rect;

TEST(GeometryTest, FlipsRectanglesAndPointsWithinTheirContainer) {
    struct Case {
        Rect up;
        double height;
        Rect down;
    } cases[] = {
        {{{0, 0}, {100, 20}}, 400, {{0, 380}, {100, 20}}},   // bottom edge becomes top 380
        {{{10, 380}, {100, 20}}, 400, {{10, 0}, {100, 20}}}, // top edge becomes 0
        {{{5, 50}, {30, 300}}, 400, {{5, 50}, {30, 300}}},   // centred vertically: unchanged
        {{{0, 0}, {1920, 1080}}, 1080, {{0, 0}, {1920, 1080}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flippedY(c.up, c.height), c.down);
        EXPECT_EQ(flippedY(c.down, c.height), c.up);
    }
    EXPECT_EQ(flippedY(Point{3, 0}, 1080), (Point{3, 1080}));
    EXPECT_EQ(flippedY(Point{3, 1000}, 1080), (Point{3, 80}));
}
