#pragma once

#include <cstdint>

namespace media {

// Linear PCM.
constexpr uint32_t kAudioFormatLinearPcm = 0x6C70636D; // 'lpcm'

// Flags of a linear-PCM description.
constexpr uint32_t kAudioFormatFlagFloat = 0x1;
constexpr uint32_t kAudioFormatFlagBigEndian = 0x2;
constexpr uint32_t kAudioFormatFlagSignedInteger = 0x4;
constexpr uint32_t kAudioFormatFlagPacked = 0x8;
// Each channel in a buffer of its own; the media road only carries interleaved sound.
constexpr uint32_t kAudioFormatFlagNonInterleaved = 0x20;

// The layout of a stream of sound: how a device runs, what a file holds.
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};

} // namespace media
