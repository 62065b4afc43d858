#pragma once

class QWidget;

namespace kit {

// Makes a window that is about to be shown a dialog of another one: the window manager keeps it above its owner
// (transient for it), and it opens centred over the owner's frame, moved only as far as needed to stay on the
// owner's screen. Nothing when there is no owner or the owner is the window itself.
void placeOver(QWidget& window, QWidget* owner);

} // namespace kit
