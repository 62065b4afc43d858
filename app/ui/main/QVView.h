#pragma once

#include "app/ui/kit/LayerView.h"
#include "app/ui/kit/WindowMoveRule.h"

#include <QRect>

// The windows' panel: a layer-backed view (white fill, black border of width 0, square corners until set
// otherwise) that swallows the mouse and the keyboard and lets a press on it move a window that is movable by its
// background. Base of the remote-view and settings views, which extend setupLayer (calling this one first).
//
// Made with a frame, it sets its layer up at once; made bare (as a window layout does before giving it its
// properties), it has no layer look until awakeFromNib. A subclass made with a frame calls setupLayer again in its
// own constructor, since a constructor only reaches this class's version.
class QVView : public kit::LayerView {
    Q_OBJECT
public:
    explicit QVView(QWidget* parent = nullptr);
    QVView(const QRect& frame, QWidget* parent);

    virtual void setupLayer();
    // The window layout's last step for a view it made bare and then configured.
    virtual void awakeFromNib();

    bool mouseDownCanMoveWindow() const { return kit::mouseDownCanMoveWindow(*this).value_or(true); }

protected:
    bool event(QEvent* event) override;
};
