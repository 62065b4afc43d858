#include "app/ui/windows/QVSettingsView.h"

QVSettingsView::QVSettingsView(QWidget* parent) : QVView(parent) {}

QVSettingsView::QVSettingsView(const QRect& frame, QWidget* parent) : QVView(parent) {
    setGeometry(frame);
    setupLayer();
}

void QVSettingsView::setupLayer() {
    QVView::setupLayer();
    setBackgroundColor(QColor(4, 49, 76));
    kit::Layer look = layer();
    look.backgroundColor = backgroundColor();
    setLayer(look);
}
