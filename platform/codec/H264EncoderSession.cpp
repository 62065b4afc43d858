#include "platform/codec/H264EncoderSession.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/codec/H264RepeatSplice.h"
#include "platform/codec/LibavOwners.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform::codec {

namespace {

// The time base handed to the encoder: host-clock nanoseconds.
constexpr AVRational kNanoseconds{1, 1'000'000'000};
constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;

// The step from a captured picture to the encoder's 4:2:0 picture, in BT.601 limited range (the colour the stream
// says in its VUI). 32-bit pictures go through libyuv: one pass straight into the encoder's picture at the same size
// (a 1080p picture in well under a millisecond on one thread), or into a picture of their own size that libyuv then
// scales. '420f' pictures, full range, go through one pass of swscale that moves the range and scales.
class PictureConverter {
public:
    bool convert(const PixelBuffer& picture, AVFrame* target) {
        switch (picture.format()) {
        case PixelFormat::BGRA32:
        case PixelFormat::ARGB32:
            return convertPacked(picture, target);
        case PixelFormat::BiPlanar420FullRange:
            return convertBiPlanar(picture, target);
        }
        return false;
    }

private:
    // libyuv names layouts by their little-endian words: its "ARGB" is our 'BGRA' (bytes B, G, R, A), its "BGRA"
    // our ARGB32 (bytes A, R, G, B). Both use the BT.601 limited-range matrix.
    static int toI420(const PixelBuffer& picture, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                      int vStride) {
        const uint8_t* source = picture.baseAddress(0);
        const auto stride = static_cast<int>(picture.bytesPerRow(0));
        if (picture.format() == PixelFormat::ARGB32) {
            return libyuv::BGRAToI420(source, stride, y, yStride, u, uStride, v, vStride, picture.width(),
                                      picture.height());
        }
        return libyuv::ARGBToI420(source, stride, y, yStride, u, uStride, v, vStride, picture.width(),
                                  picture.height());
    }

    bool convertPacked(const PixelBuffer& picture, AVFrame* target) {
        if (picture.width() == target->width && picture.height() == target->height) {
            return toI420(picture, target->data[0], target->linesize[0], target->data[1], target->linesize[1],
                          target->data[2], target->linesize[2]) == 0;
        }
        // Another size: converted at its own size first, so the scaling moves 1.5 bytes a pixel instead of 4.
        if (!mUnscaled || mUnscaled->width != picture.width() || mUnscaled->height != picture.height()) {
            mUnscaled.reset(av_frame_alloc());
            if (!mUnscaled) {
                return false;
            }
            mUnscaled->format = AV_PIX_FMT_YUV420P;
            mUnscaled->width = picture.width();
            mUnscaled->height = picture.height();
            if (av_frame_get_buffer(mUnscaled.get(), 0) < 0) {
                mUnscaled.reset();
                return false;
            }
        }
        AVFrame* unscaled = mUnscaled.get();
        if (toI420(picture, unscaled->data[0], unscaled->linesize[0], unscaled->data[1], unscaled->linesize[1],
                   unscaled->data[2], unscaled->linesize[2]) != 0) {
            return false;
        }
        return libyuv::I420Scale(unscaled->data[0], unscaled->linesize[0], unscaled->data[1], unscaled->linesize[1],
                                 unscaled->data[2], unscaled->linesize[2], unscaled->width, unscaled->height,
                                 target->data[0], target->linesize[0], target->data[1], target->linesize[1],
                                 target->data[2], target->linesize[2], target->width, target->height,
                                 libyuv::kFilterBilinear) == 0;
    }

    bool convertBiPlanar(const PixelBuffer& picture, AVFrame* target) {
        if (!mScaler || picture.width() != mWidth || picture.height() != mHeight) {
            if (!prepare(picture, target)) {
                return false;
            }
        }
        const uint8_t* const planes[4] = {picture.baseAddress(0), picture.baseAddress(1), nullptr, nullptr};
        const int strides[4] = {static_cast<int>(picture.bytesPerRow(0)), static_cast<int>(picture.bytesPerRow(1)), 0,
                                0};
        return sws_scale(mScaler.get(), planes, strides, 0, picture.height(), target->data, target->linesize) ==
               target->height;
    }

    bool prepare(const PixelBuffer& picture, const AVFrame* target) {
        mScaler.reset();
        // The ranges are given before the context is set up: swscale picks its conversion path by them.
        const int sourceFullRange = 1;
        const int targetFullRange = 0;
        mScaler.reset(sws_alloc_context());
        if (!mScaler) {
            return false;
        }
        SwsContext* scaler = mScaler.get();
        av_opt_set_int(scaler, "srcw", picture.width(), 0);
        av_opt_set_int(scaler, "srch", picture.height(), 0);
        av_opt_set_int(scaler, "src_format", AV_PIX_FMT_NV12, 0);
        av_opt_set_int(scaler, "dstw", target->width, 0);
        av_opt_set_int(scaler, "dsth", target->height, 0);
        av_opt_set_int(scaler, "dst_format", target->format, 0);
        av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(scaler, "src_range", sourceFullRange, 0);
        av_opt_set_int(scaler, "dst_range", targetFullRange, 0);
        if (sws_init_context(scaler, nullptr, nullptr) < 0) {
            mScaler.reset();
            return false;
        }
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler, bt601, sourceFullRange, bt601, targetFullRange, 0, 1 << 16, 1 << 16);
        mWidth = picture.width();
        mHeight = picture.height();
        return true;
    }

    libav::FramePtr mUnscaled;
    libav::ScalerPtr mScaler;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// Splits Annex B bytes at their start codes (three or four bytes) into NAL units without start codes; the zero
// bytes in front of a start code belong to it, not to the unit before.
template <typename Visit> void forEachNalUnit(std::span<const uint8_t> bytes, Visit visit) {
    const size_t size = bytes.size();
    size_t at = 0;
    size_t begin = 0;
    bool inUnit = false;
    auto finish = [&](size_t end) {
        while (end > begin && bytes[end - 1] == 0) {
            --end;
        }
        if (end > begin) {
            visit(bytes.subspan(begin, end - begin));
        }
    };
    while (at + 3 <= size) {
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) {
            if (inUnit) {
                finish(at);
            }
            at += 3;
            begin = at;
            inUnit = true;
        } else {
            ++at;
        }
    }
    if (inUnit) {
        finish(size);
    }
}

int32_t evenSide(int32_t side) {
    return side <= 2 ? 2 : side & ~1;
}

} // namespace

