#pragma once

#include <string>

namespace platform::audio {

// Adds a playback device to the user's sound server that plays nowhere and whose input side gives what is played
// into it: the loopback device sound capture relies on. `sinkName` becomes the device's persistent identifier; only
// letters, digits, '_', '-' and '.' are taken. A device of that name already there is left alone. Runs the server's own
// command-line tool (pactl) directly, never through a shell, and waits for it. false with `error` when the name is
// refused or the tool fails.
bool loadNullSink(const std::string& sinkName, std::string& error);

} // namespace platform::audio
