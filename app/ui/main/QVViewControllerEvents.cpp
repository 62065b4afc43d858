// The main window controller's answers to the receivers' device-state changes, kick-outs and stream events: the
// loading overlay around a connection, the control panel while the receiver is connected, the automatic unmute and
// projection, and the message that explains a kick-out once the receiver has gone.

#include "app/core/Payload.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/HandOver.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVImageView.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotifications.h"

#include <QImage>
#include <QPixmap>

#include <limits>
#include <string>
#include <utility>

namespace {

namespace Names = QVNotificationNames;

constexpr int32_t kStateOffline = 0;
constexpr int32_t kStateDisconnecting = 1;
constexpr int32_t kStateStandby = 2;
constexpr int32_t kStateConnecting = 3;
constexpr int32_t kStateConnected = 4;
// The overlay goes this long after the connection is up, and the sound comes on after the unmute delay.
constexpr int64_t kHideLoadingDelayMs = 300;
constexpr int64_t kAutoUnmuteDelayMs = 1000;
// A receiver's refusal for having reached its maximum number of connections.
constexpr int32_t kKickOutReasonFull = 2;
constexpr int kOpDisconnect = 5;
constexpr int kOpUnmute = 11;
constexpr int kLogLevelInfo = 7;
constexpr int32_t kAutoProjectionPosition = 1;
// The next-event notice's value that releases a waiting disconnect.
constexpr uint32_t kEventDisconnect = 2;

std::string localized(const char* key) {
    return kit::text(key).toStdString();
}

// The UID and stream id of a stream notice, when both are there.
struct StreamNotice {
    std::string uid;
    uint32_t streamId = 0;
};

std::optional<StreamNotice> streamNotice(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<uint32_t> streamId = Payload::unsignedInteger(notice.userInfo, Names::kKeyStreamId);
    if (uid == nullptr || !streamId) {
        return std::nullopt;
    }
    return StreamNotice{*uid, *streamId};
}

std::string streamLine(const char* what, const StreamNotice& stream) {
    return std::string(what) + ": UID=" + stream.uid + ", SID=" + std::to_string(stream.streamId);
}

} // namespace

void QVViewController::deviceStateChanged(const platform::Notification& notice) {
    // A state change may come without a UID: the core then does not trust the receiver's.
    const std::string* text = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> oldState = Payload::integer(notice.userInfo, Names::kKeyOldState);
    const std::optional<int32_t> state = Payload::integer(notice.userInfo, Names::kKeyState);
    if (!oldState || !state) {
        return;
    }
    onMain([uid = text != nullptr ? *text : std::string(), from = *oldState, to = *state](QVViewController& self) {
        if (from == kStateConnecting && uid == self.mConnectingUid) {
            self.mConnectingUid.clear();
        }
        if (from == kStateConnecting && to == kStateConnected) {
            if (self.mCancelledConnects.count(uid) == 0) {
                self.deviceConnected(uid);
            }
        } else if ((from == kStateStandby || from == kStateOffline) && to == kStateConnecting) {
            // A new connect: whatever an earlier one given up with Esc still reports is that one's.
            self.mCancelledConnects.erase(uid);
            self.mConnectingUid = uid;
            postShowLoading();
        } else if (to == kStateDisconnecting) {
            // The panel goes on the main queue's next turn.
            self.removeQVDeviceControlPanel(uid);
        } else if (from == kStateDisconnecting && (to == kStateStandby || to == kStateOffline)) {
            self.deviceDisconnected(uid);
        }
    });
}

void QVViewController::cancelConnecting() {
    if (mConnectingUid.empty() || mLoading->isHidden()) {
        return;
    }
    const std::string uid = std::exchange(mConnectingUid, std::string());
    mCancelledConnects.insert(uid);
    hideLoading();
    mCore->log(kLogLevelInfo, "CONNECT CANCELLED: UID=" + uid);
    // The session may still be inside its connect, which the disconnect waits for: off the main queue.
    dispatchGlobalAsync([core = mCore, uid] {
        core->logOp(kOpDisconnect);
        core->disconnect(uid);
    });
}

void QVViewController::deviceConnected(const std::string& uid) {
    if (std::optional<platform::Dictionary> device = mCore->getConnectedDeviceByUID(uid)) {
        QVDeviceList::shared().setLoginRetryCount(0);
        QVDeviceList::shared().setLoginFailedErrorCode(0);
        mLoginDialog->hide();
        mLoginDialog->labelDeviceName()->setText(QString());
        if (!uid.empty()) {
            // The panel is added on the main queue's next turn.
            addQVDeviceControlPanel(std::move(device));
            clearSearchAfterJoin();
        }
    }
    if (!uid.empty() && mCore->isAutoUnmute()) {
        dispatchMainAfterMilliseconds(kAutoUnmuteDelayMs, [core = mCore, uid] {
            core->logOp(kOpUnmute);
            core->unmute(uid);
        });
    }
    QPointer<QVViewController> weak(this);
    dispatchMainAfterMilliseconds(kHideLoadingDelayMs, [weak, uid] {
        if (!weak) {
            return;
        }
        weak->hideLoading();
        weak->mCore->postNotificationHideDialog();
        if (uid.empty()) {
            // The core found this receiver connected already.
            weak->mCore->showWarning(localized("ALREADY_CONNECTED_ERROR"));
        }
    });
}

