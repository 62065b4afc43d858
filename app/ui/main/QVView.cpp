#include "app/ui/main/QVView.h"

#include "app/ui/kit/InputSink.h"
#include "app/ui/main/QVWindow.h"

#include <QMouseEvent>

QVView::QVView(QWidget* parent) : kit::LayerView(Qt::white, Qt::black, parent) {
    kit::setMouseDownCanMoveWindow(*this, true);
}

QVView::QVView(const QRect& frame, QWidget* parent) : QVView(parent) {
    setGeometry(frame);
    setupLayer();
}

void QVView::setupLayer() {
    setupLayerOnce();
}

void QVView::awakeFromNib() {
    setupLayer();
}

bool QVView::event(QEvent* event) {
    if (const auto* mouse = dynamic_cast<const QMouseEvent*>(event); mouse != nullptr) {
        QVWindow::trackMove(this, *mouse);
    }
    return kit::swallowInput(event) || kit::LayerView::event(event);
}
