#include "app/ui/windows/QVContentSharingVerticalScroller.h"

#include "app/ui/kit/Frames.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace {

const QColor kKnobColor(0, 0, 0, 110);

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
    // A clear track and the knob alone.
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (knob.isEmpty() || maximum() <= minimum()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kKnobColor);
    const QRectF shape = QRectF(knob).adjusted(2, 1, -2, -1);
    painter.drawRoundedRect(shape, shape.width() / 2, shape.width() / 2);
}
