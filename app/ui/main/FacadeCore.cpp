#include "app/ui/main/FacadeCore.h"

#include "app/core/Nimbra.h"
#include "app/core/QV.h"

// The loopback driver's detection, the facade's connection commands, dialogs and search notices, and the
// thumbnail sender are not in the core yet; until they are, the calls that need them do nothing (and no driver is
// reported).

bool FacadeCore::detectAudioDriver() {
    return false;
}

void FacadeCore::setAudioEnabled(bool enabled) {
    if (enabled) {
        Nimbra::SharedInstance().enableAudio();
    } else {
        Nimbra::SharedInstance().disableAudio();
    }
}

void FacadeCore::logIn(const std::string&, const std::string&) {}

void FacadeCore::showError(const std::string&) {}

void FacadeCore::stopThumbnails(const std::string&) {}

void FacadeCore::disconnect(const std::string&) {}

void FacadeCore::logOp(int operation, const std::string& text) {
    if (QV* facade = QV::SharedInstance()) {
        facade->logOp(operation, text);
    }
}

void FacadeCore::postNotificationSearchToken(const std::string&) {}

void FacadeCore::postNotificationSearchEnter(const std::string&) {}

void FacadeCore::postNotificationNoRecordPermission() {}

bool FacadeCore::canRecordScreen() {
    // Any client of the X server may read the screen: there is no permission to ask for.
    return true;
}
