#include "app/ui/main/QVDeviceTableScrollView.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/kit/OverlayScrollerKnob.h"

#include <QStyleOptionSlider>

#include <algorithm>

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
    frame.origin.y = kInset;
    frame.size.height = std::max(0.0, parentWidget()->height() - 2 * kInset);
    kit::setFrame(*this, frame);
}

void QVDeviceTableScroller::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    kit::drawOverlayScrollerKnob(*this, option, kKnob);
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
    // The view's bar has its range already and tells only of changes.
    mScroller->setRange(bar->minimum(), bar->maximum());
    mScroller->hide();
}

void QVDeviceTableScrollView::boundsDidChange() {
    if (mAutoHideTimer) {
        mAutoHideTimer->stop();
        mAutoHideTimer->deleteLater();
        mAutoHideTimer.clear();
    }
    mScroller->placeInParent();
    // The knob's length follows how much of the rows the view shows.
    mScroller->setPageStep(verticalScrollBar()->pageStep());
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
    // The rows take the view's whole inside: it shows no bar of its own, so that is where the viewport lies. The
    // viewport itself is not asked: it is laid out after this event, and until the window has been shown and
    // settled its width is a placeholder's.
    if (QWidget* rows = widget(); rows != nullptr) {
        rows->resize(contentsRect().width(), rows->height());
    }
    mScroller->setGeometry(width() - kScrollerWidth, 0, kScrollerWidth, mScroller->height());
    mScroller->placeInParent();
    boundsDidChange();
}
