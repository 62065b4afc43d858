#pragma once

#include <QColor>

class QPainter;
class QRectF;

namespace kit {

// The look a layer-backed view draws beneath its content: a fill, a border inside its bounds and rounded corners.
// A view without a layer (present false) draws none of it. Views copy their properties onto their layer once, at
// set-up; later property changes reach the drawing only when the owner sets the layer itself.
struct Layer {
    bool present = false;
    QColor backgroundColor = Qt::transparent;
    QColor borderColor = Qt::transparent;
    double borderWidth = 0;
    double cornerRadius = 0;

    // Draws the layer over `bounds` (nothing when absent).
    void paint(QPainter& painter, const QRectF& bounds) const;
};

} // namespace kit
