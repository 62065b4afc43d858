// What the H.264 encoder session sends, and when: every picture within the cap of bytes a second, key frames coded
// by an encoder of their own at a quantizer that fits, a still picture's key frame kept and sent again, copies where
// nothing may be coded.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/codec/H264EncoderSession.h"
#include "platform/codec/H264EncoderSessionState.h"

#include <libyuv/compare.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace platform::codec {

namespace {

constexpr int kMaximumQuantizer = 51;
// A P picture is planned within this share of what the second has left, against the rate control's misjudging.
constexpr double kPictureShareOfRoom = 0.9;
// Moving pictures go on at a rate that fills this share of the cap, so that a key frame asked for finds room.
constexpr double kSteadyShareOfCap = 0.9;
// The encoder's buffer holds this many of a picture's shares: a picture that changes much may take a few.
constexpr double kBurstShares = 6;
// A still picture is repeated twice a second.
constexpr double kStillPicturesPerSecond = 2;
// The smallest the encoder can make a picture is judged from its last one: the size at its quantizer, halved
// for each six steps left up to the coarsest, with this much to spare. A picture for which not even that is left
// is sent as a copy of the one before.
constexpr double kSmallestPictureMargin = 1.5;
constexpr double kSmallestPictureDecay = 0.7;
// The first P pictures of an encoder opened for a key frame are planned within this share of what the second has
// left: it has not yet learnt how big the pictures it codes come out.
constexpr int kWarmUpPictures = 3;
constexpr double kWarmUpShareOfRoom = 0.25;
// By the time a key frame falls due, the P pictures before it leave this share of the cap free for it.
constexpr double kKeyFrameReserve = 0.4;
// A still picture's key frame takes at most this share of the cap, so that the second after it still has room
// when the picture starts to move. A textured 1080p screen at 10 Mbit/s needs about this much to be coded at 50 dB;
// the size a quantizer gives is known only to a few per cent, since the slice threads' row checks differ from one
// run to the next.
constexpr double kStillKeyFrameShare = 0.8;
// A still picture's key frame is settled when it is no more than this much below the picture the decoder held.
constexpr double kSettledPsnrDb = 0.5;
// Where nothing is known yet, the first key frame is tried at this quantizer.
constexpr int kFirstKeyFrameQuantizer = 24;
// The size a key frame shrinks by for each step of the quantizer, until two tries have measured it.
constexpr double kBytesPerQuantizerStep = 1.08;
constexpr int kKeyFrameTries = 4;
// A moving picture's key frame is aimed at this share of the room it may take: the size a quantizer gives is known
// only roughly, and a try that does not fit costs as much as the key frame itself while the next picture waits.
constexpr double kMovingKeyFrameAim = 0.85;
// How often a still picture's key frame try, coded on a thread of its own, asks whether a new picture waits.
constexpr auto kOvertakeCheck = std::chrono::microseconds(500);

int toKilobits(double bytes) {
    return std::max(static_cast<int>(bytes * 8 / 1000), 1);
}

} // namespace

double H264EncoderSession::State::room(int64_t presentationTimeNs) {
    const size_t used = sent.within(presentationTimeNs);
    return used < capBytes ? static_cast<double>(capBytes - used) : 0.0;
}

bool H264EncoderSession::State::roomToSharpen(int64_t presentationTimeNs) {
    return room(std::max(presentationTimeNs, lastPresentationTime + 1)) >=
           kStillKeyFrameShare * static_cast<double>(capBytes);
}

int64_t H264EncoderSession::State::nextTime(int64_t presentationTimeNs) {
    if (presentationTimeNs <= lastPresentationTime) {
        presentationTimeNs = lastPresentationTime + 1;
    }
    lastPresentationTime = presentationTimeNs;
    return presentationTimeNs;
}

