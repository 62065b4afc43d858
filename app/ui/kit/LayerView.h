#pragma once

#include "app/ui/kit/Layer.h"

#include <QColor>
#include <QWidget>

namespace kit {

// A layer-backed view: four look properties (fill, border colour and width, corner radius) that its one-time set-up
// copies onto its layer, which it then draws beneath its content. A property set later does not reach the layer;
// an owner that wants it there sets the layer itself (setLayer).
class LayerView : public QWidget {
    Q_OBJECT
public:
    LayerView(const QColor& backgroundColor, const QColor& borderColor, QWidget* parent);

    QColor backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor& color) { mBackgroundColor = color; }
    QColor borderColor() const { return mBorderColor; }
    void setBorderColor(const QColor& color) { mBorderColor = color; }
    double borderWidth() const { return mBorderWidth; }
    void setBorderWidth(double width) { mBorderWidth = width; }
    double cornerRadius() const { return mCornerRadius; }
    void setCornerRadius(double radius) { mCornerRadius = radius; }

    // The layer has been set up.
    bool initialied() const { return mInitialied; }
    const Layer& layer() const { return mLayer; }
    void setLayer(const Layer& layer);

protected:
    // The one-time set-up: copies the four properties onto the layer. Does nothing (and answers false) once done.
    bool setupLayerOnce();
    void paintEvent(QPaintEvent* event) override;

private:
    QColor mBackgroundColor;
    QColor mBorderColor;
    double mBorderWidth = 0;
    double mCornerRadius = 0;
    bool mInitialied = false;
    Layer mLayer;
};

} // namespace kit
