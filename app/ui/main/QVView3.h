#pragma once

#include "app/ui/kit/WindowMoveRule.h"

#include <QWidget>

// A plain view of the main window's layout; a press on it never moves the window.
class QVView3 : public QWidget {
    Q_OBJECT
public:
    explicit QVView3(QWidget* parent = nullptr);

    bool mouseDownCanMoveWindow() const { return kit::mouseDownCanMoveWindow(*this).value_or(true); }
};
