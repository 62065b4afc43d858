#include "app/ui/main/QVLoginDialog2.h"

#include "app/ui/kit/Texts.h"
#include "app/ui/main/DialogLook.h"
#include "app/ui/main/UINotifications.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QRandomGenerator>

namespace {

// Where the parts sit in the panel (points from its top left; the window layout's choice).
constexpr int kMargin = 20;
constexpr int kLabelHeight = 22;
constexpr int kTitleY = 46;
constexpr int kBoxWidth = 50;
constexpr int kBoxHeight = 60;
constexpr int kBoxSpacing = 14;
constexpr int kBoxY = 78;
constexpr int kWarningY = 146;
constexpr int kButtonWidth = 98;
constexpr int kButtonHeight = 30;
constexpr int kButtonY = 180;
constexpr int kCancelX = 50;
constexpr int kOkX = 172;

const QColor kWarningColor(255, 120, 120);

void colorLabel(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

bool isDigitKey(const QKeyEvent& event) {
    const QString text = event.text();
    return event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9 && text.size() == 1 && text[0] >= u'0' &&
           text[0] <= u'9';
}

} // namespace

QVLoginDialog2::QVLoginDialog2(QWidget* parent)
    : kit::Overlay(parent), mBoxContent(new kit::LayerView(DialogLook::kPanel, Qt::transparent, this)),
      mLabelDeviceName(new kit::PlainLabel(mBoxContent)), mLabelTitle(new kit::PlainLabel(mBoxContent)),
      mLabelWarning(new kit::PlainLabel(mBoxContent)), mBtnCancel(new QVButton2(mBoxContent)),
      mBtnOk(new QVButton2(mBoxContent)) {
    mBoxContent->resize(kPanelWidth, kPanelHeight);
    const int labelWidth = kPanelWidth - 2 * kMargin;
    mLabelDeviceName->setGeometry(kMargin, kMargin, labelWidth, kLabelHeight);
    mLabelTitle->setGeometry(kMargin, kTitleY, labelWidth, kLabelHeight);
    mLabelWarning->setGeometry(kMargin, kWarningY, labelWidth, kLabelHeight);
    for (kit::PlainLabel* label : {mLabelDeviceName, mLabelTitle, mLabelWarning}) {
        label->setAlignment(Qt::AlignCenter);
    }
    const int boxesWidth = kCodeLength * kBoxWidth + (kCodeLength - 1) * kBoxSpacing;
    for (int i = 0; i < kCodeLength; ++i) {
        mInputBox[static_cast<size_t>(i)] = new QVInputBox2(mBoxContent);
        mInputBox[static_cast<size_t>(i)]->setGeometry((kPanelWidth - boxesWidth) / 2 + i * (kBoxWidth + kBoxSpacing),
                                                       kBoxY, kBoxWidth, kBoxHeight);
    }
    mBtnCancel->setGeometry(kCancelX, kButtonY, kButtonWidth, kButtonHeight);
    mBtnOk->setGeometry(kOkX, kButtonY, kButtonWidth, kButtonHeight);
    connect(mBtnCancel, &QVButton2::action, this, &QVLoginDialog2::btnAction);
    connect(mBtnOk, &QVButton2::action, this, &QVLoginDialog2::btnAction);
}

QVLoginDialog2::QVLoginDialog2(const QRect& frame, QWidget* parent) : QVLoginDialog2(parent) {
    setGeometry(frame);
    setUpOnce();
}

void QVLoginDialog2::awakeFromNib() {
    setUpOnce();
}

void QVLoginDialog2::setUpOnce() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setFillColor(DialogLook::kBackdrop);
    mBoxContent->setLayer(kit::Layer{true, DialogLook::kPanel, Qt::transparent, 0, 0});
    colorLabel(*mLabelTitle, Qt::white);
    colorLabel(*mLabelDeviceName, Qt::white);
    colorLabel(*mLabelWarning, kWarningColor);
    mLabelTitle->setText(kit::text("LOGIN_CODE"));
    mLabelWarning->setText(kit::text("WRONG_LOGIN_CODE"));

    const int colorIndex = randomColorIndex();
    for (int i = 0; i < kCodeLength; ++i) {
        QVInputBox2* box = mInputBox[static_cast<size_t>(i)];
        box->awakeFromNib();
        box->setColorIndex(colorIndex);
        box->setIndex(i);
        box->setOnSelected([this](QVInputBox2*, int position) { selectBox(position); });
    }
    mBtnCancel->awakeFromNib();
    mBtnOk->awakeFromNib();
    mBtnCancel->setTitle(kit::text("CANCEL"));
    mBtnOk->setTitle(kit::text("OK"));
    DialogLook::applyButtonLook(*mBtnCancel);
    DialogLook::applyButtonLook(*mBtnOk);
    placePanel();
}

int QVLoginDialog2::randomColorIndex() const {
    return static_cast<int>(
        QRandomGenerator::global()->bounded(static_cast<quint32>(QVInputBox2::highlightColors().size())));
}

QString QVLoginDialog2::code() const {
    QString joined;
    for (const QVInputBox2* box : mInputBox) {
        joined += box->messageString();
    }
    return joined;
}

