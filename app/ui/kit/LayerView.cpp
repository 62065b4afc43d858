#include "app/ui/kit/LayerView.h"

#include <QPainter>

namespace kit {

LayerView::LayerView(const QColor& backgroundColor, const QColor& borderColor, QWidget* parent)
    : QWidget(parent), mBackgroundColor(backgroundColor), mBorderColor(borderColor) {
    // The layer is the whole background: where it is clear (or absent) what lies beneath shows, also in grab().
    setAttribute(Qt::WA_NoSystemBackground);
}

bool LayerView::setupLayerOnce() {
    if (mInitialied) {
        return false;
    }
    mInitialied = true;
    mLayer = Layer{true, mBackgroundColor, mBorderColor, mBorderWidth, mCornerRadius};
    update();
    return true;
}

void LayerView::setLayer(const Layer& layer) {
    mLayer = layer;
    update();
}

void LayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    mLayer.paint(painter, QRectF(rect()));
}

} // namespace kit
