#pragma once

// Points, sizes and rectangles in the application's own terms, and the one place where y flips.
//
// The application's layout and capture rules count y upward from the bottom of a container (a screen, a window, a
// parent view); X11 and Qt count y downward from the top. Rectangles are converted with flippedY at the boundary
// where they meet X11 or Qt, and nowhere else.

#include <cmath>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The same rectangle counted from the other edge of a container `containerHeight` high: y-up to y-down and back (the
// conversion is its own inverse).
constexpr Rect flippedY(const Rect& rect, double containerHeight) {
    return Rect{{rect.origin.x, containerHeight - rect.origin.y - rect.size.height}, rect.size};
}

// A point counted from the other edge of a container `containerHeight` high.
constexpr Point flippedY(const Point& point, double containerHeight) {
    return Point{point.x, containerHeight - point.y};
}

} // namespace platform
