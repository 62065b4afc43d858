#pragma once

#include <QWidget>

// A plain view of the main window's layout; a press on it never moves the window.
class QVView3 : public QWidget {
    Q_OBJECT
public:
    explicit QVView3(QWidget* parent = nullptr);

    bool mouseDownCanMoveWindow() const { return false; }
};
