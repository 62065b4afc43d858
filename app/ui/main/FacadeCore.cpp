#include "app/ui/main/FacadeCore.h"

#include "app/core/Nimbra.h"
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/QV_ThumbnailCapture.h"
#include "app/media/AudioCaptureBase.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/UINotifications.h"
#include "platform/audio/NullSink.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr int kLogFailure = 4;

template <typename Call> void withFacade(Call call) {
    if (QV* facade = QV::SharedInstance()) {
        call(*facade);
    }
}

} // namespace

bool FacadeCore::detectAudioDriver() {
    return Nimbra::SharedInstance().detectAudioDriver();
}

void FacadeCore::audioDriverFound() {
    QVDeviceList::shared().setAudioDriverInstalled(true);
    Nimbra::SharedInstance().useAddedAudioDriver();
}

void FacadeCore::setAudioEnabled(bool enabled) {
    if (enabled) {
        Nimbra::SharedInstance().enableAudio();
    } else {
        Nimbra::SharedInstance().disableAudio();
    }
}

void FacadeCore::logIn(const std::string& uid, const std::string& code) {
    if (QV* facade = QV::SharedInstance()) {
        facade->logIn(uid, code);
    }
}

void FacadeCore::showError(const std::string& message) {
    if (QV* facade = QV::SharedInstance()) {
        facade->showError(message);
    }
}

void FacadeCore::stopThumbnails(const std::string& uid) {
    if (QV_ThumbnailCapture* thumbnails = QV_ThumbnailCapture::SharedInstance()) {
        thumbnails->setIsPaused(true, uid);
        thumbnails->stopCaptureTimer(uid);
    }
}

void FacadeCore::disconnect(const std::string& uid) {
    if (QV* facade = QV::SharedInstance()) {
        facade->disconnect(uid);
    }
}

void FacadeCore::logOp(int operation, const std::string& text) {
    if (QV* facade = QV::SharedInstance()) {
        facade->logOp(operation, text);
    }
}

void FacadeCore::postNotificationSearchToken(const std::string& text) {
    if (QV* facade = QV::SharedInstance()) {
        facade->postNotificationSearchToken(text);
    }
}

void FacadeCore::postNotificationSearchEnter(const std::string& text) {
    if (QV* facade = QV::SharedInstance()) {
        facade->postNotificationSearchEnter(text);
    }
}

void FacadeCore::postNotificationNoRecordPermission() {
    if (QV* facade = QV::SharedInstance()) {
        facade->postNotificationNoRecordPermission();
    }
}

bool FacadeCore::canRecordScreen() {
    return Nimbra::SharedInstance().canRecordScreen();
}

void FacadeCore::connect(const std::string& uid) {
    if (QV* facade = QV::SharedInstance()) {
        facade->connect(uid);
    }
}

void FacadeCore::bookmark(const std::string& uid) {
    if (QV* facade = QV::SharedInstance()) {
        facade->bookmark(uid);
    }
}

void FacadeCore::unbookmark(const std::string& uid) {
    if (QV* facade = QV::SharedInstance()) {
        facade->unbookmark(uid);
    }
}

std::vector<platform::Dictionary> FacadeCore::getDeviceList() {
    QV_DeviceManager* manager = QV_DeviceManager::SharedInstance();
    return manager != nullptr ? manager->getDeviceList() : std::vector<platform::Dictionary>{};
}

std::string FacadeCore::ToStateString(int32_t state) {
    return QV::ToStateString(state);
}

void FacadeCore::logOp(int operation) {
    withFacade([&](QV& facade) { facade.logOp(operation); });
}

void FacadeCore::mute(const std::string& uid) {
    withFacade([&](QV& facade) { facade.mute(uid); });
}

void FacadeCore::unmute(const std::string& uid) {
    withFacade([&](QV& facade) { facade.unmute(uid); });
}

void FacadeCore::fullScreen(const std::string& uid) {
    withFacade([&](QV& facade) { facade.fullScreen(uid); });
}

void FacadeCore::autoLayout(const std::string& uid) {
    withFacade([&](QV& facade) { facade.autoLayout(uid); });
}

void FacadeCore::play(const std::string& uid, int32_t layoutPosition) {
    withFacade([&](QV& facade) { facade.play(uid, layoutPosition); });
}

void FacadeCore::pause(const std::string& uid) {
    withFacade([&](QV& facade) { facade.pause(uid); });
}

void FacadeCore::resume(const std::string& uid, int32_t layoutPosition) {
    withFacade([&](QV& facade) { facade.resume(uid, layoutPosition); });
}

