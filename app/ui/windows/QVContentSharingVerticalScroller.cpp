#include "app/ui/windows/QVContentSharingVerticalScroller.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/kit/OverlayScrollerKnob.h"

#include <QStyleOptionSlider>

namespace {

// Light, for the knob lies over the chooser's dark colour.
const QColor kKnobColor(255, 255, 255, 110);

} // namespace

QVContentSharingVerticalScroller::QVContentSharingVerticalScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    mInitialied = true;
}

QRect QVContentSharingVerticalScroller::pinnedGeometry() const {
    const double containerHeight = parentWidget() != nullptr ? parentWidget()->height() : mYPos + mHeight;
    const QRect current = geometry();
    return kit::toQt(
        platform::Rect{{static_cast<double>(current.x()), mYPos}, {static_cast<double>(current.width()), mHeight}},
        containerHeight);
}

void QVContentSharingVerticalScroller::pin() {
    const QRect pinned = pinnedGeometry();
    if (geometry() != pinned) {
        setGeometry(pinned);
    }
}

void QVContentSharingVerticalScroller::moveEvent(QMoveEvent* event) {
    QScrollBar::moveEvent(event);
    pin();
}

void QVContentSharingVerticalScroller::resizeEvent(QResizeEvent* event) {
    QScrollBar::resizeEvent(event);
    pin();
}

void QVContentSharingVerticalScroller::paintEvent(QPaintEvent*) {
    pin();
    QStyleOptionSlider option;
    initStyleOption(&option);
    kit::drawOverlayScrollerKnob(*this, option, kKnobColor);
}
