#pragma once

#include "app/ui/kit/Layer.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

// The settings window's buttons: tab buttons, check boxes and the blue push buttons. Each sends `action` on the
// mouse events its mask names (a left press, a left release or both), the way the window's rules ask for each
// button, and never on a click of another button. It draws its layer, then its image (a check box's picture),
// then its title, centred, in the title colour (the alternate colour while the mouse is down).
//
// A check box (setToggles) switches its state on a left press, before it sends the action.
class QVSettingsButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeftMouseDown = 1 << 1;
    static constexpr int kLeftMouseUp = 1 << 2;

    explicit QVSettingsButton(QWidget* parent = nullptr);

    // Which events send the action; kLeftMouseUp unless set.
    int sendActionOn() const { return mSendActionOn; }
    void setSendActionOn(int mask) { mSendActionOn = mask; }

    QString title() const { return mTitle; }
    void setTitle(const QString& title);
    QColor titleColor() const { return mTitleColor; }
    void setTitleColor(const QColor& color);
    QColor alternateTitleColor() const { return mAlternateTitleColor; }
    void setAlternateTitleColor(const QColor& color);

    QPixmap image() const { return mImage; }
    void setImage(const QPixmap& image);
    const kit::Layer& layer() const { return mLayer; }
    void setLayer(const kit::Layer& layer);
    void setLayerBackground(const QColor& color);

    bool toggles() const { return mToggles; }
    void setToggles(bool toggles) { mToggles = toggles; }
    bool isOn() const { return mOn; }
    void setOn(bool on) { mOn = on; }

    bool isMouseDown() const { return mMouseDown; }
    // Resizes the width to the title's (and the image's) width; height and position kept.
    void sizeToFit();

signals:
    void action(QVSettingsButton* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int mSendActionOn = kLeftMouseUp;
    QString mTitle;
    QColor mTitleColor = Qt::white;
    QColor mAlternateTitleColor = Qt::white;
    QPixmap mImage;
    kit::Layer mLayer;
    bool mToggles = false;
    bool mOn = false;
    bool mMouseDown = false;
};
