#include "app/ui/main/QVDeviceListView.h"

QVDeviceListView::QVDeviceListView(QWidget* parent)
    : QWidget(parent), mScrollView(new QVDeviceTableScrollView(this)), mTableView(new QVDeviceTableView) {
    mScrollView->setWidget(mTableView);
    // The table keeps the height its rows need; its width follows the scroll view.
    mScrollView->setWidgetResizable(false);
    resize(360, 480);
}

void QVDeviceListView::resizeEvent(QResizeEvent*) {
    mScrollView->setGeometry(rect());
    // The scroll view has no frame and shows no bar of its own, so the rows take the whole width. Its viewport is
    // not asked: while the window has not been shown yet it still has its first, default size.
    mTableView->resize(width(), mTableView->height());
}
