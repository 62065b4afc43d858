#pragma once

#include "app/ui/windows/MacGraphicsImageRendererContext.h"
#include "app/ui/windows/MacGraphicsImageRendererFormat.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

// An image the off-screen renderer made: it keeps the renderer's format and the drawing steps, and runs the steps
// each time it is drawn. Its size is the size of the format's bounds at the time it is drawn; it is not flipped (the
// steps draw with y growing upward).
class MacGraphicsDrawnImage {
public:
    using DrawingActions = std::function<void(MacGraphicsImageRendererContext&)>;

    MacGraphicsDrawnImage(std::shared_ptr<MacGraphicsImageRendererFormat> format, DrawingActions actions);

    QSize size() const;
    // Runs the steps into the painter, the picture fitted to `target` (in the painter's own coordinates).
    void draw(QPainter& painter, const QRectF& target) const;
    // A bitmap of the picture for the rectangle (0, 0) to `size`, one pixel a point; none for an empty size. Runs
    // the steps once.
    std::optional<QImage> bitmap(const QSize& size) const;

private:
    void pass(QPainter& painter, const QImage* bitmap, const QSize& size) const;

    std::shared_ptr<MacGraphicsImageRendererFormat> mFormat;
    DrawingActions mActions;
};
