#include "app/ui/main/QVDeviceControlPanel.h"

#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainThreadNotices.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DeviceRecordFields.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/UINotificationNames.h"
#include "app/ui/main/UINotifications.h"
#include "source/Utils/Logger.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cstdio>

namespace {

namespace Keys = QVDeviceDictionaryKeys;
namespace Names = QVNotificationNames;
using Log = PLX::Logger;

// The core's device states the panel follows.
constexpr int32_t kStateConnected = 4;
constexpr int32_t kStateProjecting = 5;
constexpr int32_t kStatePaused = 6;
constexpr int32_t kLayoutFullScreen = 2;
// The core's event that ends a disconnection.
constexpr int64_t kEventDisconnected = 2;
// The receiver offers a remote view (bit 0 of its FEATURES).
constexpr uint64_t kFeatureRemoteView = 1;

// Where the parts sit (the layout's choice): the name row on top, the button row beneath it.
constexpr int kMargin = 10;
constexpr int kButton = 32;
constexpr int kGap = 8;
constexpr int kNameRowHeight = 50;

bool flag(const platform::Dictionary& record, std::string_view key) {
    return recordNumber(record, key).value_or(0) != 0;
}

void colorLabel(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// "{{x, y}, {w, h}}" and "{x, y}", as the operation lines write places.
std::string describe(const platform::Rect& frame) {
    return QString("{{%1, %2}, {%3, %4}}")
        .arg(frame.origin.x)
        .arg(frame.origin.y)
        .arg(frame.size.width)
        .arg(frame.size.height)
        .toStdString();
}

std::string describe(QPointF point) {
    return QString("{%1, %2}").arg(point.x()).arg(point.y()).toStdString();
}

} // namespace

QVDeviceControlPanel::QVDeviceControlPanel(std::shared_ptr<Core> core, QWidget* parent)
    : QWidget(parent), mCore(std::move(core)), mLabelName(new kit::PlainLabel(this)),
      mLabelState(new kit::PlainLabel(this)), mLabelDummy(new kit::PlainLabel(this)),
      mBtnLabelName(new QVButton2(this)), mBtnBookmark(new QVButton2(this)), mBtnToggle(new QVButton2(this)),
      mBtnMore(new QVButton2(this)), mBtnRemoteView(new QVButton2(this)), mBtnModerator(new QVButton2(this)),
      mBtnMute(new QVButton2(this)), mBtnFullScreen(new QVButton2(this)), mBtnPlay(new QVButton2(this)),
      mBtnStop(new QVButton2(this)), mBtnContentSharing(new QVButton2(this)) {
    resize(360, static_cast<int>(kExpandedHeight));
    kit::setMouseDownCanMoveWindow(*this, false);
    for (QVButton2* button : {mBtnLabelName, mBtnBookmark, mBtnToggle, mBtnMore, mBtnRemoteView, mBtnModerator,
                              mBtnMute, mBtnFullScreen, mBtnPlay, mBtnStop, mBtnContentSharing}) {
        connect(button, &QVButton2::action, this, &QVDeviceControlPanel::btnAction);
    }
    colorLabel(*mLabelName, Qt::white);
    colorLabel(*mLabelState, Qt::white);
    // The name's click field lies over the name and takes its clicks.
    mLabelDummy->raise();
    placeParts();
}

QVDeviceControlPanel::~QVDeviceControlPanel() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVDeviceControlPanel::awakeFromNib() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    mLabelDummy->installEventFilter(this);
    for (QVButton2* button : {mBtnLabelName, mBtnBookmark, mBtnToggle, mBtnMore, mBtnRemoteView, mBtnModerator,
                              mBtnMute, mBtnFullScreen, mBtnPlay, mBtnStop, mBtnContentSharing}) {
        button->awakeFromNib();
    }
    setImages(*mBtnBookmark, "Bookmark1", "Bookmarked");
    setImages(*mBtnToggle, "ToggleOn", nullptr);
    setImages(*mBtnMore, "BtnMore", nullptr);
    mBtnMore->setImageForDisabled(kit::namedImage("BtnMoreDisabled"));
    mBtnMore->hide();
    setImages(*mBtnRemoteView, "BtnRemoteView", "BtnRemoteViewPressed");
    setRemoteViewEnabled(false);
    setImages(*mBtnModerator, "BtnModerator", "BtnModeratorPressed");
    mBtnModerator->setEnabled(false);
    mBtnModerator->hide();
    setImages(*mBtnMute, mCore->isAutoUnmute() ? "BtnUnmute" : "BtnMute", "BtnMutePressed");
    mBtnMute->setEnabled(mCore->audioDriverInstalled() || mCore->audioDriverDownloadAvailable());
    setImages(*mBtnFullScreen, "BtnFullScreen", "BtnFullScreenPressed");
    setImages(*mBtnPlay, "BtnPlay", "BtnPlayPressed");
    setImages(*mBtnStop, "BtnStop", "BtnStopPressed");
    setImages(*mBtnContentSharing, "BtnDesktopSharing", "BtnDesktopSharingPressed");

