#include "app/ui/main/QVDeviceListView.h"

QVDeviceListView::QVDeviceListView(QWidget* parent)
    : QWidget(parent), mScrollView(new QVDeviceTableScrollView(this)), mTableView(new QVDeviceTableView) {
    kit::setMouseDownCanMoveWindow(*this, false);
    mScrollView->setWidget(mTableView);
    // The table keeps the height its rows need; its width follows the scroll view.
    mScrollView->setWidgetResizable(false);
    resize(360, 480);
}

void QVDeviceListView::resizeEvent(QResizeEvent*) {
    // The scroll view gives the table its width once its own viewport has its size (QVDeviceTableScrollView).
    mScrollView->setGeometry(rect());
}
