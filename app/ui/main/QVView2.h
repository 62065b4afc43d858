#pragma once

#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/WindowMoveRule.h"

#include <QRect>

// A lighter panel with the same look as QVView (white fill, clear border until set otherwise) that leaves mouse and
// key events to the toolkit's usual handling, so they reach the views beneath, and never moves its window.
class QVView2 : public kit::LayerView {
    Q_OBJECT
public:
    explicit QVView2(QWidget* parent = nullptr);
    QVView2(const QRect& frame, QWidget* parent);

    void setupLayer();
    void awakeFromNib();

    bool mouseDownCanMoveWindow() const { return kit::mouseDownCanMoveWindow(*this).value_or(true); }
};