    kit::stopObservingOnMainThread(this, Names::kHideDialog);
    kit::observeOnMainThread(this, Names::kHideDialog,
                             [this](const platform::Notification&) { mBtnToggle->setEnabled(true); });
    // The semaphore is a shared handle: the handler keeps its own copy, never the panel.
    reAddObserver(
        this,
        [semaphore = mDisconnectSemaphore](const platform::Notification& notice) {
            const platform::Value* event = notice.userInfo.find(Names::kKeyEvent);
            if (event != nullptr && event->isNumber() && event->numberAsInt() == kEventDisconnected) {
                semaphore.signal();
            }
        },
        Names::kEventQuene);
}

void QVDeviceControlPanel::setBoxBackgroundColor(const QColor& color) {
    mBoxBackgroundColor = color;
    update();
}

void QVDeviceControlPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mBoxBackgroundColor);
}

void QVDeviceControlPanel::setImages(QVButton2& button, const char* normal, const char* pressed) {
    button.setImageForNormal(kit::namedImage(normal));
    if (pressed != nullptr) {
        button.setImageForPressed(kit::namedImage(pressed));
    }
    button.updateAppearance();
}

void QVDeviceControlPanel::setDevice(std::optional<platform::Dictionary> device) {
    kit::stopObservingOnMainThread(this, Names::kDeviceStateChanged);
    mDevice = std::move(device);
    if (mDevice) {
        const platform::Dictionary record = *mDevice;
        if (const std::string* uid = record.getString(Keys::kKeyUID); uid != nullptr) {
            mUid = *uid;
        }
        setToggleOn(true);
        setMuted(mCore->isAutoUnmute() ? false : flag(record, Keys::kKeyMuted));
        setBookmarked(flag(record, Keys::kKeyBookmarked));
        const std::string* name = record.getString(Keys::kKeyName);
        mLabelName->setText(name != nullptr ? QString::fromStdString(*name) : QString());
        const std::string* model = record.getString(Keys::kKeyModel);
        mModelName = model != nullptr ? *model : std::string();
        const platform::Dictionary* capabilities = record.getDictionary(Names::kKeyServerCapabilities);
        const platform::Value* features = capabilities != nullptr ? capabilities->find(Keys::kKeyFeatures) : nullptr;
        const std::optional<uint64_t> bits = features != nullptr ? features->numberAsUInt() : std::nullopt;
        setRemoteViewSupported(bits && (*bits & kFeatureRemoteView) != 0);
        mStatus = static_cast<int32_t>(recordNumber(record, Keys::kKeyState).value_or(0));
        mLabelState->clear();
        if (mStatus == kStateProjecting || mStatus == kStatePaused) {
            setPlaying(false);
            setPaused(false);
            setPlaying(mStatus == kStateProjecting);
            setPaused(mStatus == kStatePaused);
        }
        setLayoutPosition(1);
        setIsFullscreen(false);
        setOnlyOneFlag(true);
        setPaused(false);
        setPlaying(false);
        mBtnRemoteView->show();
        setRemoteViewEnabled(flag(record, Keys::kKeyRemoteViewEnabled));
        setLocked(flag(record, Keys::kKeyLocked));
    }
    kit::observeOnMainThread(this, Names::kDeviceStateChanged,
                             [this](const platform::Notification& notice) { deviceStateChanged(notice); });
}

void QVDeviceControlPanel::setBookmarked(bool bookmarked) {
    mBookmarked = bookmarked;
    mBtnBookmark->setImageForNormal(kit::namedImage(bookmarked ? "Bookmarked" : "Bookmark1"));
    mBtnBookmark->updateAppearance();
}

