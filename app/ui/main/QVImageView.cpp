#include "app/ui/main/QVImageView.h"

#include "app/ui/kit/InputSink.h"
#include "app/ui/main/QVWindow.h"

#include <QMouseEvent>
#include <QPainter>

QVImageView::QVImageView(QWidget* parent) : kit::LayerView(Qt::transparent, Qt::transparent, parent) {}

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
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QVWindow::moveByBackground(this);
    }
    return kit::swallowInput(event) || kit::LayerView::event(event);
}

void QVImageView::paintEvent(QPaintEvent* event) {
    kit::LayerView::paintEvent(event);
    if (mImage.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF imageSize = mImage.deviceIndependentSize();
    QSizeF shown = imageSize;
    if (shown.width() > width() || shown.height() > height()) {
        shown.scale(size(), Qt::KeepAspectRatio);
    }
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    painter.drawPixmap(target, mImage, QRectF(QPointF(0, 0), mImage.size()));
}
