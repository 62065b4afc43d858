#pragma once

// What an H264EncoderSession holds, shared by its .cpp files (H264EncoderSession.cpp: pictures in; the Rate file:
// what goes out, within the cap). Included by nothing else.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/codec/ByteWindow.h"
#include "platform/codec/H264EncoderSession.h"
#include "platform/codec/H264RepeatSplice.h"
#include "platform/codec/LibavOwners.h"
#include "platform/codec/X264Coder.h"

namespace platform::codec {

class PictureConverter;

struct H264EncoderSession::State {
    State();
    ~State();

    // What every encoder of the session is opened with. A key frame is coded by an encoder of its own, opened for
    // it, which then codes the pictures after it: an IDR picture depends on nothing before it, so the encoder can
    // be exchanged there, and one that is new codes its first picture at exactly the quantizer asked.
    x264_param_t parameters{};
    std::unique_ptr<X264Coder> coder;
    // The encoder the next key frame try takes, opened ahead on a thread of its own: opening one builds tables that
    // take a few milliseconds for a 1080p picture (more on a busy machine), which a key frame would otherwise wait
    // for. Encoders done with are closed on a thread of their own too (closing one waits for its threads).
    std::future<std::unique_ptr<X264Coder>> nextCoder;
    std::future<void> closing;
    // A still picture's key frame try that a new picture overtook: it ends on a thread of its own, which then closes
    // its encoder.
    std::future<void> overtaken;
    X264Output coded;
    int32_t width = 0;
    int32_t height = 0;
    double frameRate = 30;
    int maxKeyFrameInterval = H264EncoderSettings::kDefaultMaxKeyFrameInterval;

    // The picture submitted last, which repeat() may submit again, and the one before it, which the next picture
    // is converted into (the encoder keeps a copy of what it is given).
    libav::FramePtr frame;
    libav::FramePtr spare;
    // For each macroblock of the picture being submitted, whether it is the same as in the picture before.
    std::vector<uint8_t> macroblocks;
    std::unique_ptr<PictureConverter> converter;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    std::vector<std::span<const uint8_t>> nalUnits;
    int64_t lastPresentationTime = std::numeric_limits<int64_t>::min();
    // frame holds a whole converted picture that repeat() may submit again.
    bool converted = false;
    bool flushed = false;
    // Writes pictures into the stream that the encoder never coded (copies of the last picture, a key frame again)
    // and numbers the encoder's pictures on after them; none when the encoder's stream is of a kind it cannot
    // write into.
    std::optional<H264RepeatSplice> splice;

    // The cap: no one second of the stream carries more than capBytes.
    ByteWindow sent;
    size_t capBytes = 0;
    // Pictures sent since the last key frame; the first picture is one.
    int picturesSinceKeyFrame = std::numeric_limits<int>::max() / 2;
    // A key frame was asked for and no room was left for one: the next picture is one.
    bool keyFramePending = false;
    // The picture before was not given to the encoder (a copy went in its place): the next one is not compared
    // with it, since the encoder's reference is the picture before that.
    bool pictureSkipped = false;
    // Pictures the current encoder has coded.
    int coderPictures = 0;
    // The last P picture the encoder coded: its quantizer and size, to know how small it can make the next.
    int pictureQuantizer = -1;
    double pictureBytes = 0;
    // The last key frame coded: its quantizer and size, from which the next one's quantizer is estimated.
    int keyFrameQuantizer = -1;
    double keyFrameBytes = 0;
    // How much a key frame shrinks for each step of the quantizer, as two tries last measured it; 0: not yet.
    double keyFrameBytesPerStep = 0;
    // The last IDR picture sent said this idr_pic_id; the next says the other.
    uint32_t idrPictureId = 1;
    std::vector<uint8_t> renamedUnit;
    std::vector<std::vector<uint8_t>> renamedUnits;