double H264EncoderSession::State::reconstructedPsnr(const X264Output& output) const {
    if (output.reconstructedLuma == nullptr) {
        return std::nan("");
    }
    const uint64_t error = libyuv::ComputeSumSquareErrorPlane(output.reconstructedLuma, output.reconstructedStride,
                                                              frame->data[0], frame->linesize[0], width, height);
    return libyuv::SumSquareErrorToPsnr(error, static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
}

int H264EncoderSession::State::submit(int64_t presentationTimeNs, bool keyFrame, bool compared, bool still,
                                      const Output& output) {
    const int64_t time = nextTime(presentationTimeNs);
    keyFrame = keyFrame || keyFramePending || picturesSinceKeyFrame + 1 >= maxKeyFrameInterval;
    x264_picture_t input;
    x264_picture_init(&input);
    input.img.i_csp = X264_CSP_I420;
    input.img.i_plane = 3;
    for (int plane = 0; plane < 3; ++plane) {
        input.img.plane[plane] = frame->data[plane];
        input.img.i_stride[plane] = frame->linesize[plane];
    }
    input.i_pts = time;

    if (keyFrame) {
        // As sharp as what the second has left allows (a key frame due was left room for).
        double allowance = room(time);
        if (still) {
            allowance = std::min(allowance, kStillKeyFrameShare * static_cast<double>(capBytes));
        }
        if (codeKeyFrame(input, allowance, H264EncoderSettings::kMinimumQuantizer, still, output)) {
            keyFramePending = false;
            return 1;
        }
        // No room for even the coarsest key frame: a copy now, the key frame with a later picture. (A still picture's
        // key frame that a new picture overtook is a copy too: the new picture follows at once.)
        keyFramePending = !still;
        if (!still) {
            pictureSkipped = true;
        }
        return emitCopy(time, output);
    }

    const double most = room(time) * kPictureShareOfRoom;
    const double smallest =
        pictureQuantizer < 0
            ? 0.0
            : pictureBytes * kSmallestPictureMargin *
                  std::pow(2.0, (std::min(pictureQuantizer, kMaximumQuantizer) - kMaximumQuantizer) / 6.0);
    if (splice && most < smallest) {
        if (!still) {
            pictureSkipped = true;
        }
        // The judgement is of the last picture coded; each copy lowers it, so that coding is tried again.
        pictureBytes *= kSmallestPictureDecay;
        return emitCopy(time, output);
    }
    // The share each picture from this one on may take so that the rate stays a little under the cap, or, where the
    // pictures before took more, so that it stays under the cap itself; the encoder plans within a buffer of a few
    // such shares (bursts for a picture that changes much) and refills it by one share a picture. In the second
    // before a key frame falls due, the pictures leave room for it by then.
    const auto dueAt = static_cast<int64_t>(static_cast<double>(time) +
                                            (maxKeyFrameInterval - picturesSinceKeyFrame - 1) * 1e9 / frameRate);
    const double reserve = kKeyFrameReserve * static_cast<double>(capBytes);
    const double cap = static_cast<double>(capBytes);
    const double rate = still ? kStillPicturesPerSecond : frameRate;
    const double share = std::max(sent.steadyShare(time, kSteadyShareOfCap * cap, rate, dueAt, reserve),
                                  sent.steadyShare(time, cap, rate, dueAt, reserve) / 2);
    // An encoder new to the stream has not yet learnt how the sizes of P pictures follow from what they show: its
    // first ones are planned within a smaller part of what is left.
    const double limit = coderPictures < kWarmUpPictures ? most * kWarmUpShareOfRoom : most;
    const int buffer = toKilobits(std::clamp(kBurstShares * share, 0.0, std::max(limit, 0.0)));
    const int peak = std::min(toKilobits(share * frameRate), static_cast<int>(buffer * frameRate));
    coder->setBuffer(buffer, std::max(peak, 1));
    input.prop.mb_info = compared ? macroblocks.data() : nullptr;
    const int status = coder->code(&input, coded);
    if (status <= 0) {
        return status < 0 ? AVERROR_EXTERNAL : 0;
    }
    pictureSkipped = false;
    keyFrameCurrent = false;
    if (still) {
        repeatCoded = true;
        heldPsnr = reconstructedPsnr(coded);
    }
    return emit(output);
}

std::optional<int> H264EncoderSession::State::codeUnlessOvertaken(std::unique_ptr<X264Coder>& candidate,
                                                                  const x264_picture_t& input,
                                                                  const std::shared_ptr<AVFrame>& picture,
                                                                  X264Output& out) {
    struct Try {
        std::unique_ptr<X264Coder> coder;
        std::shared_ptr<AVFrame> picture;
        x264_picture_t input{};
        X264Output coded;
        int status = 0;
    };
    auto job = std::make_shared<Try>();
    job->coder = std::move(candidate);
    job->picture = picture;
    job->input = input;
    for (int plane = 0; plane < 3; ++plane) {
        job->input.img.plane[plane] = picture->data[plane];
        job->input.img.i_stride[plane] = picture->linesize[plane];
    }
    std::future<void> running = std::async(std::launch::async, [coding = job.get()] {
        coding->status = coding->coder->code(&coding->input, coding->coded);
    });
    while (running.wait_for(kOvertakeCheck) != std::future_status::ready) {
        if ((*newerPicture)()) {
            // Letting the future before go waits for it: that try ended long ago, a key frame before.
            overtaken = std::async(std::launch::async, [running = std::move(running), job = std::move(job)]() mutable {
                running.wait();
                job.reset();
            });
            return std::nullopt;
        }
    }
    running.get();
    candidate = std::move(job->coder);
    out = std::move(job->coded);
    return job->status;
}

bool H264EncoderSession::State::codeKeyFrame(x264_picture_t& input, double allowance, int targetQuantizer, bool still,
                                             const Output& output) {
    // Each try is an encoder of its own: the ones that do not go out are dropped whole, and the encoder whose key
    // frame goes out codes the pictures after it.
    int quantizer = keyFrameQuantizer < 0 ? kFirstKeyFrameQuantizer : keyFrameQuantizer;
    double perStep = keyFrameBytesPerStep > 0 ? keyFrameBytesPerStep : kBytesPerQuantizerStep;
    // A still picture's key frame is made as sharp as its room allows, finer tries after one that fits; a moving
    // one is aimed a little under its room, to fit at the first try.
    const double aim = still ? allowance : kMovingKeyFrameAim * allowance;
    if (keyFrameQuantizer >= 0 && keyFrameBytes > 0 && aim > 0) {
        quantizer += static_cast<int>(std::ceil(std::log(keyFrameBytes / aim) / std::log(perStep)));
    }
    quantizer = std::clamp(quantizer, targetQuantizer, kMaximumQuantizer);
    std::unique_ptr<X264Coder> best;
    X264Output bestCoded;
    int bestQuantizer = kMaximumQuantizer + 1;
    double bestBytes = 0;
    // The finest quantizer tried whose key frame did not fit.
    int tooLarge = targetQuantizer - 1;
    int triedQuantizer = -1;
    double triedBytes = 0;
    std::vector<std::unique_ptr<X264Coder>> done;
    // A still picture's key frame is a repeat's: a new picture that comes while it is coded goes ahead of it, and
    // the tries read a copy of the picture, which the new one is converted over.
    std::shared_ptr<AVFrame> stillPicture;
    if (still && newerPicture != nullptr) {
        libav::FramePtr copy = makePicture();
        if (copy && av_frame_copy(copy.get(), frame.get()) >= 0) {
            stillPicture = std::move(copy);
        }
    }
    for (int attempt = 0; attempt < kKeyFrameTries; ++attempt) {
        std::unique_ptr<X264Coder> candidate = keyFrameCoder();
        if (!candidate) {
            break;
        }
        input.i_type = X264_TYPE_IDR;
        input.i_qpplus1 = quantizer + 1;
        X264Output candidateCoded;
        int status = 0;
        if (stillPicture) {
            const std::optional<int> tried = codeUnlessOvertaken(candidate, input, stillPicture, candidateCoded);
            if (!tried) {
                // The finest try that fitted goes out, or, when none has yet, a copy of the picture.
                break;
            }
            status = *tried;
        } else {
            status = candidate->code(&input, candidateCoded);
        }
        if (status <= 0 || !candidateCoded.keyFrame) {
            done.push_back(std::move(candidate));
            break;
        }
        const double bytes = static_cast<double>(streamBytes(candidateCoded.slices, true));
        keyFrameQuantizer = quantizer;
        keyFrameBytes = bytes;
        // How much the size changes from one step to the next, once two tries have measured it.
        if (triedQuantizer >= 0 && triedQuantizer != quantizer && bytes > 0 && triedBytes > 0 && triedBytes != bytes) {
            perStep = std::clamp(std::exp((std::log(triedBytes) - std::log(bytes)) / (quantizer - triedQuantizer)),
                                 1.01, 1.5);
            keyFrameBytesPerStep = perStep;
        }
        triedQuantizer = quantizer;
        triedBytes = bytes;
        int next = -1;
        if (bytes <= allowance) {
            if (best) {
                done.push_back(std::move(best));
            }
            best = std::move(candidate);
            bestCoded = candidateCoded;
            bestQuantizer = quantizer;
            bestBytes = bytes;
            // A still picture's key frame is kept for long: a finer one is tried while one is judged to fit.
            const int steps = static_cast<int>(std::floor(std::log(allowance / bytes) / std::log(perStep)));
            if (still && steps >= 1) {
                next = std::max(quantizer - steps, tooLarge + 1);
            }
        } else {
            tooLarge = quantizer;
            const int steps = static_cast<int>(std::ceil(std::log(bytes / aim) / std::log(perStep)));
            next = std::min(quantizer + std::max(steps, 1), std::min(bestQuantizer - 1, kMaximumQuantizer));
            done.push_back(std::move(candidate));
        }
        if (next <= tooLarge || next >= bestQuantizer || next == quantizer) {
            break;
        }
        // A finer try would hold up a new picture that waits.
        if (still && best && newerPicture != nullptr && (*newerPicture)()) {
            break;
        }
        quantizer = next;
    }
    input.i_qpplus1 = 0;
    if (!best) {
        retire(std::move(done));
        return false;
    }
    done.push_back(std::move(coder));
    coder = std::move(best);
    coderPictures = 0;
    coded = bestCoded;
    retire(std::move(done));
    keyFrameQuantizer = bestQuantizer;
    keyFrameBytes = bestBytes;
    const std::span<const uint8_t> newSps = coder->sequenceParameterSet();
    const std::span<const uint8_t> newPps = coder->pictureParameterSet();
    if (!std::equal(newSps.begin(), newSps.end(), sps.begin(), sps.end()) ||
        !std::equal(newPps.begin(), newPps.end(), pps.begin(), pps.end())) {
        sps.assign(newSps.begin(), newSps.end());
        pps.assign(newPps.begin(), newPps.end());
        splice = H264RepeatSplice::create(sps, pps);
    }
    pictureSkipped = false;
    keyFrameCurrent = false;
    if (still) {
        const double psnr = reconstructedPsnr(coded);
        const bool asSharp = !std::isnan(heldPsnr) && psnr >= heldPsnr - kSettledPsnrDb;
        const bool sharpestAllowed = allowance >= kStillKeyFrameShare * static_cast<double>(capBytes) * 0.99;
        keyFrameSettled = asSharp || sharpestAllowed;
        // Until it is settled, a later repeat sharpens it (a key frame again when this one was kept small for want
        // of room).
        repeatCoded = keyFrameSettled;
        heldPsnr = psnr;
    }
    if (emit(output) < 0) {
        return false;
    }
    if (still && splice) {
        // Kept with both idr_pic_ids, for the key frames asked for while the picture stays.
        const uint32_t sentId = idrPictureId;
        keptKeyFrame[sentId].assign(nalUnits.size(), {});
        keptKeyFrame[sentId ^ 1U].assign(nalUnits.size(), {});
        bool renamed = true;
        for (size_t i = 0; i < nalUnits.size(); ++i) {
            keptKeyFrame[sentId][i].assign(nalUnits[i].begin(), nalUnits[i].end());
            renamed = renamed && splice->withIdrPictureId(nalUnits[i], sentId ^ 1U, keptKeyFrame[sentId ^ 1U][i]);
        }
        keyFrameCurrent = renamed;
    }
    return true;
}

int H264EncoderSession::State::emit(const Output& output) {
    if (splice) {
        if (!splice->follow(coded.slices, nalUnits)) {
            return AVERROR_INVALIDDATA;
        }
    } else {
        nalUnits.assign(coded.slices.begin(), coded.slices.end());
    }
    if (coded.keyFrame && splice) {
        // Consecutive IDR pictures say different idr_pic_ids; each encoder starts its own count at the same one.
        const uint32_t id = idrPictureId ^ 1U;
        renamedUnits.resize(nalUnits.size());
        for (size_t i = 0; i < nalUnits.size(); ++i) {
            if (splice->idrPictureId(nalUnits[i]) != id) {
                if (!splice->withIdrPictureId(nalUnits[i], id, renamedUnits[i])) {
                    return AVERROR_INVALIDDATA;
                }
                nalUnits[i] = renamedUnits[i];
            }
        }
        idrPictureId = id;
    }
    const size_t bytes = streamBytes(nalUnits, coded.keyFrame);
    sent.add(coded.presentationTimeNs, bytes);
    picturesSinceKeyFrame = coded.keyFrame ? 0 : picturesSinceKeyFrame + 1;
    ++coderPictures;
    if (!coded.keyFrame) {
        pictureQuantizer = coded.quantizer;
        pictureBytes = static_cast<double>(bytes);
    }
    H264EncodedPicture picture;
    picture.nalUnits = nalUnits;
    picture.keyFrame = coded.keyFrame;
    picture.presentationTimeNs = coded.presentationTimeNs;
    output(picture);
    return 1;
}

int H264EncoderSession::State::emitCopy(int64_t presentationTimeNs, const Output& output) {
    if (!splice) {
        return 0;
    }
    const std::span<const uint8_t> unit = splice->skipPicture();
    sent.add(presentationTimeNs, unit.size() + 4);
    ++picturesSinceKeyFrame;
    H264EncodedPicture copy;
    copy.nalUnits = std::span<const std::span<const uint8_t>>(&unit, 1);
    copy.presentationTimeNs = presentationTimeNs;
    output(copy);
    return 1;
}

int H264EncoderSession::State::emitKeyFrameAgain(int64_t presentationTimeNs, const Output& output) {
    const uint32_t id = idrPictureId ^ 1U;
    keyFrameUnits.assign(keptKeyFrame[id].begin(), keptKeyFrame[id].end());
    const size_t bytes = streamBytes(keyFrameUnits, true);
    if (static_cast<double>(bytes) > room(presentationTimeNs)) {
        // The second has no room for it: a copy of the picture now, the key frame with a later repeat.
        return emitCopy(presentationTimeNs, output);
    }
    splice->restartAtKeyFrame();
    idrPictureId = id;
    sent.add(presentationTimeNs, bytes);
    picturesSinceKeyFrame = 0;
    H264EncodedPicture again;
    again.nalUnits = keyFrameUnits;
    again.keyFrame = true;
    again.presentationTimeNs = presentationTimeNs;
    output(again);
    return 1;
}

} // namespace platform::codec
