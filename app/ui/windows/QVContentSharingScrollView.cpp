#include "app/ui/windows/QVContentSharingScrollView.h"

#include <QScrollBar>

QVContentSharingScrollView::QVContentSharingScrollView(QWidget* parent) : QScrollArea(parent) {
    setupScrollers();
}

void QVContentSharingScrollView::setupScrollers() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    mClipView = new QVContentSharingClipView();
    setViewport(mClipView);
    // The area's own scrollers stay hidden; the overlay scroller follows the vertical one.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScroller = new QVContentSharingVerticalScroller(this);
    mScroller->hide();
    QScrollBar* inner = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, mScroller, &QScrollBar::setRange);
    connect(inner, &QScrollBar::valueChanged, mScroller, &QScrollBar::setValue);
    connect(mScroller, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    connect(inner, &QScrollBar::valueChanged, this, &QVContentSharingScrollView::boundsDidChange);
    // The area's bar has its range already and tells only of changes.
    mScroller->setRange(inner->minimum(), inner->maximum());
    placeScroller();
}

void QVContentSharingScrollView::scrollToTop() {
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void QVContentSharingScrollView::boundsDidChange() {
    showScrollerBriefly();
}

void QVContentSharingScrollView::showScrollerBriefly() {
    if (mAutoHideTimer != nullptr) {
        mAutoHideTimer->stop();
        mAutoHideTimer->deleteLater();
        mAutoHideTimer = nullptr;
    }
    mScroller->setPageStep(verticalScrollBar()->pageStep());
    mScroller->show();
    mScroller->raise();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kAutoHideMs);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        mScroller->hide();
        if (mAutoHideTimer == timer) {
            mAutoHideTimer = nullptr;
        }
        timer->deleteLater();
    });
    mAutoHideTimer = timer;
    timer->start();
}

void QVContentSharingScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeScroller();
}

void QVContentSharingScrollView::placeScroller() {
    // Any frame will do: the scroller pins its own y and height.
    mScroller->setGeometry(width() - QVContentSharingVerticalScroller::kWidth, 0,
                           QVContentSharingVerticalScroller::kWidth, height());
}