void QVViewController::deviceDisconnected(const std::string& uid) {
    hideLoading();
    const auto found = mKickOutDict.find(uid);
    if (found == mKickOutDict.end()) {
        return;
    }
    const auto [reason, name] = found->second;
    mKickOutDict.erase(found);
    if (reason == kKickOutReasonFull) {
        mCore->logError("MAXIMUM CONNECTIONS REACHED: UID=" + uid + ", ERR=" + std::to_string(reason));
        mCore->showWarning(localized("MAXIMUM_CONNECTION_REACHED"));
    } else {
        mCore->logWarning("KICK OUT: UID=" + uid + ", NAME=" + name);
        postShowKickOutDialog(name);
    }
}

void QVViewController::kickOut(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> reason = Payload::integer(notice.userInfo, Names::kKeyReason);
    if (uid == nullptr || !reason) {
        return;
    }
    std::optional<platform::Dictionary> device = mCore->getConnectedDeviceByUID(*uid);
    if (!device) {
        device = mCore->getNonConnectedDeviceByUID(*uid);
    }
    const std::string* name = device ? Payload::text(*device, Names::kKeyName) : nullptr;
    if (name == nullptr) {
        return;
    }
    onMain([uid = *uid, reason = *reason, name = *name](QVViewController& self) {
        postShowLoading();
        // The message waits until the receiver has gone; a later kick-out replaces an earlier one.
        self.mKickOutDict[uid] = {reason, name};
        dispatchGlobalAsync([core = self.mCore, uid] {
            core->setThumbnailsPaused(true, uid);
            core->stopCaptureTimer(uid);
            core->logOp(kOpDisconnect);
            core->disconnect(uid);
        });
    });
}

void QVViewController::clientStreamOpened(const platform::Notification& notice) {
    const std::optional<StreamNotice> stream = streamNotice(notice);
    if (!stream) {
        return;
    }
    onMain([stream = *stream](QVViewController& self) {
        Core& core = *self.mCore;
        core.log(kLogLevelInfo, streamLine("STREAM OPENED", stream));
        if (!core.getSettingsAutoProjection()) {
            return;
        }
        if (core.isLocked(stream.uid)) {
            core.showWarning(localized("MODERATOR_MODE_WARNING"));
        } else {
            core.play(stream.uid, kAutoProjectionPosition);
        }
    });
}

void QVViewController::clientStreamClosed(const platform::Notification& notice) {
    if (const std::optional<StreamNotice> stream = streamNotice(notice)) {
        onMain([stream = *stream](QVViewController& self) {
            self.mCore->log(kLogLevelInfo, streamLine("STREAM CLOSED", stream));
        });
    }
}

void QVViewController::clientStreamStarted(const platform::Notification& notice) {
    if (const std::optional<StreamNotice> stream = streamNotice(notice)) {
        mCore->log(kLogLevelInfo, streamLine("STREAM STARTED", *stream));
    }
}

void QVViewController::clientStreamStopped(const platform::Notification& notice) {
    if (const std::optional<StreamNotice> stream = streamNotice(notice)) {
        mCore->log(kLogLevelInfo, streamLine("STREAM STOPPED", *stream));
    }
}

void QVViewController::clientStreamPaused(const platform::Notification& notice) {
    if (const std::optional<StreamNotice> stream = streamNotice(notice)) {
        mCore->log(kLogLevelInfo, streamLine("STREAM PAUSED", *stream));
    }
}

void QVViewController::clientStreamResumed(const platform::Notification& notice) {
    if (const std::optional<StreamNotice> stream = streamNotice(notice)) {
        mCore->log(kLogLevelInfo, streamLine("STREAM RESUMED", *stream));
    }
}

void QVViewController::notifyNextEvent(const platform::Notification& notice) {
    if (Payload::unsignedInteger(notice.userInfo, Names::kKeyEvent) == kEventDisconnect) {
        mDisconnectSemaphore->signal();
    }
}

// The picture is read where the notice comes; the view takes it on the main queue, as widgets live there.
void QVViewController::notifictaionCpatureThumbnail(const platform::Notification& notice) {
    const platform::Bytes* data = notice.userInfo.getBytes(Names::kKeyValue);
    if (data == nullptr || data->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return;
    }
    kit::toolkitReads(data->data(), data->size());
    QImage image = QImage::fromData(data->data(), static_cast<int>(data->size()));
    if (image.isNull()) {
        return;
    }
    onMain([image = std::move(image)](QVViewController& self) {
        self.mTestThumbNailImageView->setImage(QPixmap::fromImage(image));
    });
}

void QVViewController::ignoredNotice(const platform::Notification&) {}
