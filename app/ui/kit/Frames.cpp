#include "app/ui/kit/Frames.h"

#include <QScreen>
#include <QWidget>

#include <cmath>

namespace kit {

namespace {

// The height that a widget's y-up frame is counted in.
double containerHeight(const QWidget& widget) {
    if (const QWidget* parent = widget.parentWidget(); parent != nullptr && !widget.isWindow()) {
        return parent->height();
    }
    const QScreen* screen = widget.screen();
    return screen != nullptr ? screen->geometry().height() : 0.0;
}

} // namespace

QRect toQt(const platform::Rect& frame, double containerHeight) {
    const platform::Rect flipped = platform::flippedY(frame, containerHeight);
    // Edges are rounded, not origin and size apart, so that adjacent frames still meet.
    const int left = static_cast<int>(std::lround(flipped.minX()));
    const int top = static_cast<int>(std::lround(flipped.minY()));
    const int right = static_cast<int>(std::lround(flipped.maxX()));
    const int bottom = static_cast<int>(std::lround(flipped.maxY()));
    return QRect(left, top, right - left, bottom - top);
}

platform::Rect fromQt(const QRectF& rect, double containerHeight) {
    return platform::flippedY(platform::Rect{{rect.x(), rect.y()}, {rect.width(), rect.height()}}, containerHeight);
}

platform::Rect frame(const QWidget& widget) {
    return fromQt(QRectF(widget.geometry()), containerHeight(widget));
}

void setFrame(QWidget& widget, const platform::Rect& frame) {
    widget.setGeometry(toQt(frame, containerHeight(widget)));
}

} // namespace kit