void QVLoginDialog2::show(const std::string& uid, const QString& deviceName, int32_t failedTries) {
    setDeviceName(deviceName);
    mUid = uid;
    mLabelWarning->setVisible(failedTries != 0);
    mOnOkClick = [uid](const QString& typed) { postLoginDialogOkAction(uid, typed.toStdString()); };
    mOnCancelClick = [uid] { postLoginDialogCancelAction(uid); };
    setVisible(true);
}

void QVLoginDialog2::setDeviceName(const QString& name) {
    mDeviceName = name;
    mLabelDeviceName->setText(
        mLabelDeviceName->fontMetrics().elidedText(name, Qt::ElideRight, mLabelDeviceName->width()));
}

void QVLoginDialog2::setVisible(bool visible) {
    kit::Overlay::setVisible(visible);
    visibilityDidChange(visible);
}

void QVLoginDialog2::visibilityDidChange(bool visible) {
    if (!visible) {
        return;
    }
    const int colorIndex = randomColorIndex();
    for (QVInputBox2* box : mInputBox) {
        box->setColorIndex(colorIndex);
        box->setTyping(false);
        box->setHighlighted(false);
        box->setMessageString(QString());
        box->updateLabel();
    }
    // From no box, so the first box is highlighted even when it was the current one at the last hiding.
    mTypingIndex = -1;
    setTypingIndex(0);
    updateOkButton();
}

void QVLoginDialog2::setTypingIndex(int index) {
    const int oldIndex = mTypingIndex;
    mTypingIndex = index;
    typingIndexDidChange(oldIndex);
}

void QVLoginDialog2::typingIndexDidChange(int oldIndex) {
    if (oldIndex == mTypingIndex) {
        return;
    }
    if (oldIndex >= 0 && oldIndex < kCodeLength) {
        QVInputBox2* old = mInputBox[static_cast<size_t>(oldIndex)];
        old->setTyping(false);
        if (old->isHighlighted()) {
            old->setHighlighted(false);
        }
    }
    if (mTypingIndex >= 0 && mTypingIndex < kCodeLength) {
        QVInputBox2* current = mInputBox[static_cast<size_t>(mTypingIndex)];
        current->setMessageString(QString());
        current->updateLabel();
        current->setTyping(true);
        if (!current->isHighlighted()) {
            current->setHighlighted(true);
        }
    }
}

void QVLoginDialog2::selectBox(int position) {
    if (position < 0 || position >= kCodeLength) {
        return;
    }
    setTypingIndex(position);
    QVInputBox2* box = mInputBox[static_cast<size_t>(position)];
    box->setMessageString(QString());
    box->updateLabel();
    updateOkButton();
}

void QVLoginDialog2::btnAction(QVButton2* sender) {
    if (sender == mBtnCancel) {
        finishWith([this] {
            if (mOnCancelClick) {
                mOnCancelClick();
            }
        });
    } else if (sender == mBtnOk && mOnOkClick) {
        mOnOkClick(code());
    }
}

void QVLoginDialog2::okAction(const QString& typed) {
    if (mUid) {
        postLoginDialogOkAction(*mUid, typed.toStdString());
    }
}

void QVLoginDialog2::cancelAction() {
    if (mUid) {
        postLoginDialogCancelAction(*mUid);
    }
}

void QVLoginDialog2::keyDown(const QKeyEvent& event) {
    handleKeyDown(event);
}

void QVLoginDialog2::handleKeyDown(const QKeyEvent& event) {
    if (!mIsEnabled) {
        return;
    }
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (code().size() >= kCodeLength) {
            const QString typed = code();
            finishWith([this, typed] {
                if (mOnOkClick) {
                    mOnOkClick(typed);
                }
            });
        }
        break;
    case Qt::Key_Backspace:
        if (mTypingIndex >= 1) {
            setTypingIndex(mTypingIndex - 1);
        }
        break;
    case Qt::Key_Escape:
        finishWith([this] {
            if (mOnCancelClick) {
                mOnCancelClick();
            }
        });
        break;
    default:
        if (isDigitKey(event)) {
            typeDigit(event.text());
        }
        break;
    }
    updateOkButton();
}

void QVLoginDialog2::typeDigit(const QString& digit) {
    mLabelWarning->setVisible(false);
    if (mTypingIndex < 0 || mTypingIndex >= kCodeLength) {
        return;
    }
    QVInputBox2* box = mInputBox[static_cast<size_t>(mTypingIndex)];
    box->setMessageString(digit);
    box->updateLabel();
    setTypingIndex(mTypingIndex + 1);
}

void QVLoginDialog2::finishWith(const std::function<void()>& report) {
    report();
    setVisible(false);
    setDeviceName(QString());
}

void QVLoginDialog2::updateOkButton() {
    mBtnOk->setEnabled(code().size() >= kCodeLength);
}

void QVLoginDialog2::placePanel() {
    // The panel keeps its size and is centred in the dialog.
    mBoxContent->move((width() - mBoxContent->width()) / 2, (height() - mBoxContent->height()) / 2);
}

void QVLoginDialog2::resizeEvent(QResizeEvent* event) {
    kit::Overlay::resizeEvent(event);
    placePanel();
}
