#include "app/ui/kit/Layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace kit {

void Layer::paint(QPainter& painter, const QRectF& bounds) const {
    if (!present) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, cornerRadius > 0);
    QPainterPath outline;
    outline.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(outline, backgroundColor);
    if (borderWidth > 0 && borderColor.alpha() > 0) {
        // The border lies inside the bounds, as a layer's does.
        const double inset = borderWidth / 2;
        const double radius = std::max(0.0, cornerRadius - inset);
        painter.setPen(QPen(borderColor, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    }
    painter.restore();
}

} // namespace kit
