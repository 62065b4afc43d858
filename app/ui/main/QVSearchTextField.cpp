#include "app/ui/main/QVSearchTextField.h"

#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/Graphemes.h"
#include "source/Utils/Logger.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>

namespace {

constexpr double kBorderWidth = 2.0;
constexpr double kCornerRadius = 2.0;
constexpr double kDisabledAlpha = 0.5;
// The text's inset from the box's left and right edges.
constexpr int kTextInset = 8;
const QColor kPlaceholderColor(150, 150, 150);

} // namespace

QVSearchTextField::QVSearchTextField(QWidget* parent)
    : kit::LayerView(Qt::white, Qt::white, parent), mCore(std::make_shared<FacadeCore>()),
      mTextFieldPlaceholder(new kit::PlainLabel(this)), mTextField(new QVTextField(this)) {
    QPalette hint = mTextFieldPlaceholder->palette();
    hint.setColor(QPalette::WindowText, kPlaceholderColor);
    mTextFieldPlaceholder->setPalette(hint);
    // Clicks on the hint reach the text field beneath it.
    mTextFieldPlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The field lies over the hint and would paint its base over it; the box's own white shows through instead.
    QPalette field = mTextField->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    mTextField->setPalette(field);
    mTextField->installEventFilter(this);
    connect(mTextField, &QLineEdit::textEdited, this, [this] { textEdited(); });
    const auto selectionChanged = [this] {
        if (mTextField->hasFocus()) {
            editingBegan();
        }
    };
    connect(mTextField, &QLineEdit::cursorPositionChanged, this, selectionChanged);
    connect(mTextField, &QLineEdit::selectionChanged, this, selectionChanged);
    placeContent();
}

QVSearchTextField::QVSearchTextField(const QRect& frame, QWidget* parent) : QVSearchTextField(parent) {
    setGeometry(frame);
    setUp();
}

void QVSearchTextField::awakeFromNib() {
    setUp();
}

void QVSearchTextField::setUp() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setBackgroundColor(Qt::white);
    setBorderColor(mBorderColorForNormal);
    setBorderWidth(kBorderWidth);
    setCornerRadius(kCornerRadius);
    setupLayerOnce();
    updatePlaceholder();
    // The pointer may already be over the box.
    if (window()->isVisible()) {
        setMouseHover(rect().contains(mapFromGlobal(QCursor::pos())));
    }
}

void QVSearchTextField::setCore(std::shared_ptr<Core> core) {
    if (core) {
        mCore = std::move(core);
    }
}

void QVSearchTextField::setBtnClear(QVButton2* button) {
    mBtnClear = button;
    updateBorder();
}

void QVSearchTextField::updateBorder() {
    kit::Layer look = layer();
    if (mIsEditing) {
        look.borderColor = mBorderColorForPressed;
        if (mBtnClear) {
            mBtnClear->setVisible(!mTextField->text().isEmpty());
        }
    } else {
        look.borderColor = mMouseHover ? mBorderColorForHover : mBorderColorForNormal;
        if (mBtnClear) {
            mBtnClear->setVisible(false);
        }
    }
    setLayer(look);
}

void QVSearchTextField::updatePlaceholder() {
    mTextFieldPlaceholder->setVisible(mTextField->text().isEmpty());
}

void QVSearchTextField::editingBegan() {
    mIsEditing = true;
    updateBorder();
    updatePlaceholder();
}

void QVSearchTextField::editingEnded() {
    if (!mIsEditing && mTextField->text().isEmpty()) {
        return;
    }
    mIsEditing = false;
    updateBorder();
    updatePlaceholder();
}

void QVSearchTextField::textEdited() {
    if (mMaxLength > 0 && Graphemes::count(mTextField->text()) > mMaxLength) {
        mTextField->setText(Graphemes::left(mTextField->text(), mMaxLength));
    }
    const std::string text = mTextField->text().toStdString();
    mCore->logOp(PLX::Logger::eOpSearch, text);
    mCore->postNotificationSearchToken(text);
    updatePlaceholder();
}

void QVSearchTextField::returnPressed() {
    if (!mCore->canRecordScreen()) {
        mCore->postNotificationNoRecordPermission();
        return;
    }
    const std::string text = mTextField->text().toStdString();
    mCore->logOp(PLX::Logger::eOpSearchEnter, text);
    mCore->postNotificationSearchEnter(text);
}

void QVSearchTextField::clearText() {
    mTextField->clear();
    updatePlaceholder();
}

void QVSearchTextField::setIsEnabled(bool enabled) {
    if (enabled == mIsEnabled) {
        return;
    }
    mIsEnabled = enabled;
    if (!enabled) {
        mIsEditing = false;
        updateBorder();
        mMouseHover = false;
        updateBorder();
    }
    mTextField->setEnabled(enabled);
    mAlphaValue = enabled ? 1.0 : kDisabledAlpha;
    if (enabled) {
        setGraphicsEffect(nullptr);
    } else {
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(mAlphaValue);
        setGraphicsEffect(fade);
    }
}

void QVSearchTextField::setMouseHover(bool hover) {
    mMouseHover = hover;
    updateBorder();
}

void QVSearchTextField::enterEvent(QEnterEvent* event) {
    kit::LayerView::enterEvent(event);
    if (mIsEnabled) {
        setMouseHover(true);
    }
}

void QVSearchTextField::leaveEvent(QEvent* event) {
    kit::LayerView::leaveEvent(event);
    if (mIsEnabled) {
        setMouseHover(false);
    }
}

bool QVSearchTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mTextField) {
        if (event->type() == QEvent::FocusIn) {
            editingBegan();
        } else if (event->type() == QEvent::FocusOut) {
            editingEnded();
        } else if (event->type() == QEvent::KeyPress) {
            // Return (and the keypad's Enter) is the box's own: it goes no further, to no default button.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                returnPressed();
                return true;
            }
        }
    }
    return kit::LayerView::eventFilter(watched, event);
}

void QVSearchTextField::resizeEvent(QResizeEvent* event) {
    kit::LayerView::resizeEvent(event);
    placeContent();
}

void QVSearchTextField::placeContent() {
    const QRect inside = rect().adjusted(kTextInset, 0, -kTextInset, 0);
    mTextField->setGeometry(inside);
    mTextFieldPlaceholder->setGeometry(inside);
}
