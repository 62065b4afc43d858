// The main window controller's overlays (message dialog, loading overlay, login-code dialog, no-device message),
// the actions of the dialogs' OK buttons, and the main window's close.

#include "app/ui/kit/Frames.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/RemoteViewObservers.h"
#include "app/ui/main/UINotificationNames.h"
#include "app/ui/main/UINotifications.h"
#include "platform/dispatch/Semaphore.h"

#include <QCloseEvent>
#include <QScreen>

#include <algorithm>
#include <chrono>

namespace {

namespace UiNames = UINotificationNames;

constexpr int kLogFailure = 4;
constexpr const char* kActionDisconnect = "Disconnect";

} // namespace

void QVViewController::hideLoading() {
    mLoading->progressIndicator()->stopAnimation();
    mLoading->hide();
}

void QVViewController::showLoadingView() {
    if (mLoginDialog->isHidden() && mDialog->isHidden()) {
        mLoading->show();
        mLoading->progressIndicator()->startAnimation();
    }
}

void QVViewController::showOkDialog(int iconType, const QString& message, DialogCallback onOk, const QString& okTitle) {
    showDialog(iconType, message, std::move(onOk), nullptr, okTitle, QString());
}

void QVViewController::showDialog(int iconType, const QString& message, DialogCallback onOk, DialogCallback onCancel,
                                  const QString& okTitle, const QString& cancelTitle) {
    if (!mLoginDialog->isHidden()) {
        return;
    }
    hideLoading();
    mDialog->setIconType(iconType);
    mDialog->setButtonCount(onCancel ? 2 : 1);
    mDialog->setOnOkClick([onOk = std::move(onOk)](QVDialog2*) {
        if (onOk) {
            onOk();
        }
    });
    mDialog->setOnCancelClick([onCancel = std::move(onCancel)](QVDialog2*) {
        if (onCancel) {
            onCancel();
        }
    });
    mDialog->btnOk()->setTitle(okTitle);
    if (!cancelTitle.isNull()) {
        mDialog->btnCancel()->setTitle(cancelTitle);
    }
    mDialog->setTextStringValue(message);
    mDialog->updateLayout();
    mDialog->show();
}

void QVViewController::showLoginDialog(const std::string& uid, const QString& deviceName, int32_t refusedCount) {
    hideLoading();
    mDialog->hide();
    mLoginDialog->show(uid, deviceName, refusedCount);
}

void QVViewController::okActionFunc(const ActionEntry& entry) {
    bool pending = false;
    {
        std::lock_guard lock(mActionMutex);
        const auto found = std::find(mAction.begin(), mAction.end(), entry);
        if (found != mAction.end()) {
            mAction.erase(found);
            pending = true;
        }
    }
    mDialog->hide();
    if (!pending || entry->empty()) {
        return;
    }
    const std::string& word = entry->front();
    if (word == kActionDisconnect) {
        postShowLoading();
        QPointer<QVViewController> self(this);
        dispatchMainAfterSeconds(1, [self, entry] {
            if (self) {
                self->disconnectForAction(entry);
            }
        });
    } else if (word == UiNames::kActionDownloadAudioDriver) {
        // The loopback device is a sink of the user's own sound server: it is added here rather than downloaded,
        // and used at once.
        mCore->installAudioDriver();
        for (QVDeviceControlPanel* panel : mDeviceControlPanel) {
            panel->audioDriverChanged();
        }
    }
    // Screen recording needs no permission on X11, so the privacy word has nothing to open.
}

void QVViewController::disconnectForAction(const ActionEntry& entry) {
    if (entry->size() < 2) {
        return;
    }
    const std::string& uid = (*entry)[1];
    mCore->setThumbnailsPaused(true, uid);
    mCore->stopCaptureTimer(uid);
    mCore->disconnect(uid);
}

void QVViewController::hideLoadingView() {
    hideLoading();
}

void QVViewController::hideDialog() {
    mDialog->hide();
}

void QVViewController::hideLoginDialog() {
    mLoginDialog->hide();
    mLoginDialog->labelDeviceName()->setText(QString());
}

void QVViewController::showNoDeviceMessage() {
    mNoDeviceView->show();
}

void QVViewController::hideNoDeviceMessage() {
    mNoDeviceView->hide();
}

bool QVViewController::windowShouldClose(QWidget* window) {
    // The next start puts the window back where the user leaves it.
    if (window != nullptr && window->screen() != nullptr) {
        mCore->saveWindowPosition(
            kit::fromQt(QRectF(window->frameGeometry()), window->screen()->geometry().height()).origin);
    }
    if (mRemoteViewWindowController != nullptr) {
        if (auto* remoteView = dynamic_cast<RemoteViewObservers*>(mRemoteViewWindowController->contentViewController());
            remoteView != nullptr) {
            remoteView->closeRemoteViewWindow();
        }
    }
    // A stream that a stopped receiver holds up may keep its source busy; the window closes after the bound anyway.
    platform::dispatch::Semaphore released;
    dispatchGlobalAsync([core = mCore, released] {
        core->disconnectAll();
        released.signal();
    });
    if (!released.waitFor(std::chrono::milliseconds(kCloseWaitMs))) {
        mCore->log(kLogFailure, "CLOSE: CAPTURE SOURCES NOT RELEASED IN TIME.");
    }
    return true;
}

// Follows the view to the window it is shown in, so that the window's close asks windowShouldClose first.
void QVViewController::watchMainWindowClose() {
    QWidget* window = view()->window();
    if (window == mWatchedWindow) {
        return;
    }
    if (mWatchedWindow) {
        mWatchedWindow->removeEventFilter(this);
    }
    mWatchedWindow = window;
    mWatchedWindow->installEventFilter(this);
}

bool QVViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mWatchedWindow && event->type() == QEvent::Close && !windowShouldClose(mWatchedWindow)) {
        event->ignore();
        return true;
    }
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Show) {
        watchMainWindowClose();
    }
    return kit::ViewController::eventFilter(watched, event);
}
