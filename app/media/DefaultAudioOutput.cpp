#include "app/media/DefaultAudioOutput.h"

#include <memory>
#include <string>

#include "platform/audio/SoundServer.h"
#include "source/Utils/FaultLog.h"

namespace media {

uint32_t GetDefaultAudioOutputDevice() {
    std::string error;
    std::unique_ptr<platform::audio::SoundServer> server = platform::audio::SoundServer::connect(error);
    if (!server) {
        PLX::faultLine("Unable to get default audio device\n");
        return 0;
    }
    const std::optional<uint32_t> device = server->defaultOutput();
    if (!device) {
        PLX::faultLine("Unable to get output audio device\n");
        return 0;
    }
    return *device;
}

int32_t SetDefaultAudioOutputMute(bool mute) {
    const uint32_t device = GetDefaultAudioOutputDevice();
    std::string error;
    std::unique_ptr<platform::audio::SoundServer> server =
        device != 0 ? platform::audio::SoundServer::connect(error) : nullptr;
    if (!server) {
        PLX::faultLine("Cannot get current audio device.\n");
        return -1;
    }
    if (!server->setOutputMute(device, mute)) {
        PLX::faultLine("Cannot change mute status of device 0x%0x.\n", device);
        return -1;
    }
    return 0;
}

} // namespace media