void FacadeCore::stop(const std::string& uid) {
    withFacade([&](QV& facade) { facade.stop(uid); });
}

void FacadeCore::showRemoteViewWindow(const std::string& uid) {
    withFacade([&](QV& facade) { facade.showRemoteViewWindow(uid); });
}

void FacadeCore::postNotificationContentSharing(const std::string& uid, const platform::Value& color) {
    withFacade([&](QV& facade) { facade.postNotificationContentSharing(uid, color); });
}

void FacadeCore::showWarning(const std::string& message) {
    withFacade([&](QV& facade) { facade.showWarning(message); });
}

bool FacadeCore::isAutoUnmute() {
    QV* facade = QV::SharedInstance();
    return facade != nullptr && facade->isAutoUnmute();
}

void FacadeCore::setThumbnailsPaused(bool paused, const std::string& uid) {
    if (QV_ThumbnailCapture* thumbnails = QV_ThumbnailCapture::SharedInstance()) {
        thumbnails->setIsPaused(paused, uid);
    }
}

void FacadeCore::stopCaptureTimer(const std::string& uid) {
    if (QV_ThumbnailCapture* thumbnails = QV_ThumbnailCapture::SharedInstance()) {
        thumbnails->stopCaptureTimer(uid);
    }
}

bool FacadeCore::audioDriverInstalled() {
    return QVDeviceList::shared().audioDriverInstalled();
}

bool FacadeCore::audioDriverDownloadAvailable() {
    return QVDeviceList::shared().audioDriverDownloadAvailable();
}

void FacadeCore::postShowAudioDriverRequiredDialog() {
    ::postShowAudioDriverRequiredDialog();
}

void FacadeCore::setNetworkAvailable(bool available) {
    withFacade([&](QV& facade) { facade.setNetworkAvailable(available); });
}

std::string FacadeCore::getDeviceNameByUID(const std::string& uid) {
    QV_DeviceManager* manager = QV_DeviceManager::SharedInstance();
    return manager != nullptr ? manager->getDeviceNameByUID(uid) : std::string();
}

std::optional<platform::Dictionary> FacadeCore::getConnectedDeviceByUID(const std::string& uid) {
    QV_DeviceManager* manager = QV_DeviceManager::SharedInstance();
    return manager != nullptr ? manager->getConnectedDeviceByUID(uid) : std::nullopt;
}

void FacadeCore::log(int level, const std::string& message) {
    withFacade([&](QV& facade) { facade.log(level, message); });
}

void FacadeCore::logError(const std::string& text) {
    withFacade([&](QV& facade) { facade.logError(text); });
}

void FacadeCore::logWarning(const std::string& text) {
    withFacade([&](QV& facade) { facade.logWarning(text); });
}

void FacadeCore::setManualDeviceOffline(const std::string& uid) {
    withFacade([&](QV& facade) { facade.setManualDeviceOffline(uid); });
}

bool FacadeCore::isLocked(const std::string& uid) {
    QV* facade = QV::SharedInstance();
    return facade != nullptr && facade->isLocked(uid);
}

void FacadeCore::postNotificationHideDialog() {
    withFacade([](QV& facade) { facade.postNotificationHideDialog(); });
}

std::optional<platform::Dictionary> FacadeCore::getNonConnectedDeviceByUID(const std::string& uid) {
    QV_DeviceManager* manager = QV_DeviceManager::SharedInstance();
    return manager != nullptr ? manager->getNonConnectedDeviceByUID(uid) : std::nullopt;
}

bool FacadeCore::getSettingsAutoProjection() {
    return ::getSettingsAutoProjection();
}

void FacadeCore::postNotificationRemoteViewOpenStream(const std::string& uid) {
    platform::NotificationCenter::defaultCenter().post(QVNotificationNames::kRemoteViewOpenStream,
                                                       platform::Dictionary{{QVNotificationNames::kKeyUID, uid}});
}

void FacadeCore::disconnectAll() {
    withFacade([](QV& facade) { facade.disconnectAll(); });
}

void FacadeCore::saveWindowPosition(platform::Point origin) {
    withFacade([&](QV& facade) {
        if (!facade.saveWindowPosition(origin)) {
            facade.logError("WINDOW POSITION NOT SAVED.");
        }
    });
}

void FacadeCore::installAudioDriver() {
    std::string error;
    if (!platform::audio::loadNullSink(media::AudioCaptureBase::kLoopbackDeviceUid, error)) {
        log(kLogFailure, "AUDIO DRIVER NOT ADDED: " + error);
    }
    if (Nimbra::SharedInstance().detectAudioDriver()) {
        audioDriverFound();
    }
}
