#pragma once

#include <QColor>

class QVButton2;

// The look the main window's dialogs share (the message box and the login-code dialog): a translucent dark backdrop
// over the window, an opaque panel of the same blue, and blue buttons with white titles.
namespace DialogLook {

inline const QColor kBackdrop(4, 49, 76, 196);
inline const QColor kPanel(4, 49, 76);

// Gives the button the dialogs' colours and rounded corners and applies them.
void applyButtonLook(QVButton2& button);

} // namespace DialogLook
