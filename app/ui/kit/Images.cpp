#include "app/ui/kit/Images.h"

#include "app/ui/kit/Resources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace kit {

QPixmap namedImage(const QString& name) {
    initResources();
    const QString path = QStringLiteral(":/images/") + name + QStringLiteral(".png");
    // Checked first so that a missing name is not reported by the image loader as a broken file.
    if (name.isEmpty() || !QFile::exists(path)) {
        return {};
    }
    return QPixmap(path);
}

ButtonImages namedButtonImages(const QString& name) {
    return {namedImage(name), namedImage(name + QStringLiteral("Pressed")),
            namedImage(name + QStringLiteral("Disabled"))};
}

void drawImageCentred(QPainter& painter, const QRectF& bounds, const QPixmap& image) {
    if (image.isNull()) {
        return;
    }
    QSizeF shown = image.deviceIndependentSize();
    if (shown.width() > bounds.width() || shown.height() > bounds.height()) {
        shown.scale(bounds.size(), Qt::KeepAspectRatio);
    }
    const QRectF target(bounds.x() + (bounds.width() - shown.width()) / 2,
                        bounds.y() + (bounds.height() - shown.height()) / 2, shown.width(), shown.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image, QRectF(QPointF(0, 0), image.size()));
    painter.restore();
}

QIcon applicationIcon() {
    initResources();
    QSvgRenderer drawing(QStringLiteral(":/icons/nimbra.svg"));
    QIcon icon;
    if (!drawing.isValid()) {
        return icon;
    }
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace kit
