#include "app/ui/windows/ContentSharingFacadeCore.h"

#include "app/core/Nimbra.h"
#include "app/core/QV.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/ui/main/UINotifications.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"

platform::Array ContentSharingFacadeCore::getDisplayList() {
    return Nimbra::SharedInstance().getDisplayList();
}

platform::Array ContentSharingFacadeCore::getWindowList() {
    return Nimbra::SharedInstance().getWindowList();
}

bool ContentSharingFacadeCore::getAppIsOnScreen() {
    return Nimbra::SharedInstance().getAppIsOnScreen();
}

void ContentSharingFacadeCore::bringWindowToFront(int32_t pid) {
    Nimbra::SharedInstance().bringWindowToFront(pid);
}

int32_t ContentSharingFacadeCore::getState(const std::string& uid) {
    QV* facade = QV::SharedInstance();
    return facade != nullptr ? facade->getState(uid) : 0;
}

bool ContentSharingFacadeCore::isLocked(const std::string& uid) {
    QV* facade = QV::SharedInstance();
    return facade != nullptr && facade->isLocked(uid);
}

void ContentSharingFacadeCore::enableTouchBack(const std::string& uid) {
    if (QV* facade = QV::SharedInstance()) {
        facade->enableTouchBack(uid);
    }
}

void ContentSharingFacadeCore::disableTouchBack(const std::string& uid) {
    if (QV* facade = QV::SharedInstance()) {
        facade->disableTouchBack(uid);
    }
}

void ContentSharingFacadeCore::switchStreamContent(const std::string& uid, int32_t type, int32_t index, int32_t width,
                                                   int32_t height, bool autoStart, std::function<void(int)> done) {
    QV_StreamManagerDelegate* bridge = QV_StreamManagerDelegate::SharedInstance();
    if (bridge == nullptr) {
        platform::dispatch::Queue::main().async([done = std::move(done)] { done(PLX::eErrorCodeNotExist); });
        return;
    }
    bridge->switchStreamContentAsync(uid, type, index, width, height, autoStart, std::move(done));
}

void ContentSharingFacadeCore::logOp(int operation) {
    if (QV* facade = QV::SharedInstance()) {
        facade->logOp(operation);
    }
}

void ContentSharingFacadeCore::logOp(int operation, const std::string& text) {
    if (QV* facade = QV::SharedInstance()) {
        facade->logOp(operation, text);
    }
}

void ContentSharingFacadeCore::log(int level, const std::string& message) {
    if (QV* facade = QV::SharedInstance()) {
        facade->log(level, message);
    }
}

void ContentSharingFacadeCore::logError(const std::string& message) {
    if (QV* facade = QV::SharedInstance()) {
        facade->logError(message);
    }
}

std::optional<platform::Dictionary> ContentSharingFacadeCore::contentSharingEntry(const std::string& uid) {
    QV_DeviceManager* devices = QV_DeviceManager::SharedInstance();
    if (devices == nullptr) {
        return std::nullopt;
    }
    auto lock = devices->lockContentSharingSettings();
    const QV_DeviceManager::ContentSharingSettings& settings = devices->getContentSharingSettings();
    const auto entry = settings.find(uid);
    return entry != settings.end() ? std::optional<platform::Dictionary>(entry->second) : std::nullopt;
}

void ContentSharingFacadeCore::saveContentSharingValue(const std::string& uid, const std::string& key,
                                                       const platform::Value& value) {
    QV_DeviceManager* devices = QV_DeviceManager::SharedInstance();
    if (devices == nullptr) {
        return;
    }
    auto lock = devices->lockContentSharingSettings();
    QV_DeviceManager::ContentSharingSettings& settings = devices->getContentSharingSettings();
    if (const auto entry = settings.find(uid); entry != settings.end()) {
        entry->second.set(key, value);
    }
}

void ContentSharingFacadeCore::showModeratorModeWarning() {
    ::showModeratorModeWarning();
}

void ContentSharingFacadeCore::showOpenWindowContentSharingFailedError() {
    ::showOpenWindowContentSharingFailedError();
}

void ContentSharingFacadeCore::postShowOpenDesktopSharingFailedDialog() {
    ::postShowOpenDesktopSharingFailedDialog();
}
