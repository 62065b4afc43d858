#include "app/ui/windows/QVSettingsButton.h"

#include "app/ui/kit/Images.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

QVSettingsButton::QVSettingsButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void QVSettingsButton::setTitle(const QString& title) {
    mTitle = title;
    update();
}

void QVSettingsButton::setTitleColor(const QColor& color) {
    mTitleColor = color;
    update();
}

void QVSettingsButton::setAlternateTitleColor(const QColor& color) {
    mAlternateTitleColor = color;
    update();
}

void QVSettingsButton::setImage(const QPixmap& image) {
    mImage = image;
    update();
}

void QVSettingsButton::setLayer(const kit::Layer& layer) {
    mLayer = layer;
    update();
}

void QVSettingsButton::setLayerBackground(const QColor& color) {
    mLayer.present = true;
    mLayer.backgroundColor = color;
    update();
}

void QVSettingsButton::sizeToFit() {
    int width = mTitle.isEmpty() ? 0 : static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(mTitle)));
    if (!mImage.isNull()) {
        width += static_cast<int>(mImage.deviceIndependentSize().width());
    }
    resize(width, height());
}

void QVSettingsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    mLayer.paint(painter, QRectF(rect()));
    if (!mImage.isNull()) {
        kit::drawImageCentred(painter, QRectF(rect()), mImage);
    }
    if (!mTitle.isEmpty()) {
        painter.setPen(mMouseDown ? mAlternateTitleColor : mTitleColor);
        painter.drawText(rect(), Qt::AlignCenter, mTitle);
    }
}

void QVSettingsButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    mMouseDown = true;
    if (mToggles) {
        mOn = !mOn;
    }
    update();
    if ((mSendActionOn & kLeftMouseDown) != 0) {
        emit action(this);
    }
}

void QVSettingsButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mMouseDown) {
        return;
    }
    mMouseDown = false;
    update();
    if ((mSendActionOn & kLeftMouseUp) != 0) {
        emit action(this);
    }
}
