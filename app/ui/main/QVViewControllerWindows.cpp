// The main window controller opens the secondary windows: the remote-view window (made once and kept), the
// settings window and the content-sharing chooser (made for each opening and run application-modal, one at a time,
// over the main window).

#include "app/core/Payload.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/WindowFactory.h"
#include "app/ui/kit/WindowPlacement.h"
#include "app/ui/main/ContentSharingTarget.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/RemoteViewObservers.h"

#include <QScreen>

namespace {

namespace Names = QVNotificationNames;

const QString kRemoteViewWindowController = QStringLiteral("RemoteViewWindowController");
const QString kSettingsWindowController = QStringLiteral("SettingsWindowController");
const QString kContentSharingWindowController = QStringLiteral("ContentSharingWindowController");

constexpr int kLogProgress = 7;
constexpr int kLogFailure = 4;

} // namespace

void QVViewController::showRemoteViewWindow(const std::string& uid) {
    if (mRemoteViewWindowController == nullptr) {
        mCore->log(kLogProgress, "CREATE REMOTE VIEW WINDOW.");
        mRemoteViewWindowController = kit::WindowFactory::make<kit::WindowController>(kRemoteViewWindowController);
        if (mRemoteViewWindowController == nullptr) {
            mCore->log(kLogFailure, "REMOTE VIEW WINDOW IS NULL.");
            return;
        }
    }
    QWidget* window = mRemoteViewWindowController->window();
    if (window != nullptr && !window->isVisible() && window->screen() != nullptr) {
        // The two sizes only: a centred frame is the same counted from the top or from the bottom.
        const QSize screen = window->screen()->geometry().size();
        const QSize frame = window->frameGeometry().size();
        window->move(static_cast<int>((screen.width() - frame.width()) * 0.5),
                     static_cast<int>((screen.height() - frame.height()) * 0.5));
    }
    if (auto* observers = dynamic_cast<RemoteViewObservers*>(mRemoteViewWindowController->contentViewController());
        observers != nullptr) {
        observers->removeObservers();
        observers->addObservers();
    }
    mRemoteViewWindowController->showWindow();
    mCore->postNotificationRemoteViewOpenStream(uid);
}

void QVViewController::notifictaionShowRemoteView(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    if (uid == nullptr) {
        return;
    }
    onMain([uid = *uid](QVViewController& self) {
        self.mCore->log(kLogProgress, "SHOW REMOTE VIEW WINDOW: " + uid);
        self.showRemoteViewWindow(uid);
    });
}

void QVViewController::showSettingsWindow() {
    std::lock_guard lock(mSelfMutex);
    if (!mLoginDialog->isHidden() || !mLoading->isHidden() || !mDialog->isHidden() ||
        mContentSharingWindowController != nullptr || mSettingsWindowController != nullptr) {
        return;
    }
    mSettingsWindowController = kit::WindowFactory::make<kit::WindowController>(kSettingsWindowController);
    if (mSettingsWindowController == nullptr) {
        return;
    }
    QVDeviceList::shared().setOtaUpgradePaused(false);
    placeOverMainWindow(*mSettingsWindowController->window());
    kit::Modal::run(mSettingsWindowController->window());
    closeWindowWhenModalEnds(mSettingsWindowController);
}

void QVViewController::showContentSharingWindow(const std::string& uid, const std::optional<QColor>& color) {
    std::lock_guard lock(mSelfMutex);
    if (!mLoginDialog->isHidden() || !mLoading->isHidden() || !mDialog->isHidden() ||
        mSettingsWindowController != nullptr || mContentSharingWindowController != nullptr) {
        return;
    }
    mContentSharingWindowController = kit::WindowFactory::make<kit::WindowController>(kContentSharingWindowController);
    if (mContentSharingWindowController == nullptr) {
        return;
    }
    if (auto* target = dynamic_cast<ContentSharingTarget*>(mContentSharingWindowController->contentViewController());
        target != nullptr) {
        target->setBackgroundColor(color.value_or(QColor()));
        if (color) {
            target->setBoxBackground(*color);
        }
        target->setUid(uid);
    }
    placeOverMainWindow(*mContentSharingWindowController->window());
    kit::Modal::run(mContentSharingWindowController->window());
    closeWindowWhenModalEnds(mContentSharingWindowController);
}

// The settings window and the chooser belong to the main window: the window manager keeps them above it, and they
// open over it, where the user looks.
void QVViewController::placeOverMainWindow(QWidget& window) {
    if (isViewLoaded() && view()->window() != &window) {
        kit::placeOver(window, view()->window());
    }
}

// The modal window has ended its run: close it, let its controller go once the loop is back, and bring the main
// window to the front again.
void QVViewController::closeWindowWhenModalEnds(std::unique_ptr<kit::WindowController>& slot) {
    std::unique_ptr<kit::WindowController> ended = std::move(slot);
    ended->close();
    ended.release()->deleteLater();
    if (isViewLoaded() && view()->window()->isVisible()) {
        QWidget* main = view()->window();
        main->raise();
        main->activateWindow();
    }
}

bool QVViewController::shouldPerformSegue(const QString&, QObject*) const {
    return true;
}
