#pragma once

#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/WindowMoveRule.h"

#include <QPixmap>
#include <QRect>

// An image view with the panels' look (clear fill and border until set otherwise): it draws its image centred,
// scaled down to fit when larger, swallows mouse and key events, lets a press move a window that is movable by its
// background, and claims every key shortcut that reaches it so that none passes on.
class QVImageView : public kit::LayerView {
    Q_OBJECT
public:
    explicit QVImageView(QWidget* parent = nullptr);
    QVImageView(const QRect& frame, QWidget* parent);

    void setupLayer();
    void awakeFromNib();

    QPixmap image() const { return mImage; }
    void setImage(const QPixmap& image);

    bool mouseDownCanMoveWindow() const { return kit::mouseDownCanMoveWindow(*this).value_or(true); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap mImage;
};