struct H264EncoderSession::State {
    libav::CodecContextPtr context;
    libav::FramePtr frame;
    libav::PacketPtr packet;
    PictureConverter converter;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    std::vector<std::span<uint8_t>> codedUnits;
    std::vector<std::span<const uint8_t>> nalUnits;
    int64_t lastPresentationTime = std::numeric_limits<int64_t>::min();
    // frame holds a whole converted picture that repeat() may submit again.
    bool converted = false;
    bool flushed = false;
    // A still picture's repeats, written into the stream instead of coded; none when the encoder's stream is of a
    // kind the splice cannot write into.
    std::optional<H264RepeatSplice> splice;
    // The encoder has coded the current picture once more since encode(): at a quantizer the rate control lowers
    // for a still picture, which sharpens what a change left coarse. The repeats after it are copies.
    bool repeatCoded = false;
    // The last IDR picture the encoder coded, kept while it is the encoder's last picture: a key frame repeated is
    // this, sent again, while the encoder's reference stays the decoder's.
    std::vector<std::vector<uint8_t>> keyFrame;
    std::vector<std::span<const uint8_t>> keyFrameUnits;
    bool keyFrameCurrent = false;
    bool keepKeyFrame = false;
};

std::unique_ptr<H264EncoderSession> H264EncoderSession::create(const H264EncoderSettings& settings, int* error) {
    int status = 0;
    auto fail = [&](int code) {
        if (error != nullptr) {
            *error = code;
        }
        return nullptr;
    };
    if (settings.width < 1 || settings.height < 1 || settings.bitRate < 1 || settings.frameRate < 1 ||
        settings.maxKeyFrameInterval < 1 || settings.width > PixelBuffer::kMaxDimension ||
        settings.height > PixelBuffer::kMaxDimension) {
        return fail(AVERROR(EINVAL));
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        return fail(AVERROR_ENCODER_NOT_FOUND);
    }
    auto state = std::make_unique<State>();
    state->context.reset(avcodec_alloc_context3(codec));
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->context || !state->frame || !state->packet) {
        return fail(AVERROR(ENOMEM));
    }

    AVCodecContext* context = state->context.get();
    context->width = evenSide(settings.width);
    context->height = evenSide(settings.height);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = kNanoseconds;
    context->framerate = AVRational{settings.frameRate, 1};
    context->gop_size = settings.maxKeyFrameInterval;
    context->max_b_frames = 0;
    // The encoder counts in kilobits: below one the rate control would refuse to start.
    const int64_t bitRate = std::max<int64_t>(settings.bitRate, 1000);
    context->bit_rate = bitRate;
    // A one-second window: no second carries more than the average rate.
    context->rc_max_rate = bitRate;
    context->rc_buffer_size = static_cast<int>(std::min<int64_t>(bitRate, std::numeric_limits<int>::max()));
    // Screens show sRGB, whose primaries are BT.709's; the matrix is the conversion's (BT.601), limited range.
    // On a still screen the rate control has a whole second's bits for each half-second repeat and takes the
    // quantizer down to 0: near-lossless key frames that cost four times the CPU and twice the bytes of quantizer
    // 10, which still keeps screen text crisp.
    context->qmin = H264EncoderSettings::kMinimumQuantizer;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_range = AVCOL_RANGE_MPEG;
    // The parameter sets come once, apart from the pictures; the caller puts them in front of every key frame.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Threads split each picture into slices, so a picture leaves the encoder as soon as it went in. Four of them
    // keep a large screen's picture quick; each one more costs more in waking than it saves.
    context->thread_count = 4;
    context->thread_type = FF_THREAD_SLICE;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.preset.c_str(), 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", "baseline", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set(&options, "x264-params", "scenecut=0:open-gop=0", 0);
    status = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
        return fail(status);
    }

    forEachNalUnit(std::span<const uint8_t>(context->extradata, static_cast<size_t>(context->extradata_size)),
                   [&](std::span<const uint8_t> unit) {
                       const int type = unit[0] & 0x1F;
                       if (type == kNalTypeSps && state->sps.empty()) {
                           state->sps.assign(unit.begin(), unit.end());
                       } else if (type == kNalTypePps && state->pps.empty()) {
                           state->pps.assign(unit.begin(), unit.end());
                       }
                   });
    if (state->sps.empty() || state->pps.empty()) {
        return fail(AVERROR_BUG);
    }
    state->splice = H264RepeatSplice::create(state->sps, state->pps);

    AVFrame* frame = state->frame.get();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = context->width;
    frame->height = context->height;
    frame->color_primaries = context->color_primaries;
    frame->color_trc = context->color_trc;
    frame->colorspace = context->colorspace;
    frame->color_range = context->color_range;
    status = av_frame_get_buffer(frame, 0);
    if (status < 0) {
        return fail(status);
    }
    return std::unique_ptr<H264EncoderSession>(new H264EncoderSession(std::move(state)));
}

