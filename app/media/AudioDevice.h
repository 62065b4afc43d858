#pragma once

#include <cstdint>
#include <string>

#include "app/media/AudioBufferList.h"
#include "app/media/AudioStreamBasicDescription.h"

namespace media {

// One sound device seen in one direction (input or output).
struct AudioDevice {
    uint32_t deviceId = 0;
    // The device's persistent identifier ("BlackHole2ch_UID" for the loopback device).
    std::string deviceUid;
    // Empty when the device has none. From the sound server: data, never a format.
    std::string deviceName;
    // The device's stream format in that direction.
    AudioStreamBasicDescription streamDesc;
    // In frames.
    uint32_t safetyOffset = 0;
    // The device's I/O buffer size in frames.
    uint32_t bufferFrameSize = 0;
    // The device's stream configuration in that direction: one buffer description.
    AudioBufferList bufferList;
    // The sum of the channel counts of the device's buffers.
    uint32_t channelTotal = 0;
};

} // namespace media
