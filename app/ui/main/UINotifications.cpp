#include "app/ui/main/UINotifications.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/main/UINotificationNames.h"
#include "platform/foundation/LocalizedText.h"

namespace names = QVNotificationNames;
namespace ui = UINotificationNames;

namespace {

constexpr int32_t kIconWarning = 1;
constexpr int32_t kIconError = 2;
constexpr int32_t kOneButton = 1;
constexpr int32_t kTwoButtons = 2;
constexpr std::string_view kPlaceholder = "%@";

void post(std::string name, platform::Dictionary payload = {}) {
    platform::NotificationCenter::defaultCenter().post(std::move(name), std::move(payload));
}

std::string localized(std::string_view key) {
    return platform::LocalizedText::lookup(key);
}

platform::Dictionary dialogRequest(int32_t icon, const std::string& message, int32_t buttons) {
    return {{names::kKeyType, icon},
            {names::kKeyMessage, message},
            {names::kKeyValue, buttons},
            {names::kKeyTitle1, localized("OK")}};
}

} // namespace

void postNotificationNamed(const std::string& name) {
    post(name);
}

void postShowLoading() {
    post(ui::kShowLoading);
}

void postHideLoading() {
    post(ui::kHideLoading);
}

void postNotificationWithUid(const std::string& uid, const std::string& name) {
    post(name, {{names::kKeyUID, uid}});
}

void postShowLoginDialog(const std::string& uid, int32_t refusedCount) {
    post(ui::kShowLoginDialog, {{names::kKeyUID, uid}, {names::kKeyValue, refusedCount}});
}

void postHideLoginDialog(const std::string& uid) {
    postNotificationWithUid(uid, ui::kHideLoginDialog);
}

void postLoginDialogCancelAction(const std::string& uid) {
    postNotificationWithUid(uid, ui::kLoginDialogCancelAction);
}

void postLoginDialogOkAction(const std::string& uid, const std::string& code) {
    post(ui::kLoginDialogOkAction, {{names::kKeyUID, uid}, {names::kKeyValue, code}});
}

void postReloadFavoriteList() {
    post(ui::kReloadFavoriteList);
}

void postErrorStreamSource(const std::string& uid, uint32_t streamId, int32_t error) {
    post(ui::kErrorStreamSource, {{names::kKeyUID, uid}, {names::kKeyStreamId, streamId}, {names::kKeyError, error}});
}

void postReceiverError(const std::string& uid, int32_t error) {
    post(uid + ui::kReceiverError, {{names::kKeyError, error}});
    post(ui::kReceiverError, {{names::kKeyUID, uid}, {names::kKeyError, error}});
}

void postShortcutNotification(const std::string& name) {
    post(name);
}

void postShortcutCommandQ() {
    postShortcutNotification(names::kShortcutCommandQ);
}

void postShortcutCommandMinus() {
    postShortcutNotification(names::kShortcutCommandMinus);
}

void postShortcutCommandM() {
    postShortcutNotification(names::kShortcutCommandM);
}

void postShortcutCommandH() {
    postShortcutNotification(names::kShortcutCommandH);
}

void postShortcutOptionCommandH() {
    postShortcutNotification(names::kShortcutOptionCommandH);
}

void postShowAudioDriverRequiredDialog() {
    platform::Dictionary request = dialogRequest(kIconWarning, localized("AUDIO_DRIVER_REQUIRED"), kTwoButtons);
    request.set(names::kKeyTitle2, localized("CANCEL"));
    request.set(names::kKeyAction, ui::kActionDownloadAudioDriver);
    post(names::kShowDialog, std::move(request));
}

void postShowOpenDesktopSharingFailedDialog() {
    platform::Dictionary request = dialogRequest(kIconError, localized("OPEN_DESKTOP_SHARING_FAILED"), kOneButton);
    request.set(names::kKeyAction, ui::kActionShowPrivacyScreenCapture);
    post(names::kShowDialog, std::move(request));
}

void postShowKickOutDialog(const std::string& receiverName) {
    std::string message = localized("KICK_OUT");
    if (const size_t at = message.find(kPlaceholder); at != std::string::npos) {
        message.replace(at, kPlaceholder.size(), receiverName);
    }
    post(names::kShowDialog, dialogRequest(kIconWarning, message, kOneButton));
}

void showLocalizedMessage(std::string_view key, FacadeMessage kind) {
    QV* facade = QV::SharedInstance();
    if (facade == nullptr) {
        return;
    }
    const std::string text = localized(key);
    if (kind == FacadeMessage::Warning) {
        facade->showWarning(text);
    } else {
        facade->showError(text);
    }
}

void showModeratorModeWarning() {
    showLocalizedMessage("MODERATOR_MODE_WARNING", FacadeMessage::Warning);
}

void showOpenWindowContentSharingFailedError() {
    showLocalizedMessage("OPEN_WINDOW_CONTENT_SHARING_FAILED", FacadeMessage::Error);
}

void showConnectToDeviceFailedError() {
    showLocalizedMessage("CONNECT_TO_DEVICE_FAILED", FacadeMessage::Error);
}

void showMaximumProjectionReachedWarning() {
    showLocalizedMessage("MAXIMUM_PROJECTION_REACHED", FacadeMessage::Warning);
}

void showAirplayIsStreamingWarning() {
    showLocalizedMessage("AIRPLAY_IS_STREAMING", FacadeMessage::Warning);
}

void showStartStreamFailedWarning() {
    showLocalizedMessage("START_STREAM_FAILED", FacadeMessage::Warning);
}

void showMaximumConnectionReachedWarning() {
    showLocalizedMessage("MAXIMUM_CONNECTION_REACHED", FacadeMessage::Warning);
}

void showAlreadyConnectedWarning() {
    showLocalizedMessage("ALREADY_CONNECTED_ERROR", FacadeMessage::Warning);
}

void showOne2ManyMaximumWarning() {
    showLocalizedMessage("ONE2MANY_MAXIMUM_ERROR", FacadeMessage::Warning);
}

void showDeviceDisconnectedUnexpectedlyError() {
    showLocalizedMessage("DEVICE_DISCONNECTED_UNEXPECTEDLY", FacadeMessage::Error);
}

void showNtdFormatError() {
    showLocalizedMessage("NTD_FORMAT_ERROR", FacadeMessage::Error);
}

void showUpdateAppWarning() {
    showLocalizedMessage("UPDATE_APP", FacadeMessage::Warning);
}

void showUpdateWpsWarning() {
    showLocalizedMessage("UPDATE_WPS", FacadeMessage::Warning);
}

void reAddObserver(const void* observer, platform::NotificationCenter::Handler handler, std::string name,
                   const void* object) {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(observer, name, object);
    center.addObserver(observer, std::move(name), std::move(handler), object);
}
