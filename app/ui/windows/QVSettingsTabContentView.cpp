#include "app/ui/windows/QVSettingsTabContentView.h"

QVSettingsTabContentView::QVSettingsTabContentView(QWidget* parent) : QVView(parent) {}

QVSettingsTabContentView::QVSettingsTabContentView(const QRect& frame, QWidget* parent) : QVView(parent) {
    setGeometry(frame);
    setupLayer();
}

void QVSettingsTabContentView::setupLayer() {
    QVView::setupLayer();
    setBackgroundColor(Qt::transparent);
    setCornerRadius(3.0);
    kit::Layer look = layer();
    look.backgroundColor = backgroundColor();
    look.cornerRadius = cornerRadius();
    setLayer(look);
}
