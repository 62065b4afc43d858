#include "app/ui/windows/QVContentSharingClipView.h"

QVContentSharingClipView::QVContentSharingClipView(QWidget* parent) : QWidget(parent) {
    setupClipView();
}

void QVContentSharingClipView::setupClipView() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}
