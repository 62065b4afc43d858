#pragma once

#include <QLabel>
#include <QString>

namespace kit {

// A label that shows its text as it stands: never read as markup, never opening links. Every label that can show a
// text from outside (a receiver's name, a window's title, a message from the network) is one of these.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

} // namespace kit
