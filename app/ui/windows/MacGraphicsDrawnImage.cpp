#include "app/ui/windows/MacGraphicsDrawnImage.h"

#include <QPainter>

#include <cmath>

MacGraphicsDrawnImage::MacGraphicsDrawnImage(std::shared_ptr<MacGraphicsImageRendererFormat> format,
                                             DrawingActions actions)
    : mFormat(std::move(format)), mActions(std::move(actions)) {}

QSize MacGraphicsDrawnImage::size() const {
    const platform::Size size = mFormat->bounds.size;
    return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))};
}

void MacGraphicsDrawnImage::pass(QPainter& painter, const QImage* bitmap, const QSize& size) const {
    painter.save();
    // Not flipped: the steps count y upward from the bottom edge.
    painter.translate(0, size.height());
    painter.scale(1, -1);
    painter.setBrush(Qt::black);
    painter.setPen(QPen(Qt::black, 1.0));
    {
        const MacGraphicsImageRendererContext::Pass current(painter, bitmap);
        MacGraphicsImageRendererContext context;
        context.format = mFormat;
        if (mActions) {
            mActions(context);
        }
    }
    painter.restore();
}

void MacGraphicsDrawnImage::draw(QPainter& painter, const QRectF& target) const {
    const QSize own = size();
    if (own.isEmpty() || target.isEmpty()) {
        return;
    }
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / own.width(), target.height() / own.height());
    pass(painter, nullptr, own);
    painter.restore();
}

std::optional<QImage> MacGraphicsDrawnImage::bitmap(const QSize& size) const {
    if (size.isEmpty()) {
        return std::nullopt;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    pass(painter, &image, size);
    painter.end();
    return image;
}
