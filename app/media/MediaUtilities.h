#pragma once

// Free functions of the media pipeline: the aspect-fit rectangle, the privacy-settings openers and the
// screen-recording test, picture creation, and JSON conversion of typed values. The WAVE file writer is in
// WaveFile.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codec/PixelBuffer.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

namespace media {

// The largest rectangle with the aspect ratio of `aspect` that fits inside `bounding`, centred in it. Both sides
// of `aspect` must be above 0.
platform::Rect AspectFitRect(platform::Size aspect, platform::Rect bounding);

// Linux keeps no privacy settings for the microphone, the screen or the camera: access needs no grant, so these
// only log that there is nothing to open.
void OpenPrivacyMicrophoneSettings();
void OpenPrivacyScreenCaptureSettings();
void OpenPrivacyCameraSettings();

// Whether the X server lets this program read the screen (see platform::ScreenRecordingProbe).
bool HasScreenRecordingPermission();

// A 'BGRA' picture filled from `bytes`: rows of width × 4 bytes one after the other, as far as `count` reaches;
// the rest stays black. Null, after the fault line "[E] PIXEL BUFFER ERROR! (%d)", for a refused size.
std::shared_ptr<platform::codec::PixelBuffer> CreatePixelBufferBGRA(int32_t width, int32_t height, const uint8_t* bytes,
                                                                    size_t count);
// The same for a '420f' picture: the first bytes fill the luma plane (rows of width bytes), the second the plane
// of interleaved chroma pairs (rows of width rounded up to even bytes).
std::shared_ptr<platform::codec::PixelBuffer> CreatePixelBuffer420f(int32_t width, int32_t height,
                                                                    const uint8_t* lumaBytes, size_t lumaCount,
                                                                    const uint8_t* chromaBytes, size_t chromaCount);

// A value as indented JSON. None unless the top is an array or a dictionary and everything inside is a value JSON
// can carry: no byte blocks, no infinite or undefined numbers, nesting no deeper than kMaxJsonDepth.
std::optional<std::string> JsonObjectToString(const platform::Value& object);
// UTF-8 JSON text whose top is an array or an object, as a value: integers as signed (unsigned when too large for
// signed), other numbers as the nearest double. None for text that is not such JSON, holds a number beyond the
// range of a double, or nests deeper than kMaxJsonDepth.
std::optional<platform::Value> JsonStringToObject(std::string_view text);

constexpr int kMaxJsonDepth = 64;

} // namespace media
