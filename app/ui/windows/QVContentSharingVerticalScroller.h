#pragma once

#include <QScrollBar>

// The vertical scroller of the content-sharing window's list, drawn over the list: a knob on a clear track. Whatever
// frame it is given, it keeps its x and width and pins itself to y = yPos and height `height`, counted upward from
// the bottom of its parent (5 points above and below the list's 296 points).
class QVContentSharingVerticalScroller : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kWidth = 10;

    explicit QVContentSharingVerticalScroller(QWidget* parent = nullptr);

    double yPos() const { return mYPos; }
    double height() const { return mHeight; }
    bool initialied() const { return mInitialied; }

    // The frame it keeps: the current x and width at the pinned y and height.
    QRect pinnedGeometry() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pin();

    double mYPos = 5.0;
    double mHeight = 286.0;
    bool mInitialied = false;
};
