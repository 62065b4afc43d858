#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <optional>

class QAction;
class QMenu;
class QMouseEvent;

// The application's main window: titled, closable and minimisable but never resizable (its size is fixed, which the
// window manager learns from the size hints), movable by dragging its background, and filled with its background
// colour (clear until its controller sets one).
//
// A drag moves the window when its press lands on the window itself or on a view that may move it
// (kit::WindowMoveRule): views that swallow the mouse (QVView, QVImageView) hand their press, moves and release to
// trackMove; views that pass the press on reach the window here unless they, or a view they lie in, say they may not
// move it (QVView2, the device list, the control panels). The move starts only once the pointer has travelled the
// platform's drag distance with the button held, so a click never moves the window, follows the pointer until the
// release, and keeps the window on the screen's available area.
class QVWindow : public QWidget {
    Q_OBJECT
public:
    explicit QVWindow(const QSize& contentSize, QWidget* parent = nullptr);

    QColor backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor& color);

    bool isMovableByWindowBackground() const { return true; }
    // A mouse press, move or release on a view that swallows the mouse and may move its window; nothing when the
    // view's window is not a QVWindow.
    static void trackMove(QWidget* view, const QMouseEvent& event);
    // A drag has passed the drag distance and the window follows the pointer.
    bool isMoving() const { return mDrag && mDrag->moving; }

    // Every menu item stays enabled; each check writes one console line with the item's title and tag (its data).
    bool validateMenuItem(QAction* item) const;
    // Checks the menu's items each time it opens.
    void validateMenuOnShow(QMenu* menu) const;

    // Centres the window on its screen using the two sizes only (the screen's own origin is not added); nothing
    // without a screen.
    void centerOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Drag {
        QPoint pressedAt;   // global
        QPoint windowStart; // the frame's top left when pressed
        bool moving = false;
    };

    void dragPressed(const QMouseEvent& event);
    void dragMoved(const QMouseEvent& event);
    void dragReleased();

    QColor mBackgroundColor = Qt::transparent;
    std::optional<Drag> mDrag;
};
