#include "app/ui/windows/QVRemoteViewWindow.h"

#include <QCloseEvent>
#include <QResizeEvent>

QVRemoteViewWindow::QVRemoteViewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    mSettle.setSingleShot(true);
    mSettle.setInterval(kLiveResizeSettleMs);
    connect(&mSettle, &QTimer::timeout, this, &QVRemoteViewWindow::endLiveResize);
}

void QVRemoteViewWindow::closeEvent(QCloseEvent* event) {
    if (mDelegate != nullptr && !mDelegate->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void QVRemoteViewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->spontaneous() && isVisible()) {
        if (!mInLiveResize) {
            mInLiveResize = true;
            if (mDelegate != nullptr) {
                mDelegate->windowWillStartLiveResize();
            }
        }
        mSettle.start();
    }
    if (mDelegate != nullptr) {
        mDelegate->windowDidResize();
    }
}

void QVRemoteViewWindow::endLiveResize() {
    mSettle.stop();
    if (!mInLiveResize) {
        return;
    }
    mInLiveResize = false;
    if (mDelegate != nullptr) {
        const QSize wanted = mDelegate->windowWillResize(size());
        if (wanted.isValid() && wanted != size()) {
            resize(wanted);
        }
        mDelegate->windowDidEndLiveResize();
    }
}
