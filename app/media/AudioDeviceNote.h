#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace media {

// What a sound capture writes down before it switches the system's sound devices to the loopback device: which
// devices were the user's own. A program that ends without switching them back (killed, crashed, the power lost)
// finds the note at its next start and puts the user's devices back from it; a capture that has switched them back
// removes it. One small JSON file in the user's state folder ({"output": "...", "input": "..."}, mode 0600),
// replaced in one step (written beside it, flushed to the disk, renamed over it), so that a crash leaves the old
// note or the new, never half of one. The loopback device is never written down as the user's.
class AudioDeviceNote {
public:
    static constexpr const char* kFileName = "audio-devices.json";
    static constexpr size_t kMaxFileSize = 4096;

    struct Devices {
        std::optional<std::string> input;
        std::optional<std::string> output;
    };

    // The note's path; empty when the user has no state folder.
    static std::string path();
    // Replaces the note; false (and the old note, if any, left as it was) when it cannot be written.
    static bool write(const Devices& devices);
    // The devices the note names, or nothing when there is no note or it is not one (a directory, a file too large,
    // text that is not a JSON object).
    static std::optional<Devices> read();
    // Whether a file lies where the note goes, whatever it holds.
    static bool exists();
    static void remove();
};

} // namespace media
