#pragma once

#include "platform/graphics/Geometry.h"

#include <QRect>
#include <QRectF>

class QWidget;

namespace kit {

// The windows' layout rules give frames in points counted upward from the bottom edge of the parent view; Qt counts
// downward from the top. These adapt the one flip in platform/graphics/Geometry.h to Qt's rectangles; one point is
// one device-independent pixel.

// A y-up frame in a container `containerHeight` high, as a Qt rectangle (edges rounded to whole pixels).
QRect toQt(const platform::Rect& frame, double containerHeight);
// A Qt rectangle in a container `containerHeight` high, as a y-up frame.
platform::Rect fromQt(const QRectF& rect, double containerHeight);

// The widget's frame in its parent (for a window: its content area on its screen), counted from the bottom edge.
platform::Rect frame(const QWidget& widget);
// Places the widget at a y-up frame in its parent (for a window: its content area on its screen). Children keep their
// own y-up frames only if they are placed again after their parent's height changes: callers size a container first.
void setFrame(QWidget& widget, const platform::Rect& frame);

} // namespace kit
