#include "app/ui/main/QVDeviceCellView.h"

#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainThreadNotices.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DeviceRecordFields.h"

#include <QPainter>

namespace {

namespace Keys = QVDeviceDictionaryKeys;

// The core's device states that the row acts on.
constexpr int64_t kStateOffline = 0;
constexpr int64_t kStateStandby = 2;
constexpr int64_t kStateConnected = 4;
constexpr int64_t kStatePaused = 6;

// Where the parts sit in the row (the layout's choice).
constexpr int kBookmarkSize = 24;
constexpr int kMargin = 12;
constexpr int kConnectWidth = 96;
constexpr int kConnectHeight = 30;
constexpr int kStateWidth = 90;

const QColor kSelected(15, 94, 152);
const QColor kUnselected(185, 184, 184);

void colorLabel(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

QVDeviceCellView::QVDeviceCellView(std::shared_ptr<Core> core, QWidget* parent)
    : QWidget(parent), mCore(std::move(core)), mBookmarkedButton(new QVButton2(this)),
      mDeviceNameLabel(new AttributedLabel(this)), mDeviceStateLabel(new kit::PlainLabel(this)),
      mConnectButton(new QVButton2(this)) {
    resize(320, kRowHeight);
    connect(mBookmarkedButton, &QVButton2::action, this, [this] { bookmarkedButtonAction(); });
    connect(mConnectButton, &QVButton2::action, this, [this] { connectButtonAction(); });
}

void QVDeviceCellView::awakeFromNib() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    mSelectedTextColor = kSelected;
    mSelectedTextOfflineColor = withAlpha(kSelected, 0.5);
    mUnselectedTextColor = kUnselected;
    mUnselectedTextOfflineColor = withAlpha(kUnselected, 0.5);
    mTextColor = mSelectedTextColor;
    mTextOfflineColor = mSelectedTextOfflineColor;
    colorLabel(*mDeviceStateLabel, kSelected);
    setEnableDevice(true);
    mBookmarkedButton->awakeFromNib();
    mConnectButton->awakeFromNib();
    const kit::ButtonImages connectImages = kit::namedButtonImages("BtnConnect");
    mConnectButton->setImageForNormal(connectImages.normal);
    mConnectButton->setImageForPressed(connectImages.pressed);
    mConnectButton->setImageForDisabled(connectImages.disabled);
    mConnectButton->updateAppearance();
    setBookmarked(mBookmarked);
    kit::stopObservingOnMainThread(this, QVNotificationNames::kHideDialog);
    // The row may be gone by the time the main queue runs; the observer then drops the work.
    kit::observeOnMainThread(this, QVNotificationNames::kHideDialog,
                             [this](const platform::Notification&) { refreshConnectButton(); });
    placeParts();
}

void QVDeviceCellView::setObjectValue(std::optional<platform::Dictionary> value) {
    mObjectValue = std::move(value);
    refreshConnectButton();
    update();
}

void QVDeviceCellView::setBookmarked(bool bookmarked) {
    mBookmarked = bookmarked;
    const QPixmap image = kit::namedImage(bookmarked ? "Bookmarked" : "Bookmark2");
    mBookmarkedButton->setImageForNormal(image);
    mBookmarkedButton->setImageForPressed(image);
    mBookmarkedButton->updateAppearance();
}

void QVDeviceCellView::setConnectAllowed(bool allowed) {
    mConnectAllowed = allowed;
    refreshConnectButton();
}

bool QVDeviceCellView::wouldConnect() const {
    const std::optional<int64_t> state = mObjectValue ? recordNumber(*mObjectValue, Keys::kKeyState) : std::nullopt;
    return state && (*state == kStateOffline || *state == kStateStandby);
}

// Only a click that would connect is refused at the limit; one that disconnects, or does nothing, stays offered.
void QVDeviceCellView::refreshConnectButton() {
    const bool refused = !mConnectAllowed && wouldConnect();
    mConnectButton->setEnabled(!refused);
    mConnectButton->setToolTip(refused ? kit::text("ONE2MANY_MAXIMUM_ERROR") : QString());
}

void QVDeviceCellView::setEnableDevice(bool enabled) {
    mEnableDevice = enabled;
    mDeviceNameLabel->setTextColor(enabled ? mTextColor : mTextOfflineColor);
}

void QVDeviceCellView::styleName() {
    if (!mUnselectedTextColor.isValid() || !mSelectedTextColor.isValid() || !mTextColor.isValid() ||
        !mTextOfflineColor.isValid() || !mObjectValue) {
        return;
    }
    const std::optional<int64_t> state = recordNumber(*mObjectValue, Keys::kKeyState);
    const std::optional<int64_t> bookmarked = recordNumber(*mObjectValue, Keys::kKeyBookmarked);
    if (!state || !bookmarked) {
        return;
    }
    const QString name = mDeviceNameLabel->text();
    if (mSearchToken && !mSearchToken->isEmpty()) {
        const qsizetype at = name.indexOf(*mSearchToken, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            mDeviceNameLabel->setAttributedColors(
                mUnselectedTextColor,
                {{static_cast<int>(at), static_cast<int>(mSearchToken->size()), mSelectedTextColor}});
        } else {
            mDeviceNameLabel->setAttributedColors(mTextColor, {});
        }
        return;
    }
    // A favourite counts as reachable only while the list holds it valid; any receiver that is not offline is.
    const bool reachable = (mEnableDevice && *bookmarked != 0) || *state != kStateOffline;
    mDeviceNameLabel->setAttributedColors(reachable ? mTextColor : mTextOfflineColor, {});
}

void QVDeviceCellView::bookmarkedButtonAction() {
    const std::string* uid = mObjectValue ? mObjectValue->getString(Keys::kKeyUID) : nullptr;
    if (uid == nullptr) {
        return;
    }
    if (mBookmarked) {
        mCore->unbookmark(*uid);
    } else {
        mCore->bookmark(*uid);
    }
}

void QVDeviceCellView::connectButtonAction() {
    if (!mObjectValue) {
        return;
    }
    const std::string* uid = mObjectValue->getString(Keys::kKeyUID);
    const std::optional<int64_t> state = recordNumber(*mObjectValue, Keys::kKeyState);
    if (uid == nullptr || !state) {
        return;
    }
    if (*state == kStateOffline || *state == kStateStandby) {
        if (mCore->canRecordScreen()) {
            mCore->connect(*uid);
        } else {
            mCore->postNotificationNoRecordPermission();
        }
    } else if (*state >= kStateConnected && *state <= kStatePaused) {
        mCore->disconnect(*uid);
    }
}

void QVDeviceCellView::paintEvent(QPaintEvent*) {
    // The children draw after the row, so the name shows the colours chosen here in the same pass.
    QPainter(this).fillRect(rect(), Qt::white);
    styleName();
}

void QVDeviceCellView::resizeEvent(QResizeEvent*) {
    placeParts();
}

void QVDeviceCellView::placeParts() {
    const int middle = height() / 2;
    mBookmarkedButton->setGeometry(kMargin, middle - kBookmarkSize / 2, kBookmarkSize, kBookmarkSize);
    mConnectButton->setGeometry(width() - kMargin - kConnectWidth, middle - kConnectHeight / 2, kConnectWidth,
                                kConnectHeight);
    const int stateX = mConnectButton->x() - kMargin - kStateWidth;
    mDeviceStateLabel->setGeometry(stateX, 0, kStateWidth, height());
    const int nameX = mBookmarkedButton->x() + kBookmarkSize + kMargin;
    mDeviceNameLabel->setGeometry(nameX, 0, std::max(0, stateX - kMargin - nameX), height());
}
