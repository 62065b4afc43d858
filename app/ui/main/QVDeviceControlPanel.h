#pragma once

#include "app/ui/kit/PlainLabel.h"
#include "app/ui/kit/WindowMoveRule.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVDeviceList.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

// The strip the main window shows for one connected receiver: its name and state and the buttons that act on it
// (bookmark, disconnect toggle, remote view, mute, full screen, play/pause, stop, desktop sharing). A click writes
// the operation line and calls the core; the panel never changes its own play, mute or bookmark state on a click:
// those come back from the core, through the main window's setters or the panel's own "DeviceStateChanged"
// observer. A click on the name asks the main window ("QVDeviceControlPanel@Show") for the other height, collapsed
// (50) or expanded (106).
//
// Every setter runs its update step, also when the value does not change. GUI thread only; notices are handled on
// the GUI thread, except "EventQuene", which signals the semaphore on the posting thread.
class QVDeviceControlPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCollapsedHeight = 50.0;
    static constexpr double kExpandedHeight = 106.0;

    // What the panel asks of the application core. The application's panels ask the facade and the thumbnail
    // sender; tests give their own. Every command takes the receiver's UID.
    class Core {
    public:
        virtual ~Core() = default;
        virtual void logOp(int operation) = 0;
        virtual void logOp(int operation, const std::string& text) = 0;
        virtual void bookmark(const std::string& uid) = 0;
        virtual void unbookmark(const std::string& uid) = 0;
        virtual void mute(const std::string& uid) = 0;
        virtual void unmute(const std::string& uid) = 0;
        virtual void fullScreen(const std::string& uid) = 0;
        virtual void autoLayout(const std::string& uid) = 0;
        virtual void play(const std::string& uid, int32_t layoutPosition) = 0;
        virtual void pause(const std::string& uid) = 0;
        virtual void resume(const std::string& uid, int32_t layoutPosition) = 0;
        virtual void stop(const std::string& uid) = 0;
        virtual void disconnect(const std::string& uid) = 0;
        virtual void showRemoteViewWindow(const std::string& uid) = 0;
        // The colour as 8-bit red, green, blue and an alpha between 0 and 1.
        virtual void postNotificationContentSharing(const std::string& uid, const platform::Value& color) = 0;
        virtual void showWarning(const std::string& message) = 0;
        virtual bool isAutoUnmute() = 0;
        // The receiver's thumbnails.
        virtual void setThumbnailsPaused(bool paused, const std::string& uid) = 0;
        virtual void stopCaptureTimer(const std::string& uid) = 0;
        // The loopback audio driver: found at start-up, offered for download, present now.
        virtual bool audioDriverInstalled() = 0;
        virtual bool audioDriverDownloadAvailable() = 0;
        virtual bool detectAudioDriver() = 0;
        virtual void postShowAudioDriverRequiredDialog() = 0;
        // The loopback device was found after start: what is read of it from now on says so, and the sound opens.
        virtual void audioDriverFound() = 0;
    };

    explicit QVDeviceControlPanel(std::shared_ptr<Core> core, QWidget* parent = nullptr);
    ~QVDeviceControlPanel() override;

    // The one-time set-up: images, hidden buttons, the "HideDialog" and "EventQuene" observers.
    void awakeFromNib();
    bool initialied() const { return mInitialied; }

    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    const std::optional<platform::Dictionary>& device() const { return mDevice; }
    void setDevice(std::optional<platform::Dictionary> device);
    bool bookmarked() const { return mBookmarked; }
    void setBookmarked(bool bookmarked);
    bool toggleOn() const { return mToggleOn; }
    void setToggleOn(bool on);
    // The mute button's look and state after the loopback device has come (or gone).
    void audioDriverChanged();
    bool muted() const { return mMuted; }
    void setMuted(bool muted);
    bool isFullscreen() const { return mIsFullscreen; }
    void setIsFullscreen(bool fullscreen);
    int32_t layoutPosition() const { return mLayoutPosition; }
    void setLayoutPosition(int32_t position);
    bool onlyOneFlag() const { return mOnlyOneFlag; }
    void setOnlyOneFlag(bool onlyOne);
    bool isEnabled() const { return mIsEnabled; }
    void setIsEnabled(bool enabled);
    bool locked() const { return mLocked; }
    void setLocked(bool locked);
    bool remoteViewSupported() const { return mRemoteViewSupported; }
    void setRemoteViewSupported(bool supported);
    bool remoteViewEnabled() const { return mRemoteViewEnabled; }
    void setRemoteViewEnabled(bool enabled);
    bool moderationMode() const { return mModerationMode; }
    void setModerationMode(bool on);
    bool playing() const { return mPlaying; }
    void setPlaying(bool playing);
    bool paused() const { return mPaused; }
    void setPaused(bool paused);
    QColor contentSharingWindowsBackgroundColor() const { return mContentSharingWindowsBackgroundColor; }
    void setContentSharingWindowsBackgroundColor(const QColor& color) { mContentSharingWindowsBackgroundColor = color; }

    // The core's device state last taken, and the state the label shows.
    int32_t status() const { return mStatus; }
    QVDeviceList::Status deviceStatus() const { return mDeviceStatus; }
    const std::optional<std::string>& uid() const { return mUid; }
    const std::string& modelName() const { return mModelName; }
    void setModelName(std::string name) { mModelName = std::move(name); }
    // The panel's fill, which tells the panels in the main window apart.
    QColor boxBackgroundColor() const { return mBoxBackgroundColor; }
    void setBoxBackgroundColor(const QColor& color);
    const platform::dispatch::Semaphore& disconnectSemaphore() const { return mDisconnectSemaphore; }

    kit::PlainLabel* labelDummy() const { return mLabelDummy; }
    kit::PlainLabel* labelName() const { return mLabelName; }
    kit::PlainLabel* labelState() const { return mLabelState; }
    QVButton2* btnLabelName() const { return mBtnLabelName; }
    QVButton2* btnBookmark() const { return mBtnBookmark; }
    QVButton2* btnToggle() const { return mBtnToggle; }
    QVButton2* btnMore() const { return mBtnMore; }
    QVButton2* btnRemoteView() const { return mBtnRemoteView; }
    QVButton2* btnModerator() const { return mBtnModerator; }
    QVButton2* btnMute() const { return mBtnMute; }
    QVButton2* btnFullScreen() const { return mBtnFullScreen; }
    QVButton2* btnPlay() const { return mBtnPlay; }
    QVButton2* btnStop() const { return mBtnStop; }
    QVButton2* btnContentSharing() const { return mBtnContentSharing; }

    // The action of every button.
    void btnAction(QVButton2* sender);
    // A click on the name at the location (points in the panel, counted from its bottom edge).
    void labelNameClickAction(QPointF location);

    bool mouseDownCanMoveWindow() const { return kit::mouseDownCanMoveWindow(*this).value_or(true); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setImages(QVButton2& button, const char* normal, const char* pressed);
    void updateMuteImages();
    void updateFullScreenImages();
    void updatePlay();
    void updateEnabling();
    void updateFullScreenEnabling();
    void updateRemoteView();
    void updateStateLabel();
    void requestHeight(double height);
    void deviceStateChanged(const platform::Notification& notice);
    void placeParts();

    std::shared_ptr<Core> mCore;
    kit::PlainLabel* mLabelName;
    kit::PlainLabel* mLabelState;
    kit::PlainLabel* mLabelDummy;
    QVButton2* mBtnLabelName;
    QVButton2* mBtnBookmark;
    QVButton2* mBtnToggle;
    QVButton2* mBtnMore;
    QVButton2* mBtnRemoteView;
    QVButton2* mBtnModerator;
    QVButton2* mBtnMute;
    QVButton2* mBtnFullScreen;
    QVButton2* mBtnPlay;
    QVButton2* mBtnStop;
    QVButton2* mBtnContentSharing;

    int mIndex = -1;
    platform::dispatch::Semaphore mDisconnectSemaphore;
    std::string mModelName;
    bool mBookmarked = false;
    bool mToggleOn = false;
    bool mMuted = true;
    bool mPlaying = false;
    bool mPaused = false;
    bool mIsFullscreen = false;
    int32_t mLayoutPosition = 1;
    bool mOnlyOneFlag = true;
    bool mIsEnabled = true;
    bool mRemoteViewSupported = false;
    bool mRemoteViewEnabled = false;
    bool mLocked = false;
    bool mModerationMode = false;
    int32_t mStatus = 0;
    QVDeviceList::Status mDeviceStatus = QVDeviceList::Status::Standby;
    std::optional<platform::Dictionary> mDevice;
    std::optional<std::string> mUid;
    QColor mContentSharingWindowsBackgroundColor{64, 64, 64};
    QColor mBoxBackgroundColor = Qt::transparent;
    bool mInitialied = false;
};