    // A still picture. repeatCoded: the encoder has coded the current picture once more since encode(), at a
    // quantizer the rate control lowers for a still picture, which sharpens what a change left coarse; the repeats
    // after it are copies. heldPsnr: the luma PSNR of the picture the decoder then holds.
    bool repeatCoded = false;
    double heldPsnr = std::nan("");
    // The last key frame coded for the still picture, kept while it is the encoder's last picture, with both
    // idr_pic_ids: a key frame repeated is this again, while the encoder's reference stays the decoder's. Settled:
    // it is as sharp as the picture the decoder held before it, or as sharp as the cap allows; until it is, a repeat
    // after it is coded: the key frame again, once a second has the room for it, where it was current.
    std::vector<std::vector<uint8_t>> keptKeyFrame[2];
    // While repeat() runs: whether a new picture waits, asked between a still picture's key frame tries.
    const std::function<bool()>* newerPicture = nullptr;
    std::vector<std::span<const uint8_t>> keyFrameUnits;
    size_t keyFrameSentBytes = 0;
    bool keyFrameCurrent = false;
    bool keyFrameSettled = false;

    // An encoder for a key frame try: the one opened ahead (or one opened now, when none is); the next is opened
    // ahead.
    std::unique_ptr<X264Coder> keyFrameCoder();
    void openNextCoder();
    // Closes encoders done with, away from the pictures.
    void retire(std::vector<std::unique_ptr<X264Coder>> coders);

    // A 4:2:0 picture of the coded size, tagged with the stream's colours; null when out of memory.
    libav::FramePtr makePicture() const;

    // Submits the converted picture (frame); compared: it was compared with the one before, and the encoder is told
    // which macroblocks stayed the same; still: a repeat of the picture before. The number of pictures handed to
    // output, or a negative library error number.
    int submit(int64_t presentationTimeNs, bool keyFrame, bool compared, bool still, const Output& output);
    // Codes a still picture's key frame try (input, reading `picture`, a copy of frame) on a thread of its own,
    // asking newerPicture meanwhile: the try's status, with candidate and out as code() leaves them; or nothing once
    // a new picture waits, which then goes ahead of the try, a key frame of a picture no longer shown (candidate is
    // then gone, dropped when the try ends).
    std::optional<int> codeUnlessOvertaken(std::unique_ptr<X264Coder>& candidate, const x264_picture_t& input,
                                           const std::shared_ptr<AVFrame>& picture, X264Output& out);
    // Codes frame as a key frame of at most `allowance` bytes, by an encoder of its own that then takes over, at
    // the lowest quantizer from targetQuantizer up that fits; false when not even the coarsest fits.
    bool codeKeyFrame(x264_picture_t& input, double allowance, int targetQuantizer, bool still, const Output& output);
    // Hands the encoder's picture (coded) to output through the splice, and counts it against the cap.
    int emit(const Output& output);
    // A copy of the picture before, in place of frame.
    int emitCopy(int64_t presentationTimeNs, const Output& output);
    // The kept key frame of the still picture again.
    int emitKeyFrameAgain(int64_t presentationTimeNs, const Output& output);
    // The bytes left in the one-second window that ends with a picture at presentationTimeNs.
    double room(int64_t presentationTimeNs);
    // Whether the second that ends with a repeat at presentationTimeNs has the room a still picture's key frame may
    // take.
    bool roomToSharpen(int64_t presentationTimeNs);
    // The time a picture goes out with: strictly after the one before.
    int64_t nextTime(int64_t presentationTimeNs);
    // The bytes a picture of these units takes in the stream: each unit behind a 4-byte start code, a key frame led
    // by the parameter sets.
    template <typename Units> size_t streamBytes(const Units& units, bool keyFrame) const {
        size_t bytes = keyFrame ? sps.size() + pps.size() + 8 : 0;
        for (const auto& unit : units) {
            bytes += unit.size() + 4;
        }
        return bytes;
    }
    // The luma PSNR of what the encoder rebuilt against the picture it was given.
    double reconstructedPsnr(const X264Output& output) const;
};

} // namespace platform::codec
