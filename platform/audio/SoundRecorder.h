#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/SoundFormat.h"

namespace platform::audio {

namespace detail {
class RecorderStream;
}

// Records the input side of one device (for a playback device, what is played into it), converted by the server to
// the asked format, and hands it on in blocks of exactly `blockFrames` frames.
class SoundRecorder {
public:
    // One block: `bytes` = blockFrames × the format's frame size, valid only during the call. `captureTimeNs` is the
    // steady clock's reading (std::chrono::steady_clock) for the block's first frame. Called on the recorder's own
    // thread, which must not be made to wait on this recorder (stop or destruction from inside the handler).
    using Handler = std::function<void(const uint8_t* data, uint32_t bytes, uint32_t frames, uint64_t captureTimeNs)>;

    // Connects and prepares the recording, stopped. Null with `error` saying why: no server, no such device, a
    // device without input, or a format the server cannot deliver.
    static std::unique_ptr<SoundRecorder> open(uint32_t deviceId, const SoundFormat& format, uint32_t blockFrames,
                                               Handler handler, std::string& error);
    // Stops and disconnects; no block is delivered once it has returned.
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    // Starts delivery; false when the server refuses or the connection is gone.
    bool start();
    // Stops delivery and drops any part-filled block; no block is delivered once it has returned.
    void stop();
    bool isRunning() const;

private:
    explicit SoundRecorder(std::unique_ptr<detail::RecorderStream> stream);
    std::unique_ptr<detail::RecorderStream> mStream;
};

} // namespace platform::audio
