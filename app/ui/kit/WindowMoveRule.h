#pragma once

#include <optional>

class QWidget;

namespace kit {

// Whether a press on a view may move a window that is movable by its background. A view says so once, through this
// one flag; the window reads it on the view pressed and, when that view says nothing, on its nearest ancestor that
// does. A view nobody speaks for may move the window.
void setMouseDownCanMoveWindow(QWidget& view, bool canMove);
// What the view itself says; none when it says nothing.
std::optional<bool> mouseDownCanMoveWindow(const QWidget& view);
// What the view or its nearest ancestor below `window` says; true when none of them says.
bool pressCanMoveWindow(const QWidget* view, const QWidget* window);

} // namespace kit
