#include "app/ui/main/QVView.h"

#include "app/ui/kit/InputSink.h"
#include "app/ui/main/QVWindow.h"

#include <QMouseEvent>

QVView::QVView(QWidget* parent) : kit::LayerView(Qt::white, Qt::black, parent) {}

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
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QVWindow::moveByBackground(this);
    }
    return kit::swallowInput(event) || kit::LayerView::event(event);
}
