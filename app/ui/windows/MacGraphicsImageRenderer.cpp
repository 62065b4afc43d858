#include "app/ui/windows/MacGraphicsImageRenderer.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

MacGraphicsImageRenderer::MacGraphicsImageRenderer(const platform::Size& size)
    : MacGraphicsImageRenderer(size, std::make_shared<MacGraphicsImageRendererFormat>()) {}

MacGraphicsImageRenderer::MacGraphicsImageRenderer(const platform::Size& size,
                                                   std::shared_ptr<MacGraphicsImageRendererFormat> format)
    : MacGraphicsImageRenderer(platform::Rect{{0, 0}, size}, std::move(format)) {}

MacGraphicsImageRenderer::MacGraphicsImageRenderer(const platform::Rect& bounds,
                                                   std::shared_ptr<MacGraphicsImageRendererFormat> format)
    : mFormat(format ? std::move(format) : std::make_shared<MacGraphicsImageRendererFormat>()), mBounds(bounds) {
    mFormat->bounds = mBounds;
}

MacGraphicsDrawnImage MacGraphicsImageRenderer::renderImage(DrawingActions actions) const {
    return MacGraphicsDrawnImage(mFormat, std::move(actions));
}

std::optional<std::vector<uint8_t>>
MacGraphicsImageRenderer::encode(const char* kind, int quality, DrawingActions actions, const char* noBitmap) const {
    const MacGraphicsDrawnImage image = renderImage(std::move(actions));
    const std::optional<QImage> bitmap = image.bitmap(image.size());
    if (!bitmap) {
        qWarning("%s", noBitmap);
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, kind);
    if (quality >= 0) {
        writer.setQuality(quality);
    }
    if (!writer.write(*bitmap) || buffer.data().isEmpty()) {
        qWarning("Could not retrieve data from drawing request");
        return std::nullopt;
    }
    const QByteArray& bytes = buffer.data();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> MacGraphicsImageRenderer::renderPNGData(DrawingActions actions) const {
    return encode("png", -1, std::move(actions), "Could not construct PNG data from drawing request");
}

std::optional<std::vector<uint8_t>> MacGraphicsImageRenderer::renderJPEGData(double quality,
                                                                             DrawingActions actions) const {
    const int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
    return encode("jpeg", percent, std::move(actions), "Could not construct JPEG data from drawing request");
}
