#include "app/ui/main/QVButton2.h"

#include "app/ui/kit/Images.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

QVButton2::QVButton2(QWidget* parent) : QWidget(parent) {
    // A press on the button never reaches the views beneath, not even while the button is disabled (a disabled
    // widget's mouse events would otherwise go to its parent, which may move the window).
    setAttribute(Qt::WA_NoMousePropagation);
    // The layer is the whole background: where it is clear (or faded) what lies beneath shows, also in grab().
    setAttribute(Qt::WA_NoSystemBackground);
}

QVButton2::QVButton2(const QRect& frame, QWidget* parent) : QVButton2(parent) {
    setGeometry(frame);
    setUp();
}

void QVButton2::awakeFromNib() {
    setUp();
}

void QVButton2::setUp() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    mLayer.present = true;
    updateAppearance();
}

void QVButton2::setTitle(const QString& title) {
    mTitle = title;
    update();
}

void QVButton2::setTitleColor(const QColor& color) {
    mTitleColor = color;
    update();
}

void QVButton2::setLayer(const kit::Layer& layer) {
    mLayer = layer;
    update();
}

void QVButton2::setEnabled(bool enabled) {
    QWidget::setEnabled(enabled);
    updateAppearance();
}

void QVButton2::updateAppearance() {
    const auto applyBackground = [this](const OptionalColor& background, const OptionalColor& text) {
        mLayer.backgroundColor = *background;
        if (text) {
            setTitleColor(*text);
        }
    };
    if (isEnabled()) {
        if (mMouseDown) {
            if (mBackgroundColorForPressed) {
                applyBackground(mBackgroundColorForPressed, mTextColorForPressed);
            } else if (mBackgroundColorForNormal) {
                applyBackground(mBackgroundColorForNormal, mTextColorForNormal);
            }
            if (!mImageForPressed.isNull()) {
                mImage = mImageForPressed;
            } else if (!mImageForNormal.isNull()) {
                mImage = mImageForNormal;
            }
        } else {
            if (mBackgroundColorForNormal) {
                applyBackground(mBackgroundColorForNormal, mTextColorForNormal);
            }
            if (!mImageForNormal.isNull()) {
                mImage = mImageForNormal;
            }
        }
        mAlphaValue = 1.0;
    } else {
        mMouseDown = false;
        if (mBackgroundColorForDisabled) {
            applyBackground(mBackgroundColorForDisabled, mTextColorForDisabled);
        } else if (mBackgroundColorForNormal) {
            applyBackground(mBackgroundColorForNormal, mTextColorForNormal);
        }
        if (!mImageForDisabled.isNull()) {
            mImage = mImageForDisabled;
        } else {
            if (!mImageForNormal.isNull()) {
                mImage = mImageForNormal;
            }
            // A disabled look without a colour of its own is the normal look, faded.
            if (!mBackgroundColorForDisabled) {
                mAlphaValue = 0.5;
            }
        }
    }
    update();
}

void QVButton2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mAlphaValue);
    mLayer.paint(painter, QRectF(rect()));
    kit::drawImageCentred(painter, QRectF(rect()), mImage);
    if (!mTitle.isEmpty()) {
        painter.setPen(mTitleColor);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, mTitle);
    }
}

void QVButton2::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mMouseDown = isEnabled();
    mPointerInside = true;
    updateAppearance();
}

void QVButton2::mouseMoveEvent(QMouseEvent* event) {
    // Qt reports the pointer leaving a pressed widget only at the release; the move that leaves it counts instead.
    const bool inside = rect().contains(event->position().toPoint());
    if (mPointerInside && !inside) {
        mouseExited();
    }
    mPointerInside = inside;
}

void QVButton2::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (!isEnabled()) {
        mMouseDown = false;
        updateAppearance();
        return;
    }
    const bool wasDown = mMouseDown;
    mMouseDown = false;
    updateAppearance();
    if (wasDown) {
        emit action(this);
    }
}

void QVButton2::leaveEvent(QEvent*) {
    mouseExited();
}

void QVButton2::mouseExited() {
    mMouseDown = false;
    updateAppearance();
}

void QVButton2::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        updateAppearance();
    }
    QWidget::changeEvent(event);
}
