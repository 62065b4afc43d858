#include "app/media/AudioDeviceNote.h"

#include <unistd.h>

#include "app/media/AudioCaptureBase.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "source/Utils/Json.h"

namespace media {

namespace {

constexpr const char* kInput = "input";
constexpr const char* kOutput = "output";

// A device name worth keeping: one that names a device, and not the loopback device.
std::optional<std::string> usable(const char* uid) {
    if (uid == nullptr || *uid == '\0' || std::string(uid) == AudioCaptureBase::kLoopbackDeviceUid) {
        return std::nullopt;
    }
    return std::string(uid);
}

} // namespace

std::string AudioDeviceNote::path() {
    const std::string folder = platform::Paths::stateDirectory();
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

bool AudioDeviceNote::write(const Devices& devices) {
    const std::string file = path();
    if (file.empty()) {
        return false;
    }
    PLX::Json json;
    for (const auto& [name, uid] : {std::pair{kOutput, &devices.output}, std::pair{kInput, &devices.input}}) {
        if (const std::optional<std::string> kept = usable(*uid ? (*uid)->c_str() : nullptr)) {
            json.setString(name, kept->c_str());
        }
    }
    return platform::Files::writeAtomically(file, std::string(json.toString()) + "\n", 0600);
}

std::optional<AudioDeviceNote::Devices> AudioDeviceNote::read() {
    const std::string file = path();
    const std::optional<std::string> text = file.empty() ? std::nullopt : platform::Files::read(file, kMaxFileSize);
    PLX::Json json;
    if (!text || json.parse(text->c_str()) != 0) {
        return std::nullopt;
    }
    return Devices{usable(json.getString(kInput, nullptr)), usable(json.getString(kOutput, nullptr))};
}

bool AudioDeviceNote::exists() {
    const std::string file = path();
    return !file.empty() && platform::Files::exists(file);
}

void AudioDeviceNote::remove() {
    const std::string file = path();
    if (!file.empty()) {
        ::unlink(file.c_str());
    }
}

} // namespace media
