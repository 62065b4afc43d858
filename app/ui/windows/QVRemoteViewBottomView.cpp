#include "app/ui/windows/QVRemoteViewBottomView.h"

QVRemoteViewBottomView::QVRemoteViewBottomView(QWidget* parent)
    : QVView(parent), mButtonContentView(new QWidget(this)) {}

void QVRemoteViewBottomView::setupLayer() {
    QVView::setupLayer();
    setBackgroundColor(kBackground);
    kit::Layer look = layer();
    look.backgroundColor = kBackground;
    setLayer(look);
}
