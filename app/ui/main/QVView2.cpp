#include "app/ui/main/QVView2.h"

#include "app/ui/kit/WindowMoveRule.h"

QVView2::QVView2(QWidget* parent) : kit::LayerView(Qt::white, Qt::transparent, parent) {
    // Presses pass on to the views beneath, but one that began here never moves the window.
    kit::setMouseDownCanMoveWindow(*this, false);
}

QVView2::QVView2(const QRect& frame, QWidget* parent) : QVView2(parent) {
    setGeometry(frame);
    setupLayer();
}

void QVView2::setupLayer() {
    setupLayerOnce();
}

void QVView2::awakeFromNib() {
    setupLayer();
}
