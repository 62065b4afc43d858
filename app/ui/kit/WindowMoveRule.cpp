#include "app/ui/kit/WindowMoveRule.h"

#include <QVariant>
#include <QWidget>

namespace kit {

namespace {

constexpr const char* kProperty = "mouseDownCanMoveWindow";

} // namespace

void setMouseDownCanMoveWindow(QWidget& view, bool canMove) {
    view.setProperty(kProperty, canMove);
}

std::optional<bool> mouseDownCanMoveWindow(const QWidget& view) {
    const QVariant said = view.property(kProperty);
    return said.isValid() ? std::optional<bool>(said.toBool()) : std::nullopt;
}

bool pressCanMoveWindow(const QWidget* view, const QWidget* window) {
    for (const QWidget* hit = view; hit != nullptr && hit != window; hit = hit->parentWidget()) {
        if (const std::optional<bool> said = mouseDownCanMoveWindow(*hit)) {
            return *said;
        }
    }
    return true;
}

} // namespace kit
