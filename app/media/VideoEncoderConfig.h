#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace media {

// Receives every encoded frame: the Annex B bytes (valid only during the call), their count, the coded picture's
// width and height, flags (1 for a key frame, else 0) and the presentation time in host-clock ticks.
using VideoEncoderHandler = std::function<void(const uint8_t* data, int32_t size, int32_t width, int32_t height,
                                               uint32_t flags, uint64_t timestamp)>;

// What an encoder is opened with; a plain record copied by value.
struct VideoEncoderConfig {
    static constexpr uint32_t kPixelFormat420f = 0;
    static constexpr uint32_t kPixelFormatBGRA = 1;
    static constexpr uint32_t kFrameFlagKeyFrame = 1;
    static constexpr const char* kDefaultPreset = "ultrafast";

    // The coded picture's size; at least 1 each. An odd side is coded one pixel smaller (see the handler's size).
    int32_t width = 0;
    int32_t height = 0;
    // The layout of the pictures handed to encode(): kPixelFormat420f or kPixelFormatBGRA.
    uint32_t pixelFormat = 0;
    // Carried: the encoder always codes Constrained Baseline with an automatic level.
    int32_t profileLevel = 0;
    // Read as the frame rate the rate control plans for.
    int32_t keyFrameInterval = 0;
    // Carried, not read.
    int32_t expectedFrameRate = 0;
    // Average bits per second, at least 1; no one second carries more.
    int32_t bitRate = 0;
    // The first size in bytes of the buffer each frame is assembled in, at least 1; it grows for a larger frame.
    int32_t frameBufferSize = 0;
    VideoEncoderHandler handler;
    // Optional: whether a new picture waits for the encoder before it reaches encode() (held up by the caller's own
    // lock), asked as encode()'s own waiting callers are: a still picture's repeat that codes a key frame gives way to
    // such a picture.
    std::function<bool()> pictureWaiting;
    // The encoder's speed preset: "ultrafast" (the least CPU) up to "placebo".
    std::string preset = kDefaultPreset;
};

} // namespace media
