#pragma once

// Internal to platform/audio: between our sound formats and libpulse's sample layouts.

#include <pulse/sample.h>

#include <optional>

#include "platform/audio/SoundFormat.h"

namespace platform::audio::detail {

inline SoundFormat soundFormatOf(const pa_sample_spec& spec) {
    SoundFormat format;
    format.sampleRate = spec.rate;
    format.channels = spec.channels;
    format.bitsPerSample = static_cast<uint32_t>(pa_sample_size(&spec) * 8);
    format.isFloat = spec.format == PA_SAMPLE_FLOAT32LE || spec.format == PA_SAMPLE_FLOAT32BE;
    format.isSigned = spec.format != PA_SAMPLE_U8;
    format.isBigEndian = pa_sample_format_is_be(spec.format) == 1;
    return format;
}

// The server's description of the format; nullopt for layouts it does not have (16-bit float,
// unsigned 16 or 32 bits) or a rate or channel count it refuses.
inline std::optional<pa_sample_spec> sampleSpecOf(const SoundFormat& format) {
    pa_sample_spec spec{};
    spec.rate = format.sampleRate;
    spec.channels = static_cast<uint8_t>(format.channels);
    const bool be = format.isBigEndian;
    if (format.isFloat) {
        if (format.bitsPerSample != 32) {
            return std::nullopt;
        }
        spec.format = be ? PA_SAMPLE_FLOAT32BE : PA_SAMPLE_FLOAT32LE;
    } else if (format.bitsPerSample == 8 && !format.isSigned) {
        spec.format = PA_SAMPLE_U8;
    } else if (format.bitsPerSample == 16 && format.isSigned) {
        spec.format = be ? PA_SAMPLE_S16BE : PA_SAMPLE_S16LE;
    } else if (format.bitsPerSample == 24 && format.isSigned) {
        spec.format = be ? PA_SAMPLE_S24BE : PA_SAMPLE_S24LE;
    } else if (format.bitsPerSample == 32 && format.isSigned) {
        spec.format = be ? PA_SAMPLE_S32BE : PA_SAMPLE_S32LE;
    } else {
        return std::nullopt;
    }
    if (format.channels == 0 || format.channels > PA_CHANNELS_MAX || pa_sample_spec_valid(&spec) == 0) {
        return std::nullopt;
    }
    return spec;
}

} // namespace platform::audio::detail
