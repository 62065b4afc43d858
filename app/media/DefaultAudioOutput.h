#pragma once

#include <cstdint>

namespace media {

// The identifier of the system's default output device; 0 when there is none or it cannot be read (a fault line
// says which).
uint32_t GetDefaultAudioOutputDevice();

// Mutes (true) or unmutes the system's default output device: 0; -1 after a fault line when there is no default
// output or it refuses the change.
int32_t SetDefaultAudioOutputMute(bool mute);

} // namespace media
