#include "app/ui/main/QVDialog2.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/main/DialogLook.h"

#include <QKeyEvent>

#include <cmath>

namespace {

constexpr int kMaximumTextLines = 6;

// Vertical spacing of the panel, from the bottom.
constexpr double kMargin = 23;
constexpr double kButtonsToText = 36;
constexpr double kTextToIcon = 11;
constexpr double kButtonsToIcon = 30;

} // namespace

QVDialog2::QVDialog2(QWidget* parent)
    : kit::Overlay(parent), mBox(new kit::LayerView(Qt::transparent, Qt::transparent, this)), mIcon(new QLabel(mBox)),
      mText(new kit::WrappingLabel(mBox)), mBtnCancel(new QVButton2(mBox)), mBtnOk(new QVButton2(mBox)) {
    // The window layout: a panel of fixed width with a square icon, a message as wide as the panel allows and two
    // buttons of one size; their heights and y positions come from updateLayout.
    mBox->resize(kPanelWidth, 2 * kMargin + kButtonHeight + kButtonsToIcon + kIconSide);
    mIcon->setGeometry((kPanelWidth - kIconSide) / 2, 0, kIconSide, kIconSide);
    mIcon->setScaledContents(true);
    mText->setGeometry(kTextX, 0, kPanelWidth - 2 * kTextX, 0);
    mBtnCancel->setGeometry(kCancelX, 0, kButtonWidth, kButtonHeight);
    mBtnOk->setGeometry(0, 0, kButtonWidth, kButtonHeight);
    connect(mBtnCancel, &QVButton2::action, this, &QVDialog2::btnAction);
    connect(mBtnOk, &QVButton2::action, this, &QVDialog2::btnAction);
}

QVDialog2::QVDialog2(const QRect& frame, QWidget* parent) : QVDialog2(parent) {
    setGeometry(frame);
    setupView();
}

void QVDialog2::awakeFromNib() {
    mBtnCancel->awakeFromNib();
    mBtnOk->awakeFromNib();
    setupView();
}

void QVDialog2::setOnOkClick(Action action) {
    mOnOkClick = std::move(action);
}

void QVDialog2::setOnCancelClick(Action action) {
    mOnCancelClick = std::move(action);
}

void QVDialog2::setupView() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    setFillColor(DialogLook::kBackdrop);
    mBox->setLayer(kit::Layer{true, DialogLook::kPanel, Qt::transparent, 0, 0});

    mIconOk = kit::namedImage(QStringLiteral("IconOk2"));
    mIconWarning = kit::namedImage(QStringLiteral("IconWarning2"));
    mIconError = kit::namedImage(QStringLiteral("IconError2"));

    DialogLook::applyButtonLook(*mBtnCancel);
    DialogLook::applyButtonLook(*mBtnOk);

    mText->setMaximumNumberOfLines(kMaximumTextLines);
    mText->setPreferredMaxLayoutWidth(mBox->width() - 2 * kTextX);
    mText->setTextColor(Qt::white);

    updateLayout();
}

void QVDialog2::updateLayout() {
    mIcon->setPixmap(mIconType == 1 ? mIconWarning : mIconType == 0 ? mIconOk : mIconError);

    const double panelWidth = mBox->width();
    double okX = 0;
    if (mButtonCount == 2) {
        okX = kCancelX + mBtnCancel->width() + 35;
        mBtnCancel->show();
    } else {
        mBtnCancel->hide();
        okX = (panelWidth - mBtnOk->width()) / 2;
    }

    const double okHeight = mBtnOk->height();
    const double iconHeight = mIcon->height();
    double panelHeight = 0;
    double iconY = 0;
    double textHeight = 0;
    if (!mTextStringValue.isEmpty()) {
        mText->setText(mTextStringValue);
        mText->sizeToFit();
        mText->show();
        textHeight = mText->intrinsicHeight();
        panelHeight = iconHeight + kMargin + kTextToIcon + textHeight + kButtonsToText + okHeight + kMargin;
        iconY = kMargin + okHeight + kButtonsToText + textHeight + kTextToIcon;
    } else {
        mText->hide();
        mText->setText(QString());
        panelHeight = iconHeight + kMargin + kButtonsToIcon + okHeight + kMargin;
        iconY = kMargin + okHeight + kButtonsToIcon;
    }

    // The panel takes its new height first: its parts' y positions count from its bottom edge.
    mBox->resize(mBox->width(), static_cast<int>(std::lround(panelHeight)));
    placePanel();
    kit::setFrame(*mBtnOk, {{okX, kMargin}, {double(mBtnOk->width()), okHeight}});
    kit::setFrame(*mBtnCancel, {{double(mBtnCancel->x()), kMargin}, {double(mBtnCancel->width()), okHeight}});
    if (!mTextStringValue.isEmpty()) {
        kit::setFrame(
            *mText, {{double(mText->x()), kMargin + okHeight + kButtonsToText}, {double(mText->width()), textHeight}});
    }
    kit::setFrame(*mIcon, {{double(mIcon->x()), iconY}, {double(mIcon->width()), iconHeight}});
}

void QVDialog2::placePanel() {
    // The panel keeps its width and is centred in the dialog, across (the window layout's choice) and up and down.
    const double x = (width() - mBox->width()) / 2.0;
    const double y = (height() - mBox->height()) / 2.0;
    kit::setFrame(*mBox, {{x, y}, {double(mBox->width()), double(mBox->height())}});
}

void QVDialog2::resizeEvent(QResizeEvent* event) {
    kit::Overlay::resizeEvent(event);
    placePanel();
}

void QVDialog2::btnAction(QVButton2* sender) {
    if (sender == mBtnCancel) {
        finish(mOnCancelClick);
    } else if (sender == mBtnOk) {
        finish(mOnOkClick);
    }
}

void QVDialog2::keyDown(const QKeyEvent& event) {
    // Modifiers make no difference; the keypad's Enter is not Return.
    if (event.key() == Qt::Key_Return) {
        finish(mOnOkClick);
    } else if (event.key() == Qt::Key_Escape) {
        finish(mButtonCount == 2 ? mOnCancelClick : Action());
    }
}

void QVDialog2::finish(Action chosen) {
    setVisible(false);
    if (chosen) {
        chosen(this);
    }
}

void QVDialog2::setVisible(bool visible) {
    if (!visible) {
        mOnOkClick = nullptr;
        mOnCancelClick = nullptr;
    }
    kit::Overlay::setVisible(visible);
}
