#include "app/ui/main/QVTextField2.h"

#include "app/ui/kit/Layer.h"
#include "app/ui/main/CaretKeys.h"
#include "app/ui/main/Graphemes.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QValidator>

#include <cstdio>

namespace {

constexpr double kBorderWidth = 2.0;
constexpr double kCornerRadius = 2.0;
constexpr double kStrokeWidth = 1.0;
constexpr const char* kEllipsis = "...";

} // namespace

// Refuses a change that makes a text already at (or past) the limit longer; a change that starts below the limit
// passes and is cut to the limit afterwards (textDidChange).
class QVTextField2::LengthFilter : public QValidator {
public:
    explicit LengthFilter(QVTextField2* field) : QValidator(field), mField(field) {}

    State validate(QString& input, int&) const override {
        const int limit = mField->mLabelStringLengthMax;
        if (limit <= 0) {
            return Acceptable;
        }
        const qsizetype length = Graphemes::count(input);
        const qsizetype before = Graphemes::count(mField->mLastText);
        return length <= limit || length <= before || before < limit ? Acceptable : Invalid;
    }

private:
    QVTextField2* mField;
};

QVTextField2::QVTextField2(QWidget* parent) : QLineEdit(parent) {
    // The border is the field's own drawing.
    setFrame(false);
    setValidator(new LengthFilter(this));
    connect(this, &QLineEdit::textEdited, this, [this] { textDidChange(); });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { mLastText = text; });
    const auto selectionChanged = [this] {
        if (hasFocus()) {
            selectionDidChange();
        }
    };
    connect(this, &QLineEdit::cursorPositionChanged, this, selectionChanged);
    connect(this, &QLineEdit::selectionChanged, this, selectionChanged);
}

QVTextField2::QVTextField2(const QRect& frame, QWidget* parent) : QVTextField2(parent) {
    setGeometry(frame);
    setUp();
}

void QVTextField2::awakeFromNib() {
    setUp();
}

void QVTextField2::setUp() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    if (mBtnClear) {
        mBtnClear->setVisible(!text().isEmpty());
    }
    update();
}

void QVTextField2::setBtnClear(QVButton2* button) {
    if (mBtnClear) {
        disconnect(mBtnClear, nullptr, this, nullptr);
    }
    mBtnClear = button;
    if (mBtnClear) {
        connect(mBtnClear, &QVButton2::action, this, &QVTextField2::btnAction);
        mBtnClear->setVisible(!text().isEmpty());
    }
}

void QVTextField2::btnAction(QVButton2* sender) {
    if (sender == mBtnClear) {
        setLabelString(QString());
    }
}

void QVTextField2::setLabelString(const QString& text) {
    mLabelString = text;
    updateDisplayedText();
}

void QVTextField2::updateDisplayedText() {
    QString shown = mLabelString;
    if (mLabelStringLengthMax > 0 && Graphemes::count(mLabelString) > mLabelStringLengthMax) {
        shown = Graphemes::left(mLabelString, mLabelStringLengthMax) + QLatin1String(kEllipsis);
    }
    // What the owner sets is never refused as a change.
    mLastText = shown;
    setText(shown);
    if (mBtnClear) {
        mBtnClear->setVisible(!shown.isEmpty());
    }
}

void QVTextField2::setBorderColor(const QColor& color) {
    mBorderColor = color;
    update();
}

void QVTextField2::setEditing(bool editing) {
    mIsEditing = editing;
    updateEditingLook();
}

void QVTextField2::updateEditingLook() {
    if (mIsEditing) {
        setBorderColor(mBorderColorForPressed);
        if (mBtnClear) {
            mBtnClear->setVisible(!text().isEmpty());
        }
    } else {
        setBorderColor(mMouseHover ? mBorderColorForHover : mBorderColorForNormal);
        if (mBtnClear) {
            mBtnClear->setVisible(false);
        }
    }
}

void QVTextField2::textDidChange() {
    setEditing(true);
    if (mLabelStringLengthMax > 0 && Graphemes::count(text()) > mLabelStringLengthMax) {
        setText(Graphemes::left(text(), mLabelStringLengthMax));
    }
}

void QVTextField2::selectionDidChange() {
    if (mInFocusSwitch) {
        return;
    }
    if (mFocusSwitchFlag) {
        leaveEditingForFocusSwitch();
    } else if (!mIsEditing) {
        setEditing(true);
    }
}

void QVTextField2::leaveEditingForFocusSwitch() {
    mInFocusSwitch = true;
    setEditing(false);
    mFocusSwitchFlag = false;
    if (text().isEmpty()) {
        setLabelString(placeholderText());
        setCursorPosition(0);
        setCursorPosition(static_cast<int>(text().size()));
        setEditing(false);
    }
    mInFocusSwitch = false;
}

void QVTextField2::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Taking the keyboard selects, as a selection change would.
    selectionDidChange();
}

void QVTextField2::focusOutEvent(QFocusEvent* event) {
    if (mFocusSwitchFlag) {
        leaveEditingForFocusSwitch();
    }
    setEditing(false);
    QLineEdit::focusOutEvent(event);
}

bool QVTextField2::isCommandKey(const QKeyEvent& event) const {
    if (event.matches(QKeySequence::Copy) || event.matches(QKeySequence::Cut) || event.matches(QKeySequence::Paste) ||
        event.matches(QKeySequence::SelectAll) || event.matches(QKeySequence::Undo) ||
        event.matches(QKeySequence::Redo)) {
        return false;
    }
    const QList<uint> typed = event.text().toUcs4();
    return typed.isEmpty() || !QChar::isPrint(typed.first());
}

void QVTextField2::logCommand(const QKeyEvent& event) const {
    const QByteArray name = QKeySequence(event.keyCombination()).toString().toUtf8();
    std::printf(">>>>>>>>>>>%s\n", name.constData());
    std::fflush(stdout);
}

bool QVTextField2::event(QEvent* event) {
    // Tab would otherwise move the keyboard to the next control before the key reaches keyPressEvent.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            logCommand(*key);
            key->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void QVTextField2::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (CaretKeys::isCaretKey(*event)) {
        setEditing(true);
        CaretKeys::apply(*this, *event);
        logCommand(*event);
        event->accept();
        return;
    }
    if (!isCommandKey(*event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    logCommand(*event);
    if (key == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void QVTextField2::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Return && !event->isAutoRepeat()) {
        clearFocus();
    }
}

void QVTextField2::enterEvent(QEnterEvent* event) {
    QLineEdit::enterEvent(event);
    if (isEnabled()) {
        mMouseHover = true;
    }
}

void QVTextField2::leaveEvent(QEvent* event) {
    QLineEdit::leaveEvent(event);
    if (isEnabled()) {
        mMouseHover = false;
    }
}

void QVTextField2::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const QRectF bounds(rect());
    kit::Layer{true, Qt::transparent, mBorderColor, kBorderWidth, kCornerRadius}.paint(painter, bounds);
    painter.setPen(QPen(mBorderColor, kStrokeWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds.adjusted(kStrokeWidth / 2, kStrokeWidth / 2, -kStrokeWidth / 2, -kStrokeWidth / 2));
}
