#pragma once

// One libx264 encoder as the H.264 encoder session drives it. Included only by the session's own .cpp files: no
// caller of platform/codec sees x264's types.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <x264.h>

namespace platform::codec {

// What one call of the encoder gave: its coded slices without start codes (valid until the encoder's next call),
// and what it says of the picture.
struct X264Output {
    std::vector<std::span<uint8_t>> slices;
    bool keyFrame = false;
    int64_t presentationTimeNs = 0;
    // The quantizer the picture was started at.
    int quantizer = 0;
    // The luma plane the decoder will show, as the encoder rebuilt it.
    const uint8_t* reconstructedLuma = nullptr;
    int reconstructedStride = 0;
};

class X264Coder {
public:
    // An encoder with these parameters, its buffer (the most one picture may take) set to bufferKilobits. Opened for
    // a key frame of a quantizer the caller chooses, its first picture is coded at exactly that quantizer whatever
    // the rate control would say; the buffer follows from the second picture on. Null when x264 refuses.
    static std::unique_ptr<X264Coder> open(const x264_param_t& parameters, int bufferKilobits, bool forcedFirst);
    ~X264Coder();
    X264Coder(const X264Coder&) = delete;
    X264Coder& operator=(const X264Coder&) = delete;

    // The parameter sets, without start codes.
    std::span<const uint8_t> sequenceParameterSet() const { return mSps; }
    std::span<const uint8_t> pictureParameterSet() const { return mPps; }
    // The level the encoder settled on, for the encoders opened after it to say the same.
    int level() const;

    // Sets the most the next picture may take and the peak rate, in kilobits; the rate control plans the picture
    // within them.
    void setBuffer(int bufferKilobits, int maxRateKilobits);
    // Codes one picture (null: none, to take out what the encoder holds); 1 with output filled, 0 when nothing came
    // out, a negative number on failure.
    int code(x264_picture_t* input, X264Output& output);
    int delayedFrames() const;

private:
    X264Coder() = default;

    struct Closer {
        void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
    };
    std::unique_ptr<x264_t, Closer> mEncoder;
    x264_param_t mParameters{};
    int mBufferKilobits = 0;
    int mMaxRateKilobits = 0;
    std::vector<uint8_t> mSps;
    std::vector<uint8_t> mPps;
};

} // namespace platform::codec