H264EncoderSession::H264EncoderSession(std::unique_ptr<State> state) : mState(std::move(state)) {}

H264EncoderSession::~H264EncoderSession() = default;

int32_t H264EncoderSession::width() const {
    return mState->context->width;
}

int32_t H264EncoderSession::height() const {
    return mState->context->height;
}

std::span<const uint8_t> H264EncoderSession::sequenceParameterSet() const {
    return mState->sps;
}

std::span<const uint8_t> H264EncoderSession::pictureParameterSet() const {
    return mState->pps;
}

int H264EncoderSession::encode(const PixelBuffer& picture, int64_t presentationTimeNs, bool keyFrame,
                               const Output& output) {
    if (mState->flushed) {
        return AVERROR_EOF;
    }
    AVFrame* frame = mState->frame.get();
    mState->converted = false;
    mState->repeatCoded = false;
    mState->keyFrameCurrent = false;
    // The encoder let go of the previous picture inside the last send, so this never copies.
    const int status = av_frame_make_writable(frame);
    if (status < 0) {
        return status;
    }
    if (!mState->converter.convert(picture, frame)) {
        return AVERROR(EINVAL);
    }
    mState->converted = true;
    return submit(presentationTimeNs, keyFrame, output);
}

int H264EncoderSession::repeat(int64_t presentationTimeNs, bool keyFrame, const Output& output) {
    if (mState->flushed) {
        return AVERROR_EOF;
    }
    if (!mState->converted) {
        return AVERROR(EAGAIN);
    }
    State& state = *mState;
    if (state.splice && keyFrame && state.keyFrameCurrent) {
        H264EncodedPicture coded;
        coded.nalUnits = state.keyFrameUnits;
        coded.keyFrame = true;
        coded.presentationTimeNs = nextTime(presentationTimeNs);
        state.splice->restartAtKeyFrame();
        output(coded);
        return 1;
    }
    if (state.splice && !keyFrame && state.repeatCoded) {
        const std::span<const uint8_t> unit = state.splice->skipPicture();
        H264EncodedPicture coded;
        coded.nalUnits = std::span<const std::span<const uint8_t>>(&unit, 1);
        coded.presentationTimeNs = nextTime(presentationTimeNs);
        output(coded);
        return 1;
    }
    state.repeatCoded = true;
    state.keepKeyFrame = keyFrame;
    const int status = submit(presentationTimeNs, keyFrame, output);
    state.keepKeyFrame = false;
    return status;
}

