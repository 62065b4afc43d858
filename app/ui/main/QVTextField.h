#pragma once

#include <QLineEdit>

// The plain text field inside the search box (and the favourites path field): frameless on its parent's
// background, with the text fields' own left and right arrows (CaretKeys.h).
class QVTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit QVTextField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