void QVDeviceControlPanel::setToggleOn(bool on) {
    mToggleOn = on;
    mBtnToggle->setImageForNormal(kit::namedImage(on ? "ToggleOn" : "ToggleOff"));
    mBtnToggle->updateAppearance();
}

void QVDeviceControlPanel::setMuted(bool muted) {
    mMuted = muted;
    updateMuteImages();
}

void QVDeviceControlPanel::audioDriverChanged() {
    updateMuteImages();
    updateEnabling();
}

void QVDeviceControlPanel::updateMuteImages() {
    if (mCore->audioDriverInstalled()) {
        setImages(*mBtnMute, mMuted ? "BtnMute" : "BtnUnmute", mMuted ? "BtnMutePressed" : "BtnUnmutePressed");
    } else if (mCore->audioDriverDownloadAvailable()) {
        setImages(*mBtnMute, "BtnNoAudio", "BtnNoAudioPressed");
    } else {
        setImages(*mBtnMute, "BtnMute", "BtnMutePressed");
    }
}

void QVDeviceControlPanel::setIsFullscreen(bool fullscreen) {
    mIsFullscreen = fullscreen;
    updateFullScreenImages();
}

void QVDeviceControlPanel::updateFullScreenImages() {
    setImages(*mBtnFullScreen, mIsFullscreen ? "BtnUnFullScreen" : "BtnFullScreen",
              mIsFullscreen ? "BtnUnFullScreenPressed" : "BtnFullScreenPressed");
}

void QVDeviceControlPanel::setLayoutPosition(int32_t position) {
    mLayoutPosition = position;
    setIsFullscreen(position == kLayoutFullScreen);
}

void QVDeviceControlPanel::setOnlyOneFlag(bool onlyOne) {
    mOnlyOneFlag = onlyOne;
    updateFullScreenEnabling();
}

void QVDeviceControlPanel::updateFullScreenEnabling() {
    if (mOnlyOneFlag || !mPlaying) {
        mBtnFullScreen->setEnabled(false);
        setIsFullscreen(false);
    } else if (!mLocked) {
        mBtnFullScreen->setEnabled(true);
    }
    mBtnFullScreen->updateAppearance();
}

void QVDeviceControlPanel::setIsEnabled(bool enabled) {
    mIsEnabled = enabled;
    updateEnabling();
}

void QVDeviceControlPanel::setLocked(bool locked) {
    mLocked = locked;
    updateEnabling();
}

void QVDeviceControlPanel::updateEnabling() {
    const bool driverInstalled = mCore->audioDriverInstalled();
    mBtnPlay->setEnabled(mIsEnabled && !mLocked);
    mBtnStop->setEnabled(mIsEnabled && !mLocked);
    mBtnContentSharing->setEnabled(mIsEnabled);
    mBtnMute->setEnabled(driverInstalled ? mIsEnabled && !mLocked : mCore->audioDriverDownloadAvailable());
    mBtnFullScreen->setEnabled(mIsEnabled && !mLocked && !mOnlyOneFlag && (mPlaying || mPaused));
    // The buttons the lock greys say why when the pointer rests on them.
    const QString lockedText = mLocked ? kit::text("RECEIVER_LOCKED") : QString();
    for (QVButton2* button : {mBtnPlay, mBtnStop, mBtnFullScreen}) {
        button->setToolTip(lockedText);
    }
    mBtnMute->setToolTip(driverInstalled ? lockedText : QString());
}

void QVDeviceControlPanel::setRemoteViewSupported(bool supported) {
    mRemoteViewSupported = supported;
    updateRemoteView();
}

void QVDeviceControlPanel::setRemoteViewEnabled(bool enabled) {
    mRemoteViewEnabled = enabled;
    updateRemoteView();
}

void QVDeviceControlPanel::updateRemoteView() {
    if (mRemoteViewSupported) {
        mBtnRemoteView->setEnabled(mRemoteViewEnabled);
    } else {
        mBtnRemoteView->hide();
        mBtnRemoteView->setEnabled(false);
    }
    mBtnRemoteView->updateAppearance();
}

void QVDeviceControlPanel::setModerationMode(bool on) {
    mModerationMode = on;
    updateStateLabel();
}

void QVDeviceControlPanel::updateStateLabel() {
    mLabelState->setText(mModerationMode ? kit::text("MODERATION ON") : QVDeviceList::statusName(mDeviceStatus));
}

