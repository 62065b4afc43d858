#pragma once

#include <QColor>
#include <QSize>
#include <QWidget>

class QAction;
class QMenu;

// The application's main window: titled, closable and minimisable but never resizable (its size is fixed, which the
// window manager learns from the size hints), movable by dragging its background, and filled with its background
// colour (clear until its controller sets one).
//
// A press moves the window when it lands on the window itself or on a view that can move it: views that swallow
// the press (QVView, QVImageView) ask for the move themselves; views that pass it on reach the window here unless
// they say they cannot move it (QVView2).
class QVWindow : public QWidget {
    Q_OBJECT
public:
    explicit QVWindow(const QSize& contentSize, QWidget* parent = nullptr);

    QColor backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor& color);

    bool isMovableByWindowBackground() const { return true; }
    // Starts moving the view's window with the pointer when the window is a QVWindow; the view's press is its start.
    static void moveByBackground(QWidget* view);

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

private:
    QColor mBackgroundColor = Qt::transparent;
};
