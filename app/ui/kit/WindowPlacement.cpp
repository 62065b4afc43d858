#include "app/ui/kit/WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kit {

void placeOver(QWidget& window, QWidget* owner) {
    if (owner == nullptr || owner == &window || !window.isWindow()) {
        return;
    }
    owner = owner->window();
    // The window system names an owner only for a dialog; the window keeps its other flags.
    if (window.windowType() != Qt::Dialog) {
        window.setWindowFlags((window.windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    }
    // The window's frame is not known before the window manager has framed it: the owner's frame around the
    // window's content stands for it.
    const QRect ownerFrame = owner->frameGeometry();
    const QSize frameExtra = ownerFrame.size() - owner->size();
    QRect placed(QPoint(0, 0), window.size() + frameExtra);
    placed.moveCenter(ownerFrame.center());
    if (const QScreen* screen = owner->screen(); screen != nullptr) {
        const QRect room = screen->availableGeometry();
        placed.moveLeft(
            std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
        placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
    }
    // Moved before its native window is made, the window is placed by its frame's corner once the window manager
    // has framed it.
    window.move(placed.topLeft());
    // Both need their native windows for the transient hint, which the window carries from its first mapping on.
    window.winId();
    owner->winId();
    if (QWindow* handle = window.windowHandle(); handle != nullptr) {
        handle->setTransientParent(owner->windowHandle());
    }
}

} // namespace kit
