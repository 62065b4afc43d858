#include "app/ui/main/FacadeCore.h"

#include "app/core/Nimbra.h"
#include "app/core/QV.h"

// The thumbnail sender is not in the core yet; until it is, stopping thumbnails does nothing.

bool FacadeCore::detectAudioDriver() {
    return Nimbra::SharedInstance().detectAudioDriver();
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

void FacadeCore::stopThumbnails(const std::string&) {}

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