void QVDeviceControlPanel::setPlaying(bool playing) {
    mPlaying = playing;
    updatePlay();
}

void QVDeviceControlPanel::setPaused(bool paused) {
    mPaused = paused;
    updatePlay();
}

void QVDeviceControlPanel::updatePlay() {
    const char* normal = "BtnPlay";
    const char* pressed = "BtnPlayPressed";
    const char* key = "CONNECTED";
    QVDeviceList::Status chosen = QVDeviceList::Status::Connected;
    if (mPaused) {
        key = "PAUSED";
        chosen = QVDeviceList::Status::Paused;
    } else if (mPlaying) {
        normal = "BtnPause";
        pressed = "BtnPausePressed";
        key = "PROJECTING";
        chosen = QVDeviceList::Status::Projecting;
    }
    mBtnPlay->setImageForNormal(kit::namedImage(normal));
    mBtnPlay->setImageForPressed(kit::namedImage(pressed));
    if (mStatus >= kStateConnected && mStatus <= kStatePaused) {
        mDeviceStatus = chosen;
        if (!mModerationMode) {
            mLabelState->setText(kit::text(key));
        }
    }
    mBtnPlay->updateAppearance();
}

void QVDeviceControlPanel::btnAction(QVButton2* sender) {
    const bool hasUid = mUid.has_value();
    const std::string uid = mUid.value_or(std::string());
    if (sender == mBtnBookmark) {
        if (!hasUid) {
            return;
        }
        if (mBookmarked) {
            mCore->logOp(Log::eOpUnbookmark);
            mCore->unbookmark(uid);
        } else {
            mCore->logOp(Log::eOpBookmark);
            mCore->bookmark(uid);
        }
    } else if (sender == mBtnToggle) {
        if (!hasUid) {
            return;
        }
        mBtnToggle->setEnabled(false);
        postShowLoading();
        dispatchGlobalAsync([core = mCore, uid] {
            core->setThumbnailsPaused(true, uid);
            core->stopCaptureTimer(uid);
            std::printf("QV.sharedInstance().disconnect(uid)\n");
            core->logOp(Log::eOpDisconnect);
            core->disconnect(uid);
        });
    } else if (sender == mBtnMute) {
        if (!mCore->audioDriverInstalled()) {
            if (!mCore->detectAudioDriver()) {
                mCore->postShowAudioDriverRequiredDialog();
            } else {
                // Added since start: it is used at once, with no restart; the button takes its sound look.
                mCore->audioDriverFound();
                audioDriverChanged();
            }
            return;
        }
        if (!hasUid) {
            return;
        }
        if (mMuted) {
            mCore->logOp(Log::eOpUnmute);
            mCore->unmute(uid);
        } else {
            mCore->logOp(Log::eOpMute);
            mCore->mute(uid);
        }
    } else if (sender == mBtnFullScreen) {
        if (!hasUid) {
            return;
        }
        if (mIsFullscreen) {
            mCore->logOp(Log::eOpAutoLayout);
            mCore->autoLayout(uid);
        } else {
            mCore->logOp(Log::eOpFullScreen);
            mCore->fullScreen(uid);
        }
    } else if (sender == mBtnPlay) {
        if (!hasUid) {
            return;
        }
        if (!mPlaying) {
            mCore->setThumbnailsPaused(false, uid);
            mCore->logOp(Log::eOpPlay);
            mCore->play(uid, 1);
        } else if (mPaused) {
            mCore->setThumbnailsPaused(false, uid);
            mCore->logOp(Log::eOpResume);
            mCore->resume(uid, mIsFullscreen ? kLayoutFullScreen : 1);
        } else {
            mCore->setThumbnailsPaused(true, uid);
            mCore->logOp(Log::eOpPause);
            mCore->pause(uid);
        }
    } else if (sender == mBtnStop) {
        if (hasUid) {
            mCore->logOp(Log::eOpStop);
            mCore->stop(uid);
        }
    } else if (sender == mBtnContentSharing) {
        if (hasUid) {
            mCore->logOp(Log::eOpContentSharing, uid);
            const QColor& color = mContentSharingWindowsBackgroundColor;
            mCore->postNotificationContentSharing(
                uid, platform::Value(platform::Array{color.red(), color.green(), color.blue(), color.alphaF()}));
        }
    } else if (sender == mBtnRemoteView) {
        if (hasUid) {
            mCore->logOp(Log::eOpRemoteView);
            mCore->showRemoteViewWindow(uid);
        }
    } else if (sender == mBtnModerator) {
        mCore->logOp(Log::eOpModerator);
    } else if (sender == mBtnLabelName) {
        QPointer<QVDeviceControlPanel> self(this);
        dispatchMainAsync([self] {
            if (self) {
                self->requestHeight(self->height() < kExpandedHeight ? kExpandedHeight : kCollapsedHeight);
            }
        });
    }
}

