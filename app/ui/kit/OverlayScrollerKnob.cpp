#include "app/ui/kit/OverlayScrollerKnob.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kit {

namespace {

// The knob's inset from the scroller's long edges and from the ends of its slot.
constexpr double kSideInset = 2.0;
constexpr double kEndInset = 1.0;

} // namespace

void drawOverlayScrollerKnob(QScrollBar& scroller, const QStyleOptionSlider& option, const QColor& colour) {
    if (scroller.maximum() <= scroller.minimum()) {
        return;
    }
    const QRect knob =
        scroller.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &scroller);
    if (knob.isEmpty()) {
        return;
    }
    // Source-over, so what lies beneath shows through: a clear fill in Source composition would paint the opaque
    // window's pixels black instead of leaving them be.
    QPainter painter(&scroller);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QRectF shape = QRectF(knob).adjusted(kSideInset, kEndInset, -kSideInset, -kEndInset);
    const double radius = shape.width() / 2;
    painter.drawRoundedRect(shape, radius, radius);
}

} // namespace kit
