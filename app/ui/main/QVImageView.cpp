#include "app/ui/main/QVImageView.h"

#include "app/ui/kit/Images.h"
#include "app/ui/kit/InputSink.h"
#include "app/ui/main/QVWindow.h"

#include <QMouseEvent>
#include <QPainter>

QVImageView::QVImageView(QWidget* parent) : kit::LayerView(Qt::transparent, Qt::transparent, parent) {
    kit::setMouseDownCanMoveWindow(*this, true);
}

QVImageView::QVImageView(const QRect& frame, QWidget* parent) : QVImageView(parent) {
    setGeometry(frame);
    setupLayer();
}

void QVImageView::setupLayer() {
    setupLayerOnce();
}

void QVImageView::awakeFromNib() {
    setupLayer();
}

void QVImageView::setImage(const QPixmap& image) {
    mImage = image;
    update();
}

bool QVImageView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override claims the key: no shortcut of the window acts on it.
        event->accept();
        return true;
    }
    if (const auto* mouse = dynamic_cast<const QMouseEvent*>(event); mouse != nullptr) {
        QVWindow::trackMove(this, *mouse);
    }
    return kit::swallowInput(event) || kit::LayerView::event(event);
}

void QVImageView::paintEvent(QPaintEvent* event) {
    kit::LayerView::paintEvent(event);
    QPainter painter(this);
    kit::drawImageCentred(painter, QRectF(rect()), mImage);
}
