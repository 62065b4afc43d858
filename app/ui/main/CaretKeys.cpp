#include "app/ui/main/CaretKeys.h"

#include "app/ui/main/Graphemes.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace CaretKeys {

bool isCaretKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Left || event.key() == Qt::Key_Right) && modifiers == Qt::NoModifier;
}

void apply(QLineEdit& field, const QKeyEvent& event) {
    if (!isCaretKey(event)) {
        return;
    }
    const QString text = field.text();
    const qsizetype location = field.hasSelectedText() ? field.selectionStart() : field.cursorPosition();
    qsizetype caret = location;
    if (event.key() == Qt::Key_Right && location < text.size()) {
        caret = Graphemes::next(text, location);
    } else if (event.key() == Qt::Key_Left && location >= 1) {
        caret = Graphemes::previous(text, location);
    }
    field.setCursorPosition(static_cast<int>(caret));
}

} // namespace CaretKeys