int64_t H264EncoderSession::nextTime(int64_t presentationTimeNs) {
    if (presentationTimeNs <= mState->lastPresentationTime) {
        presentationTimeNs = mState->lastPresentationTime + 1;
    }
    mState->lastPresentationTime = presentationTimeNs;
    return presentationTimeNs;
}

int H264EncoderSession::submit(int64_t presentationTimeNs, bool keyFrame, const Output& output) {
    AVFrame* frame = mState->frame.get();
    frame->pts = nextTime(presentationTimeNs);
    frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int status = avcodec_send_frame(mState->context.get(), frame);
    if (status < 0) {
        return status;
    }
    return drain(output);
}

int H264EncoderSession::flush(const Output& output) {
    if (mState->flushed) {
        return 0;
    }
    mState->flushed = true;
    const int status = avcodec_send_frame(mState->context.get(), nullptr);
    if (status < 0) {
        return status;
    }
    return drain(output);
}

int H264EncoderSession::drain(const Output& output) {
    AVPacket* packet = mState->packet.get();
    int pictures = 0;
    for (;;) {
        const int status = avcodec_receive_packet(mState->context.get(), packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return pictures;
        }
        if (status < 0) {
            return status;
        }
        State& state = *mState;
        // Renumbering changes a few bytes of the packet in place.
        const int writable = av_packet_make_writable(packet);
        if (writable < 0) {
            av_packet_unref(packet);
            return writable;
        }
        state.codedUnits.clear();
        forEachNalUnit(std::span<const uint8_t>(packet->data, static_cast<size_t>(packet->size)),
                       [&](std::span<const uint8_t> unit) {
                           state.codedUnits.emplace_back(packet->data + (unit.data() - packet->data), unit.size());
                       });
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (state.splice) {
            if (!state.splice->follow(state.codedUnits, state.nalUnits)) {
                av_packet_unref(packet);
                return AVERROR_INVALIDDATA;
            }
        } else {
            state.nalUnits.assign(state.codedUnits.begin(), state.codedUnits.end());
        }
        state.keyFrameCurrent = key && state.keepKeyFrame;
        if (state.keyFrameCurrent) {
            state.keyFrame.assign(state.nalUnits.size(), {});
            state.keyFrameUnits.clear();
            for (size_t i = 0; i < state.nalUnits.size(); ++i) {
                state.keyFrame[i].assign(state.nalUnits[i].begin(), state.nalUnits[i].end());
                state.keyFrameUnits.emplace_back(state.keyFrame[i]);
            }
        }
        H264EncodedPicture coded;
        coded.nalUnits = state.nalUnits;
        coded.keyFrame = key;
        coded.presentationTimeNs = packet->pts;
        output(coded);
        av_packet_unref(packet);
        ++pictures;
    }
}

} // namespace platform::codec
