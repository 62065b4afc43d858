#include "app/ui/main/QVDeviceTableScrollView.h"

#include "app/ui/kit/Frames.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace {

const QColor kKnob(0, 0, 0, 90);

} // namespace

QVDeviceTableScroller::QVDeviceTableScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void QVDeviceTableScroller::placeInParent() {
    if (parentWidget() == nullptr) {
        return;
    }
    platform::Rect frame = kit::frame(*this);
    frame.origin.y = kYPos;
    frame.size.height = kHeight;
    kit::setFrame(*this, frame);
}

void QVDeviceTableScroller::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kKnob);
    painter.drawRoundedRect(QRectF(knob).adjusted(2, 0, -2, 0), 3, 3);
}

QVDeviceTableScrollView::QVDeviceTableScrollView(QWidget* parent)
    : QScrollArea(parent), mScroller(new QVDeviceTableScroller(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own bar stays hidden and drives the overlaid one; the rows keep the full width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, mScroller, &QScrollBar::setRange);
    connect(bar, &QScrollBar::valueChanged, mScroller, &QScrollBar::setValue);
    connect(mScroller, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    connect(bar, &QScrollBar::valueChanged, this, [this] { boundsDidChange(); });
    mScroller->hide();
}

void QVDeviceTableScrollView::boundsDidChange() {
    if (mAutoHideTimer) {
        mAutoHideTimer->stop();
        mAutoHideTimer->deleteLater();
        mAutoHideTimer.clear();
    }
    mScroller->placeInParent();
    mScroller->show();
    mScroller->raise();
    mAutoHideTimer = new QTimer(this);
    mAutoHideTimer->setSingleShot(true);
    mAutoHideTimer->setInterval(kAutoHideMs);
    connect(mAutoHideTimer, &QTimer::timeout, this, [this] { timerAction(); });
    mAutoHideTimer->start();
}

void QVDeviceTableScrollView::timerAction() {
    mScroller->hide();
    if (mAutoHideTimer) {
        mAutoHideTimer->deleteLater();
        mAutoHideTimer.clear();
    }
}

void QVDeviceTableScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    mScroller->setGeometry(width() - kScrollerWidth, 0, kScrollerWidth, mScroller->height());
    mScroller->placeInParent();
    boundsDidChange();
}
