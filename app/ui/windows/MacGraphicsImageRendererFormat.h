#pragma once

#include "platform/graphics/Geometry.h"

// How the off-screen renderer draws a picture. Only `bounds` is consulted: its size is the size of every image made
// with this format. A format may be shared between renderers; each renderer made with it writes its own rectangle
// into `bounds`, so the one made last decides the size for all of them.
class MacGraphicsImageRendererFormat {
public:
    bool opaque = false;
    bool prefersExtendedRange = false;
    // Points to pixels.
    double scale = 2.0;
    // The picture's area in points.
    platform::Rect bounds{};
};
