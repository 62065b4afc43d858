#include "app/ui/main/QVTextField.h"

#include "app/ui/main/CaretKeys.h"

#include <QKeyEvent>

QVTextField::QVTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void QVTextField::keyPressEvent(QKeyEvent* event) {
    if (CaretKeys::isCaretKey(*event)) {
        CaretKeys::apply(*this, *event);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
