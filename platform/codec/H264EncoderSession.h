#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/codec/PixelBuffer.h"

namespace platform::codec {

// What an H.264 compression session for screen streaming is opened with.
struct H264EncoderSettings {
    static constexpr int32_t kDefaultMaxKeyFrameInterval = 300;
    static constexpr const char* kDefaultPreset = "ultrafast";
    // The lowest quantizer the rate control may choose.
    static constexpr int kMinimumQuantizer = 10;

    // The coded picture's size; an odd side is rounded down to even (4:2:0 needs even sides), a side of 1 becomes 2.
    int32_t width = 0;
    int32_t height = 0;
    // Pictures per second the rate control plans for.
    int32_t frameRate = 30;
    // The most any one second of the stream may carry, in bits, key frames included. The rate control aims a
    // little below it, so that a key frame finds room.
    int32_t bitRate = 0;
    int32_t maxKeyFrameInterval = kDefaultMaxKeyFrameInterval;
    // The encoder's speed preset ("ultrafast" ... "placebo").
    std::string preset = kDefaultPreset;
};

// One coded picture as the session hands it out, valid only during the call: its NAL units in stream order, each
// without start code or length, and without the parameter sets (see sequenceParameterSet()).
struct H264EncodedPicture {
    std::span<const std::span<const uint8_t>> nalUnits;
    // An IDR picture: decoding can start here.
    bool keyFrame = false;
    // As handed to encode(), after the session made the times strictly increasing.
    int64_t presentationTimeNs = 0;
};

// An H.264 encoder tuned for low-delay screen streaming: Constrained Baseline (CAVLC, no B-pictures), every
// picture coded as soon as it is submitted, an IDR picture at least every maxKeyFrameInterval pictures and on
// request, and no one second of the stream (by presentation time) over bitRate / 8 bytes: a picture the second has
// no room left for goes out as a copy of the one before, and a key frame asked for then comes with the next picture
// that has room. Consecutive IDR pictures differ in idr_pic_id. The stream says BT.601 limited range in its VUI
// (with BT.709 primaries, the screen's sRGB), which is what the conversion makes. Pictures of any size in the
// 'BGRA', ARGB or '420f' layouts are converted (and scaled when their size differs) into the encoder's own picture.
// Each picture is compared with the one before, macroblock by macroblock, and the encoder skips the ones that stayed
// the same without examining them: on a screen, most of them. Not for use by two threads at once.
class H264EncoderSession {
public:
    using Output = std::function<void(const H264EncodedPicture&)>;

    // A session, or null when the encoder refuses the settings; *error then holds the library's error number.
    static std::unique_ptr<H264EncoderSession> create(const H264EncoderSettings& settings, int* error = nullptr);
    ~H264EncoderSession();
    H264EncoderSession(const H264EncoderSession&) = delete;
    H264EncoderSession& operator=(const H264EncoderSession&) = delete;

    // The size actually coded.
    int32_t width() const;
    int32_t height() const;
    // The stream's parameter sets, without start codes; a key frame is preceded by both.
    std::span<const uint8_t> sequenceParameterSet() const;
    std::span<const uint8_t> pictureParameterSet() const;

    // Submits one picture; what the encoder codes reaches output before this returns (one coded picture per
    // submitted picture). A time not above the previous one is moved just past it. The number of coded pictures
    // handed to output, or a negative library error number.
    int encode(const PixelBuffer& picture, int64_t presentationTimeNs, bool keyFrame, const Output& output);
    // Submits the picture of the last successful encode() again. The first repeat is coded (sharpening a picture
    // the rate control left coarse); the ones after it cost next to nothing: a copy of the last picture (see
    // H264RepeatSplice). A key frame of the still picture is coded once as sharp as the picture the decoder holds,
    // as far as the cap allows, and then sent again for each key frame asked for; one the last second left too
    // little room for is coded again once a second has that room. Such a key frame takes a few tries at finer
    // quantizers: newerPicture, when given, is asked while they are coded, and once it says a new picture waits to
    // be encoded the finest key frame that fitted goes out, or a copy of the picture when none has yet, so that the
    // new picture is not held up by a key frame of the one it replaces. As encode(); AVERROR(EAGAIN) when there is
    // no such picture.
    int repeat(int64_t presentationTimeNs, bool keyFrame, const Output& output,
               const std::function<bool()>& newerPicture = {});
    // Hands out whatever the encoder still holds; the session takes no pictures afterwards. The number of coded
    // pictures, or a negative library error number.
    int flush(const Output& output);

private:
    struct State;
    explicit H264EncoderSession(std::unique_ptr<State> state);
    int repeatStill(int64_t presentationTimeNs, bool keyFrame, const Output& output);

    std::unique_ptr<State> mState;
};

} // namespace platform::codec