void QVDeviceControlPanel::labelNameClickAction(QPointF location) {
    QPointer<QVDeviceControlPanel> self(this);
    dispatchMainAsync([self, location] {
        if (!self) {
            return;
        }
        const bool expand = self->height() < kExpandedHeight;
        self->mCore->logOp(expand ? Log::eOpControlPanelExpand : Log::eOpControlPanelHide,
                           describe(kit::frame(*self)) + " " + describe(location));
        self->requestHeight(expand ? kExpandedHeight : kCollapsedHeight);
    });
}

void QVDeviceControlPanel::requestHeight(double height) {
    platform::NotificationCenter::defaultCenter().post(
        UINotificationNames::kDeviceControlPanelShow,
        platform::Dictionary{{UINotificationNames::kKeyIndex, mIndex}, {UINotificationNames::kKeyHeight, height}});
}

void QVDeviceControlPanel::deviceStateChanged(const platform::Notification& notice) {
    const std::string* uid = notice.userInfo.getString(Names::kKeyUID);
    const platform::Value* oldState = notice.userInfo.find(Names::kKeyOldState);
    const platform::Value* state = notice.userInfo.find(Names::kKeyState);
    if (uid == nullptr || oldState == nullptr || !oldState->isNumber() || state == nullptr || !state->isNumber() ||
        !mUid || QString::fromStdString(*uid).compare(QString::fromStdString(*mUid), Qt::CaseInsensitive) != 0) {
        return;
    }
    const int64_t next = *state->numberAsInt();
    if (next == *oldState->numberAsInt() || next == mStatus) {
        return;
    }
    mStatus = static_cast<int32_t>(next);
    if (next == kStateConnected) {
        setPlaying(false);
        setPaused(false);
        mBtnFullScreen->setEnabled(false);
        setIsFullscreen(false);
    } else if (next == kStateProjecting) {
        setPlaying(true);
        setPaused(false);
    } else if (next == kStatePaused) {
        setPlaying(true);
        setPaused(true);
    }
}

bool QVDeviceControlPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mLabelDummy && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && mLabelDummy->rect().contains(mouse->position().toPoint())) {
            const QPointF inPanel = mLabelDummy->mapTo(this, mouse->position());
            labelNameClickAction(QPointF(inPanel.x(), height() - inPanel.y()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QVDeviceControlPanel::resizeEvent(QResizeEvent*) {
    placeParts();
}

void QVDeviceControlPanel::placeParts() {
    // The name row stays at the top whatever the height; the button row shows below it when expanded.
    const int nameY = (kNameRowHeight - kButton) / 2;
    mBtnToggle->setGeometry(width() - kMargin - kButton, nameY, kButton, kButton);
    mBtnBookmark->setGeometry(kMargin, nameY, kButton, kButton);
    const int labelX = kMargin + kButton + kGap;
    const int stateWidth = 100;
    const int stateX = mBtnToggle->x() - kGap - stateWidth;
    mLabelName->setGeometry(labelX, 0, std::max(0, stateX - kGap - labelX), kNameRowHeight);
    mLabelDummy->setGeometry(mLabelName->geometry());
    mLabelState->setGeometry(stateX, 0, stateWidth, kNameRowHeight);
    mBtnLabelName->setGeometry(mLabelState->geometry());
    int x = kMargin;
    const int rowY = kNameRowHeight + (static_cast<int>(kExpandedHeight) - kNameRowHeight - kButton) / 2;
    for (QVButton2* button :
         {mBtnPlay, mBtnStop, mBtnMute, mBtnFullScreen, mBtnRemoteView, mBtnContentSharing, mBtnModerator, mBtnMore}) {
        button->setGeometry(x, rowY, kButton, kButton);
        x += kButton + kGap;
    }
}
