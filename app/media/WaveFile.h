#pragma once

// A writer of interleaved linear PCM into WAVE files.

#include <cstdint>
#include <string>

#include "app/media/AudioBufferList.h"

namespace media {

// An open WAVE file; made by WaveFileOpen, ended and freed by WaveFileClose.
struct WaveFile;

// Creates (or replaces) the WAVE file at `fileUrl`, a "file://" URL (percent-escapes allowed) or a path, for
// frames of `channels` × `bitsPerSample` bits in the layout the linear-PCM `formatFlags` give. 0 and the file in
// *file; eErrorCodeInvalid (no file made) for non-interleaved flags, an empty URL, a zero rate, channel count or
// depth, or no place for the handle; eErrorCodeFault, after the fault line "[E] FAILED TO OPEN AUDIO FILE. (%d)",
// when the layout has no WAVE form (big-endian, signed 8-bit, unsigned wider samples, an odd depth) or the file
// cannot be made; then no file is left behind.
int32_t WaveFileOpen(const std::string& fileUrl, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                     uint32_t formatFlags, WaveFile** file);

// Appends `frameCount` frames from the first buffer of `buffers`. eErrorCodeInvalid for no file, a count below 1,
// no buffers, or a buffer holding fewer bytes than the frames need; eErrorCodeFault, after the fault line
// "[E] DATA WRITING TO THE AUDIO FILE FAILED. (%d)", when writing fails or the file would outgrow the 4 GiB a WAVE
// file can describe; else 0.
int32_t WaveFileWrite(WaveFile* file, uint32_t frameCount, const AudioBufferList* buffers);

// Completes the file's header with the sizes written, closes and frees it: 0; 0 for no file; eErrorCodeFault,
// after the fault line "[E] FAILED TO CLOSE THE AUDIO FILE. (%d)", when the file cannot be completed.
int32_t WaveFileClose(WaveFile* file);

} // namespace media
