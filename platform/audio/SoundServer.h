#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/SoundDevice.h"

namespace platform::audio {

namespace detail {
class PulseConnection;
}

// A connection to the system's sound server, for reading its devices and changing which of them the system plays
// into and records from. The defaults are system-wide: every program sees a change at once. Calls wait for the
// server's answer; one connection serves one thread at a time.
class SoundServer {
public:
    // The server named by the environment (the user's own otherwise), or null with `error` saying why.
    static std::unique_ptr<SoundServer> connect(std::string& error);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // false once the server has gone away or dropped this connection; every call then fails, and a new connection
    // is needed.
    bool isConnected() const;

    // Every device: playback devices first, then capture-only ones, each in the server's order.
    std::optional<std::vector<SoundDevice>> devices();

    // The device the system plays into, and the one it records from; 0 when the server has none, nullopt when it
    // cannot be asked.
    std::optional<uint32_t> defaultOutput();
    std::optional<uint32_t> defaultInput();

    // Makes the device the system's output. Streams still playing into the former output are moved along, so that
    // what is already sounding follows the switch. false when the device has no output or the server refuses.
    bool setDefaultOutput(uint32_t deviceId);
    // Makes the device's input side the system's input (for a playback device: what is played into it).
    bool setDefaultInput(uint32_t deviceId);

    // Silences or restores a device's output. false when the device has no output or the server refuses.
    bool setOutputMute(uint32_t deviceId, bool mute);

private:
    explicit SoundServer(std::unique_ptr<detail::PulseConnection> connection);
    std::unique_ptr<detail::PulseConnection> mConnection;
};

} // namespace platform::audio
