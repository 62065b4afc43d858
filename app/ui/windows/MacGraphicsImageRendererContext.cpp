#include "app/ui/windows/MacGraphicsImageRendererContext.h"

#include <QPainter>
#include <QtGlobal>

namespace {

thread_local QPainter* tCurrentPainter = nullptr;
thread_local const QImage* tCurrentBitmap = nullptr;

QPainter* currentOrWarn() {
    if (tCurrentPainter == nullptr) {
        qWarning("Unavailable cgContext while drawing");
    }
    return tCurrentPainter;
}

QRectF toQt(const platform::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

QPainter::CompositionMode compositionMode(MacGraphicsImageRendererContext::BlendMode mode) {
    using B = MacGraphicsImageRendererContext::BlendMode;
    switch (mode) {
    case B::Normal:
        return QPainter::CompositionMode_SourceOver;
    case B::Multiply:
        return QPainter::CompositionMode_Multiply;
    case B::Screen:
        return QPainter::CompositionMode_Screen;
    case B::Overlay:
        return QPainter::CompositionMode_Overlay;
    case B::Darken:
        return QPainter::CompositionMode_Darken;
    case B::Lighten:
        return QPainter::CompositionMode_Lighten;
    case B::ColorDodge:
        return QPainter::CompositionMode_ColorDodge;
    case B::ColorBurn:
        return QPainter::CompositionMode_ColorBurn;
    case B::SoftLight:
        return QPainter::CompositionMode_SoftLight;
    case B::HardLight:
        return QPainter::CompositionMode_HardLight;
    case B::Difference:
        return QPainter::CompositionMode_Difference;
    case B::Exclusion:
        return QPainter::CompositionMode_Exclusion;
    case B::Clear:
        return QPainter::CompositionMode_Clear;
    case B::Copy:
        return QPainter::CompositionMode_Source;
    }
    return QPainter::CompositionMode_SourceOver;
}

void stroke(QPainter& painter, const platform::Rect& rect) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(toQt(rect));
    painter.restore();
}

} // namespace

MacGraphicsImageRendererContext::MacGraphicsImageRendererContext()
    : format(std::make_shared<MacGraphicsImageRendererFormat>()) {}

QPainter* MacGraphicsImageRendererContext::cgContext() const {
    return currentOrWarn();
}

bool MacGraphicsImageRendererContext::clipToRect(const platform::Rect& rect) const {
    QPainter* painter = currentOrWarn();
    if (painter == nullptr) {
        return false;
    }
    painter->setClipRect(toQt(rect), painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    return true;
}

bool MacGraphicsImageRendererContext::fillRect(const platform::Rect& rect) const {
    QPainter* painter = currentOrWarn();
    if (painter == nullptr) {
        return false;
    }
    painter->fillRect(toQt(rect), painter->brush());
    return true;
}

bool MacGraphicsImageRendererContext::fillRectWithBlendMode(const platform::Rect& rect, BlendMode mode) const {
    QPainter* painter = currentOrWarn();
    if (painter == nullptr) {
        return false;
    }
    painter->save();
    painter->setCompositionMode(compositionMode(mode));
    painter->fillRect(toQt(rect), painter->brush());
    painter->restore();
    return true;
}

bool MacGraphicsImageRendererContext::strokeRect(const platform::Rect& rect) const {
    QPainter* painter = currentOrWarn();
    if (painter == nullptr) {
        return false;
    }
    stroke(*painter, rect);
    return true;
}

bool MacGraphicsImageRendererContext::strokeRectWithBlendMode(const platform::Rect& rect, BlendMode mode) const {
    QPainter* painter = currentOrWarn();
    if (painter == nullptr) {
        return false;
    }
    painter->save();
    painter->setCompositionMode(compositionMode(mode));
    stroke(*painter, rect);
    painter->restore();
    return true;
}

std::optional<QImage> MacGraphicsImageRendererContext::currentImage() const {
    if (currentOrWarn() == nullptr) {
        return std::nullopt;
    }
    if (tCurrentBitmap == nullptr) {
        qWarning("Cannot retrieve cgImage from current context");
        return std::nullopt;
    }
    const platform::Size size = format->bounds.size;
    return tCurrentBitmap->copy(0, 0, static_cast<int>(size.width), static_cast<int>(size.height));
}

MacGraphicsImageRendererContext::Pass::Pass(QPainter& painter, const QImage* bitmap)
    : mPreviousPainter(tCurrentPainter), mPreviousBitmap(tCurrentBitmap) {
    tCurrentPainter = &painter;
    tCurrentBitmap = bitmap;
}

MacGraphicsImageRendererContext::Pass::~Pass() {
    tCurrentPainter = mPreviousPainter;
    tCurrentBitmap = mPreviousBitmap;
}
