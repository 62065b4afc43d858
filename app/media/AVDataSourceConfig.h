#pragma once

#include <cstdint>

namespace media {

// What a unit captures: type 0 no picture, 1 a display, any other value a window; index is the display's list
// position or identifier (negative for the main display) or the window number. Negative sizes count as 0 (the
// source's size); fps and bitRate of 0 or less take the defaults.
struct VideoSourceConfig {
    int32_t type = 0;
    int32_t index = 0;
    int32_t outputWidthMax = 0;
    int32_t outputHeightMax = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t fps = 0;
    int32_t bitRate = 0;
};

// The sound a unit captures: type 0 none, 1 loopback or microphone, 2 microphone, 3 loopback only.
struct AudioSourceConfig {
    int32_t type = 0;
    int32_t sampleRate = 0;
    int32_t numOfChannels = 0;
    int32_t bitsPerSample = 0;
};

struct AVDataSourceConfig {
    VideoSourceConfig video;
    AudioSourceConfig audio;
};

} // namespace media
