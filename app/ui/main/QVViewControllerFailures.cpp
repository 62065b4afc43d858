// The main window controller's answers to the core's failure notices: a connection that could not be made, a
// connection that broke, a stream that did not open or start, and a connect asked for without the screen-recording
// permission. Each writes one log line and asks the core for one message box; some stop the receiver's thumbnails
// and disconnect it.

#include "app/core/Payload.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotifications.h"

#include <string>

namespace {

namespace Names = QVNotificationNames;

// Result codes the failure notices carry.
constexpr int32_t kErrorInvalidDevice = -4898;
constexpr int32_t kErrorBusy = -994;
constexpr int32_t kErrorExist = -986;
constexpr int32_t kErrorNoResources = -978;
constexpr int32_t kErrorIsFull = -974;
// The operation record of a disconnect.
constexpr int kOpDisconnect = 5;

std::string localized(const char* key) {
    return kit::text(key).toStdString();
}

} // namespace

void QVViewController::stopThumbnailAndDisconnect(const std::string& uid) {
    mCore->setThumbnailsPaused(true, uid);
    mCore->stopCaptureTimer(uid);
    mCore->logOp(kOpDisconnect);
    mCore->disconnect(uid);
}

void QVViewController::clientConnectionFailed(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> error = Payload::integer(notice.userInfo, Names::kKeyError);
    if (uid == nullptr || !error) {
        return;
    }
    onMain([uid = *uid, error = *error](QVViewController& self) {
        Core& core = *self.mCore;
        if (self.mCancelledConnects.erase(uid) != 0) {
            core.logWarning("CONNECT TO DEVICE " + uid + " ENDED AFTER ITS CANCEL. (" + std::to_string(error) + ")");
            return;
        }
        switch (error) {
        case kErrorInvalidDevice:
            core.logWarning("IT IS A INVALID DEVICE. (" + std::to_string(error) + ")");
            core.showWarning(localized("UPDATE_WPS"));
            break;
        case kErrorBusy:
            core.logError("CLIENT ALREADY CONNECTED ERROR: UID=" + uid);
            core.showWarning(localized("ALREADY_CONNECTED_ERROR"));
            break;
        case kErrorIsFull:
            core.logError("ONE TO MANY MAXIMUM ERROR: UID=" + uid);
            core.setManualDeviceOffline(uid);
            core.showWarning(localized("ONE2MANY_MAXIMUM_ERROR"));
            break;
        default:
            core.logError("CONNECT TO DEVICE " + uid + " FAILED. (" + std::to_string(error) + ")");
            core.showError(localized("CONNECT_TO_DEVICE_FAILED"));
            break;
        }
    });
}

void QVViewController::clientError(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> error = Payload::integer(notice.userInfo, Names::kKeyError);
    const std::optional<int32_t> state = Payload::integer(notice.userInfo, Names::kKeyState);
    if (uid == nullptr || !error || !state) {
        return;
    }
    onMain([uid = *uid, error = *error, state = *state](QVViewController& self) {
        self.mCore->logError("CLIENT CONNECTION ERROR: UID=" + uid + ", ERR=" + std::to_string(error) +
                             ", STATE=" + std::to_string(state));
        // A receiver that kicked this sender out closes the connection itself: the kick-out's own message comes
        // once the receiver has gone, and an unexpected-disconnection message would take its place.
        if (self.mKickOutDict.count(uid) == 0) {
            self.mCore->showError(localized("DEVICE_DISCONNECTED_UNEXPECTEDLY"));
        }
        // The connection is already gone; only the thumbnails are left to stop.
        self.mCore->setThumbnailsPaused(true, uid);
        self.mCore->stopCaptureTimer(uid);
    });
}

void QVViewController::clientOpenStreamFailed(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> error = Payload::integer(notice.userInfo, Names::kKeyError);
    if (uid == nullptr || !error) {
        return;
    }
    onMain([uid = *uid, error = *error](QVViewController& self) {
        self.mCore->logError("OPEN STREAM FAILED: UID=" + uid + ", ERR=" + std::to_string(error));
        self.mCore->showError(localized("DEVICE_DISCONNECTED_UNEXPECTEDLY"));
        self.stopThumbnailAndDisconnect(uid);
    });
}

void QVViewController::clientStartStreamFailed(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<uint32_t> streamId = Payload::unsignedInteger(notice.userInfo, Names::kKeyStreamId);
    const std::optional<int32_t> error = Payload::integer(notice.userInfo, Names::kKeyError);
    if (uid == nullptr || !streamId || !error) {
        return;
    }
    onMain([uid = *uid, streamId = *streamId, error = *error](QVViewController& self) {
        Core& core = *self.mCore;
        core.logError("MAXIMUM PROJECTIONS REACHED: UID=" + uid + ", SID=" + std::to_string(streamId) +
                      ", ERR=" + std::to_string(error));
        // The receiver turned the projection down: the connection stays as it is.
        switch (error) {
        case kErrorIsFull:
            core.showWarning(localized("MAXIMUM_PROJECTION_REACHED"));
            return;
        case kErrorNoResources:
            core.showWarning(localized("AIRPLAY_IS_STREAMING"));
            return;
        case kErrorExist:
            core.showWarning(localized("START_STREAM_FAILED"));
            return;
        default:
            core.showError(localized("DEVICE_DISCONNECTED_UNEXPECTEDLY"));
            self.stopThumbnailAndDisconnect(uid);
            return;
        }
    });
}

void QVViewController::notifictaionNoRecordPermission(const platform::Notification&) {
    onMain([](QVViewController&) { postShowOpenDesktopSharingFailedDialog(); });
}
