#pragma once

#include <cstdint>

#include "app/media/AudioCaptureConfig.h"

namespace media {

// A sound capturer.
class AudioCaptureDelegate {
public:
    virtual ~AudioCaptureDelegate() = default;

    // Validates (eErrorCodeInvalid when refused), switches devices as the configuration's source says and prepares
    // capture: 0 or a result code.
    virtual int32_t open(const AudioCaptureConfig& config) = 0;
    // Stops and releases; with restoreDevices the system's sound devices are put back as they were.
    virtual void close(bool restoreDevices) = 0;
    virtual int32_t start() = 0;
    virtual void stop() = 0;
    // Drops sound until resume(): 0, or eErrorCodeFault when not running.
    virtual int32_t pause() = 0;
    virtual int32_t resume() = 0;
    virtual const AudioCaptureConfig& config() const = 0;
};

} // namespace media
