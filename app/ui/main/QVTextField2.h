#pragma once

#include "app/ui/main/QVButton2.h"

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QString>

class QValidator;

// A bordered single-line field with a clear button, a length limit and a shortened display of long texts (the
// settings window's display name). Its owner sets the full text as labelString; a text longer than the limit is
// shown as its first labelStringLengthMax characters and "...". While the user types, a text never grows past
// the limit (a paste that would is cut to it, without "..."). Lengths count user-perceived characters.
//
// Editing look: black border while editing (the clear button then shows when there is text), black again while the
// pointer is over it at the next change of look, white otherwise. Keys: Return ends editing (the field gives up the
// keyboard when the key comes up), the left and right arrows move the caret one character, BackSpace deletes, and
// every other key that inserts no text (Tab, the up and down arrows, Home, End, Escape...) is swallowed. An owner
// about to take the keyboard away sets focusSwitchFlag first: the field then leaves editing and, when empty, shows
// its placeholder as its text.
//
// Made with a frame it is set up at once; made bare (as a window layout does), on awakeFromNib.
class QVTextField2 : public QLineEdit {
    Q_OBJECT
public:
    explicit QVTextField2(QWidget* parent = nullptr);
    QVTextField2(const QRect& frame, QWidget* parent);

    void awakeFromNib();
    bool initialied() const { return mInitialied; }

    // The clear button (the window layout's); its action empties the field.
    QVButton2* btnClear() const { return mBtnClear; }
    void setBtnClear(QVButton2* button);
    void btnAction(QVButton2* sender);

    // 0 or less: no limit.
    int labelStringLengthMax() const { return mLabelStringLengthMax; }
    void setLabelStringLengthMax(int length) { mLabelStringLengthMax = length; }
    QString labelString() const { return mLabelString; }
    void setLabelString(const QString& text);
    // Shows labelString, cut with "..." when it is longer than the limit; the clear button hides when nothing shows.
    void updateDisplayedText();

    QColor borderColorForNormal() const { return mBorderColorForNormal; }
    void setBorderColorForNormal(const QColor& color) { mBorderColorForNormal = color; }
    QColor borderColorForHover() const { return mBorderColorForHover; }
    void setBorderColorForHover(const QColor& color) { mBorderColorForHover = color; }
    QColor borderColorForPressed() const { return mBorderColorForPressed; }
    void setBorderColorForPressed(const QColor& color) { mBorderColorForPressed = color; }
    // The border colour in use.
    QColor borderColor() const { return mBorderColor; }
    void setBorderColor(const QColor& color);

    bool mouseHover() const { return mMouseHover; }
    bool isEditing() const { return mIsEditing; }
    bool focusSwitchFlag() const { return mFocusSwitchFlag; }
    void setFocusSwitchFlag(bool flag) { mFocusSwitchFlag = flag; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class LengthFilter;

    void setUp();
    void setEditing(bool editing);
    void updateEditingLook();
    void textDidChange();
    void selectionDidChange();
    void leaveEditingForFocusSwitch();
    // A key that inserts no text and is no editing shortcut; logged and, but for BackSpace, swallowed.
    bool isCommandKey(const QKeyEvent& event) const;
    void logCommand(const QKeyEvent& event) const;

    QPointer<QVButton2> mBtnClear;
    int mLabelStringLengthMax = -1;
    QString mLabelString;
    // The text before the change being checked.
    QString mLastText;
    bool mInitialied = false;
    QColor mBorderColorForNormal = Qt::white;
    QColor mBorderColorForHover = Qt::black;
    QColor mBorderColorForPressed = Qt::black;
    QColor mBorderColor = Qt::white;
    bool mMouseHover = false;
    bool mIsEditing = false;
    bool mFocusSwitchFlag = false;
    bool mInFocusSwitch = false;
};
