#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/SoundFormat.h"

namespace platform::audio {

// Frames per block that a device hands its clients: the size every recording is cut into.
inline constexpr uint32_t kDeviceBlockFrames = 512;

// One direction of a device: what it plays (output) or what can be recorded from it (input).
struct SoundDeviceSide {
    bool present = false;
    SoundFormat format;
    uint32_t blockFrames = 0;
};

// One sound device. A playback device is also an input: recording from it gives what is played into it, as the
// loopback device needs. A capture-only device (a microphone) has only an input.
struct SoundDevice {
    uint32_t id = 0;  // ours, never 0, kept for the life of the process however the server renumbers its devices
    std::string uid;  // the server's name for the device, persistent across restarts
    std::string name; // the description shown to users; may be empty
    SoundDeviceSide output;
    SoundDeviceSide input;
};

} // namespace platform::audio
