#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

// The device table's vertical scroller: a bar that lies over the rows along the scroll view's right edge, kInset
// points in from its top and bottom edges whatever the scroll view's height, and draws only its knob over them.
class QVDeviceTableScroller : public QScrollBar {
    Q_OBJECT
public:
    static constexpr double kInset = 5.0;

    explicit QVDeviceTableScroller(QWidget* parent = nullptr);

    // Fits the bar to its parent's height less the insets, keeping its x and width.
    void placeInParent();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The scroll view of the device table: no horizontal scrolling, and a vertical scroller laid over the rows that
// shows while the rows move and hides 1.0 s after they last moved.
class QVDeviceTableScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kAutoHideMs = 1000;
    static constexpr int kScrollerWidth = 10;

    explicit QVDeviceTableScrollView(QWidget* parent = nullptr);

    QVDeviceTableScroller* verticalScroller() const { return mScroller; }
    // The hide timer while one runs.
    const QTimer* autoHideTimer() const { return mAutoHideTimer; }
    // The rows moved (scrolled, or the view was resized): show the scroller until 1.0 s from now.
    void boundsDidChange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void timerAction();

    QVDeviceTableScroller* mScroller;
    QPointer<QTimer> mAutoHideTimer;
};
