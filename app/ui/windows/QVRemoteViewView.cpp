#include "app/ui/windows/QVRemoteViewView.h"

QVRemoteViewView::QVRemoteViewView(QWidget* parent) : QVView(parent) {}

void QVRemoteViewView::setupLayer() {
    QVView::setupLayer();
    setBackgroundColor(kBackground);
    kit::Layer look = layer();
    look.backgroundColor = kBackground;
    setLayer(look);
}
