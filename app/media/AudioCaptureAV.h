#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/media/AudioCaptureBase.h"
#include "app/media/AudioCaptureDelegate.h"

namespace platform::audio {
class SoundRecorder;
}

namespace media {

// A sound capturer of its own (not shared), delivering through the configuration's handler: it records the device
// the configuration's source names, the loopback device or the built-in microphone, after switching the system's
// defaults as AudioCaptureBase does, and switches them back when it closes. Blocks arrive on the recording's thread
// in the configured layout, the device's buffer size at a time.
class AudioCaptureAV : public AudioCaptureBase, public AudioCaptureDelegate {
public:
    AudioCaptureAV();
    ~AudioCaptureAV() override;

    // eErrorCodeBusy when open; eErrorCodeInvalid for a refused configuration; the device refresh's or switch's
    // code; eErrorCodeAccess without microphone access; eErrorCodeNotExist when the source's device is missing;
    // eErrorCodeFault when the recording cannot be set up. Every failure closes with device restoration.
    int32_t open(const AudioCaptureConfig& config) override;
    // Stops, releases the recording and switches the devices back, whatever the flag says.
    void close(bool restoreDevices) override;
    // eErrorCodeNotInitialized when not open, eErrorCodeBusy when running.
    int32_t start() override;
    void stop() override;
    int32_t pause() override;
    int32_t resume() override;
    const AudioCaptureConfig& config() const override { return mConf; }

    void resetToDefault() override;

    // The first input device answering to the identifier in the list read last; none when absent.
    std::optional<AudioDevice> getAudioCaptureDevice(const std::string& uid);
    std::optional<AudioDevice> getBuiltInMicrophoneDevice();
    std::optional<AudioDevice> getSoundflowerDevice();
    // The device the configuration's source asks for: the microphone (1), the loopback device (2), or the loopback
    // device falling back to the microphone (any other).
    std::optional<AudioDevice> getDefaultAudioDevice();
    // Whether the user lets this program record from the microphone. Linux keeps no such permission: granted.
    bool requestAuthorization();

private:
    void closeLocked();
    void stopLocked();
    void deliver(const uint8_t* data, uint32_t bytes, uint32_t frames, uint64_t captureTimeNs);

    std::mutex mStateMutex;
    std::optional<AudioDevice> mAudioDevice;
    std::unique_ptr<platform::audio::SoundRecorder> mCaptureSession;
    bool mAuthGranted = false;
    bool mRunning = false;
    std::atomic<bool> mPaused{false};
};

} // namespace media
