#include "app/ui/main/FacadeCore.h"

#include "app/core/Nimbra.h"
#include "app/core/QV.h"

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
