#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/media/AudioCaptureBase.h"
#include "app/media/AudioCaptureDelegate.h"
#include "app/media/AudioPacketAvailableDelegate.h"

namespace platform::audio {
class SoundRecorder;
}

namespace media {

// The system's sound, recorded from the loopback device for projection. One capture serves every data source at
// once: each registers as a listener and receives every block. Opening switches the system's output and input to
// the loopback device (as the configuration's source asks) and records what the input side gives, converted by
// the sound server to the configured rate, channels and sample layout, in blocks of the device's buffer size;
// closing stops at once and, a second later on the main queue, switches the devices back.
//
// Because the capture is shared, a second open while it is open answers 0 and keeps the first configuration, and
// a close only ends the capture when no listener remains registered. Whenever the last listener leaves, the
// capture ends as a close that puts the devices back, whether or not the listener asked for a close: no capture
// is left behind with the system's sound on the loopback device.
class AudioCaptureAU : public AudioCaptureBase, public AudioCaptureDelegate {
public:
    // How long after close() the devices are switched back and the capturer returns to its defaults.
    static constexpr int kDeferredCloseMs = 1000;

    // The one capturer, made on first use; it lives until the process ends.
    static AudioCaptureAU& sharedInstance();

    // Listeners are held weakly: one that goes away drops out by itself. A listener removed here receives nothing
    // once the call has returned (a delivery in progress is waited for). Blocks arrive on the recording's thread,
    // valid only during the call; a listener must not open, start or stop the capture from there. A close from
    // there (a listener's teardown, when its last owner let go during a delivery) runs on the main queue.
    void addDelegate(const std::shared_ptr<AudioPacketAvailableDelegate>& delegate);
    void removeDelegate(const AudioPacketAvailableDelegate* delegate);
    void removeAllDelegate();

    // 0 at once when open (or still closing: that close is then called off). Otherwise: eErrorCodeInvalid for a
    // refused configuration, the device lookup's code, the switch's code when only the system's sound is asked
    // for and the loopback device cannot be switched to (nothing else is recorded in its place), eErrorCodeFault
    // when the recording cannot be set up; every failure closes with device restoration.
    int32_t open(const AudioCaptureConfig& config) override;
    void close(bool restoreDevices) override;
    // For a program about to end, whose main queue will not run the second half of a close: stops the capture now,
    // whatever listeners remain, and puts the devices back before returning when this capturer had switched them.
    void closeNow();
    // The program's end, after the core has stopped: the connection to the sound server closes, its event loop's
    // thread joined. A later use connects again.
    void closeSoundServer();
    // For the program's start, before anything captures: puts back the user's devices that an earlier run left on
    // the loopback device (it ended without switching them back), as its note names them. Nothing while this
    // capturer is open or has switched the devices itself. True when a device was switched back.
    bool recoverDevicesLeftSwitched();
    // 0 when running already; eErrorCodeNotInitialized when not open; eErrorCodeFault when the server refuses.
    int32_t start() override;
    void stop() override;
    int32_t pause() override;
    int32_t resume() override;
    const AudioCaptureConfig& config() const override { return mConf; }

    void resetToDefault() override;

private:
    AudioCaptureAU();
    ~AudioCaptureAU() override;

    int32_t openLocked(const AudioCaptureConfig& config);
    void closeLocked(bool restoreDevices);
    // Closes with device restoration when the capture is open and no listener remains.
    void closeIfUnused();
    // Opens the recording of the input list's device at `index`, stopped.
    int32_t createOutputAu(int32_t index);
    void releaseOutputAu();
    int32_t startOutputAu();
    int32_t stopOutputAu();
    // The second half of close(), unless an open or a later close has called it off since.
    void finishClose(uint64_t generation);
    // Runs on the recording's thread for every block.
    void deliver(const uint8_t* data, uint32_t bytes, uint32_t frames, uint64_t captureTimeNs);
    bool hasOtherListeners();

    // Guards everything but the listeners and the pause flag: open, close, start and stop come from the data
    // sources' threads, the second half of close from the main queue. Never taken on the recording's thread.
    std::mutex mStateMutex;
    std::unique_ptr<platform::audio::SoundRecorder> mOutputAu;
    bool mOutputAuRunning = false;
    std::atomic<bool> mOutputAuPaused{false};
    // A close waiting for its second half; its generation tells a stale one from the current.
    bool mClosing = false;
    bool mClosingRestores = false;
    uint64_t mCloseGeneration = 0;

    std::mutex mDelegateLock;
    std::vector<std::pair<const AudioPacketAvailableDelegate*, std::weak_ptr<AudioPacketAvailableDelegate>>> mDelegates;
    // The listeners of the delivery in progress, kept alive until the lock is released, so that one whose last
    // owner let go meanwhile ends outside it; only the recording's thread touches it.
    std::vector<std::shared_ptr<AudioPacketAvailableDelegate>> mDelivering;
};

} // namespace media
