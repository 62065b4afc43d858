#pragma once

#include "app/ui/kit/Layer.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

// An image button with three looks (normal, pressed, disabled), each from optional images, background colours and
// title colours (updateAppearance holds the rules). It tracks a press itself: a left press inside starts it,
// leaving the button (also while dragging) cancels it for good, and a release that ends a press still going sends
// `action` with the button. The title is plain text.
//
// Made with a frame it is set up at once; made bare (as a window layout does before giving it its properties), on
// awakeFromNib. The owner calls updateAppearance after changing the look properties.
class QVButton2 : public QWidget {
    Q_OBJECT
public:
    explicit QVButton2(QWidget* parent = nullptr);
    QVButton2(const QRect& frame, QWidget* parent);

    void awakeFromNib();

    QPixmap imageForNormal() const { return mImageForNormal; }
    void setImageForNormal(const QPixmap& image) { mImageForNormal = image; }
    QPixmap imageForPressed() const { return mImageForPressed; }
    void setImageForPressed(const QPixmap& image) { mImageForPressed = image; }
    QPixmap imageForDisabled() const { return mImageForDisabled; }
    void setImageForDisabled(const QPixmap& image) { mImageForDisabled = image; }

    using OptionalColor = std::optional<QColor>;
    OptionalColor backgroundColorForNormal() const { return mBackgroundColorForNormal; }
    void setBackgroundColorForNormal(OptionalColor color) { mBackgroundColorForNormal = color; }
    OptionalColor backgroundColorForPressed() const { return mBackgroundColorForPressed; }
    void setBackgroundColorForPressed(OptionalColor color) { mBackgroundColorForPressed = color; }
    OptionalColor backgroundColorForDisabled() const { return mBackgroundColorForDisabled; }
    void setBackgroundColorForDisabled(OptionalColor color) { mBackgroundColorForDisabled = color; }
    OptionalColor textColorForNormal() const { return mTextColorForNormal; }
    void setTextColorForNormal(OptionalColor color) { mTextColorForNormal = color; }
    OptionalColor textColorForPressed() const { return mTextColorForPressed; }
    void setTextColorForPressed(OptionalColor color) { mTextColorForPressed = color; }
    OptionalColor textColorForDisabled() const { return mTextColorForDisabled; }
    void setTextColorForDisabled(OptionalColor color) { mTextColorForDisabled = color; }

    QString title() const { return mTitle; }
    void setTitle(const QString& title);
    // The title's colour over its whole length.
    QColor titleColor() const { return mTitleColor; }
    void setTitleColor(const QColor& color);

    // Sets the enabled state and applies the look (as does any change of it, also through a parent).
    void setEnabled(bool enabled);
    // Applies the look of the current state.
    void updateAppearance();

    bool initialied() const { return mInitialied; }
    // A press that began inside the button is in progress.
    bool mouseDown() const { return mMouseDown; }
    // What the button shows now: its image (null for none), its opacity and its layer.
    QPixmap image() const { return mImage; }
    double alphaValue() const { return mAlphaValue; }
    const kit::Layer& layer() const { return mLayer; }
    // The owner's layer settings (border, corners); updateAppearance keeps setting the fill.
    void setLayer(const kit::Layer& layer);

signals:
    void action(QVButton2* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUp();
    void mouseExited();

    QPixmap mImageForNormal;
    QPixmap mImageForPressed;
    QPixmap mImageForDisabled;
    OptionalColor mBackgroundColorForNormal;
    OptionalColor mBackgroundColorForPressed;
    OptionalColor mBackgroundColorForDisabled;
    OptionalColor mTextColorForNormal;
    OptionalColor mTextColorForPressed;
    OptionalColor mTextColorForDisabled;
    QString mTitle;
    QColor mTitleColor = Qt::black;
    bool mInitialied = false;
    bool mMouseDown = false;
    // The pointer was inside at the last event of a press; leaving while pressed counts once.
    bool mPointerInside = false;
    QPixmap mImage;
    double mAlphaValue = 1.0;
    kit::Layer mLayer;
};
