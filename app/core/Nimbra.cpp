#include "app/core/Nimbra.h"

#include "app/core/QV.h"
#include "app/media/SourceProvider.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/graphics/ScreenRecordingProbe.h"

#include <cstdint>

Nimbra& Nimbra::SharedInstance() {
    static Nimbra helper;
    return helper;
}

Nimbra::Nimbra() : mDebugMode(InitDebugMode()) {}

bool Nimbra::detectAudioDriver() {
    mAudioDriverInstalled = media::SourceProvider::SharedInstance().detectAudioDriver();
    return mAudioDriverInstalled;
}

void Nimbra::useAddedAudioDriver() {
    mAudioDriverInstalled = true;
    enableAudio();
    if (QV* facade = QV::SharedInstance()) {
        facade->setAudioDriverInstalled(true);
    }
    media::SourceProvider::SharedInstance().openMissingSound();
}

platform::Array Nimbra::getDisplayList() {
    return media::SourceProvider::SharedInstance().getDisplayList();
}

platform::Array Nimbra::getWindowList() {
    media::SourceProvider& provider = media::SourceProvider::SharedInstance();
    provider.setAppIsOnScreen(false);
    return provider.getWindowList();
}

bool Nimbra::getAppIsOnScreen() {
    return media::SourceProvider::SharedInstance().getAppIsOnScreen();
}

void Nimbra::bringWindowToFront(int32_t pid) {
    media::SourceProvider::SharedInstance().bringWindowToFront(pid);
}

bool Nimbra::canRecordScreen() const {
    return platform::ScreenRecordingProbe::canCaptureScreen();
}

std::map<std::string, std::string> Nimbra::parseTxt(std::string_view text) const {
    std::map<std::string, std::string> pairs;
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = static_cast<uint8_t>(text[at]);
        if (length == 0 || length > text.size() - at - 1) {
            break;
        }
        const std::string_view record = text.substr(at + 1, length);
        at += 1 + length;
        const size_t equals = record.find('=');
        if (!platform::TextEncoding::isValidUtf8(record) || equals == std::string_view::npos ||
            record.find('=', equals + 1) != std::string_view::npos) {
            continue;
        }
        pairs[std::string(record.substr(0, equals))] = std::string(record.substr(equals + 1));
    }
    return pairs;
}

bool Nimbra::InitDebugMode() {
    const std::string documents = platform::Paths::documentsDirectory();
    return !documents.empty() && platform::Files::exists(documents + "/" + QV::kDebugMarker);
}

void Nimbra::ChangePosition() {
    QV::ChangePosition();
}
