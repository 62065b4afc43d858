#include "platform/codec/H264EncoderSession.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/codec/H264RepeatSplice.h"
#include "platform/codec/LibavOwners.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>
#include <x264.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform::codec {

namespace {

// The time base handed to the encoder: host-clock nanoseconds.
constexpr uint32_t kNanosecondsPerSecond = 1'000'000'000;

// Threads that code each picture. One, by measurement on 1080p pictures (moving textured tiles over most of the
// screen / a counter alone, runs taken in turns): one thread costs 13 to 15% less CPU a picture than two and 18% less
// than four, which finish a picture sooner (11.9 / 5.8 ms and 9.0 / 5.0 ms against 15.7 / 7.1 ms on one thread; with
// four busy loops beside the sender on its processors the counter's picture takes 9.9 ms on two or four, 11.4 on
// one). The whole sender's CPU a picture against ffmpeg's came to 0.58-0.62 on one thread, 0.55-0.76 on two.
constexpr int kEncoderThreads = 1;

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

// A unit as x264 hands it out, without its start code (three or four bytes).
std::span<uint8_t> withoutStartCode(const x264_nal_t& nal) {
    std::span<uint8_t> bytes(nal.p_payload, static_cast<size_t>(nal.i_payload));
    size_t at = 0;
    while (at < bytes.size() && bytes[at] == 0) {
        ++at;
    }
    return at < bytes.size() ? bytes.subspan(at + 1) : std::span<uint8_t>();
}

// Marks each macroblock whose pixels are those of the picture before in all three planes, so that the encoder
// skips it without looking (a screen mostly stands still between two pictures). Rows that match whole are passed
// over with one comparison; in the others each macroblock's 16 bytes (8 of chroma) are compared as words.
void markConstantMacroblocks(const AVFrame& now, const AVFrame& before, std::vector<uint8_t>& info) {
    const int mbWidth = (now.width + 15) / 16;
    const int mbHeight = (now.height + 15) / 16;
    info.assign(static_cast<size_t>(mbWidth) * static_cast<size_t>(mbHeight), X264_MBINFO_CONSTANT);
    auto comparePlane = [&](int plane, int width, int height, int side) {
        const int whole = width / side;
        for (int row = 0; row < height; ++row) {
            const uint8_t* a = now.data[plane] + static_cast<ptrdiff_t>(row) * now.linesize[plane];
            const uint8_t* b = before.data[plane] + static_cast<ptrdiff_t>(row) * before.linesize[plane];
            if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) {
                continue;
            }
            uint8_t* flags = info.data() + static_cast<size_t>(row / side) * static_cast<size_t>(mbWidth);
            for (int mb = 0; mb < whole; ++mb) {
                const uint8_t* x = a + mb * side;
                const uint8_t* y = b + mb * side;
                uint64_t differs = 0;
                for (int word = 0; word < side; word += 8) {
                    uint64_t p = 0;
                    uint64_t q = 0;
                    std::memcpy(&p, x + word, 8);
                    std::memcpy(&q, y + word, 8);
                    differs |= p ^ q;
                }
                if (differs != 0) {
                    flags[mb] = 0;
                }
            }
            if (whole * side < width &&
                std::memcmp(a + whole * side, b + whole * side, static_cast<size_t>(width - whole * side)) != 0) {
                flags[whole] = 0;
            }
        }
    };
    comparePlane(0, now.width, now.height, 16);
    comparePlane(1, now.width / 2, now.height / 2, 8);
    comparePlane(2, now.width / 2, now.height / 2, 8);
}

struct EncoderCloser {
    void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};

int32_t evenSide(int32_t side) {
    return side <= 2 ? 2 : side & ~1;
}

} // namespace

struct H264EncoderSession::State {
    std::unique_ptr<x264_t, EncoderCloser> encoder;
    int32_t width = 0;
    int32_t height = 0;
    // The picture submitted last, which repeat() may submit again, and the one before it, which the next picture
    // is converted into (the encoder keeps a copy of what it is given).
    libav::FramePtr frame;
    libav::FramePtr spare;
    // For each macroblock of the picture being submitted, whether it is the same as in the picture before.
    std::vector<uint8_t> macroblocks;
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

    // A 4:2:0 picture of the coded size, tagged with the stream's colours; null when out of memory.
    libav::FramePtr makePicture() const {
        libav::FramePtr picture(av_frame_alloc());
        if (!picture) {
            return nullptr;
        }
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = width;
        picture->height = height;
        picture->color_primaries = AVCOL_PRI_BT709;
        picture->color_trc = AVCOL_TRC_BT709;
        picture->colorspace = AVCOL_SPC_SMPTE170M;
        picture->color_range = AVCOL_RANGE_MPEG;
        if (av_frame_get_buffer(picture.get(), 0) < 0) {
            return nullptr;
        }
        return picture;
    }

    // Hands the encoder a picture (null: none, to take out what it still holds) and what it codes to output; the
    // number of coded pictures or a negative error number.
    int code(x264_picture_t* input, const Output& output);
};

std::unique_ptr<H264EncoderSession> H264EncoderSession::create(const H264EncoderSettings& settings, int* error) {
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
    auto state = std::make_unique<State>();
    state->width = evenSide(settings.width);
    state->height = evenSide(settings.height);

    x264_param_t param;
    if (x264_param_default_preset(&param, settings.preset.c_str(), "zerolatency") < 0) {
        return fail(AVERROR(EINVAL));
    }
    param.i_log_level = X264_LOG_ERROR;
    param.i_width = state->width;
    param.i_height = state->height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = static_cast<uint32_t>(settings.frameRate);
    param.i_fps_den = 1;
    param.i_timebase_num = 1;
    param.i_timebase_den = kNanosecondsPerSecond;
    param.i_keyint_max = settings.maxKeyFrameInterval;
    param.i_scenecut_threshold = 0;
    param.b_open_gop = 0;
    param.i_bframe = 0;
    // The encoder counts in kilobits: below one the rate control would refuse to start. A one-second window: no
    // second carries more than the average rate.
    const int kilobits = std::max(settings.bitRate / 1000, 1);
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = kilobits;
    param.rc.i_vbv_max_bitrate = kilobits;
    param.rc.i_vbv_buffer_size = kilobits;
    // On a still screen the rate control has a whole second's bits for each half-second repeat and takes the
    // quantizer down to 0: near-lossless key frames that cost four times the CPU and twice the bytes of quantizer
    // 10, which still keeps screen text crisp.
    param.rc.i_qp_min = H264EncoderSettings::kMinimumQuantizer;
    // Screens show sRGB, whose primaries are BT.709's; the matrix is the conversion's (BT.601), limited range.
    param.vui.i_colorprim = AVCOL_PRI_BT709;
    param.vui.i_transfer = AVCOL_TRC_BT709;
    param.vui.i_colmatrix = AVCOL_SPC_SMPTE170M;
    param.vui.b_fullrange = 0;
    // The parameter sets come once, apart from the pictures; the caller puts them in front of every key frame.
    param.b_repeat_headers = 0;
    param.b_annexb = 1;
    param.i_threads = kEncoderThreads;
    param.b_sliced_threads = 1;
    // Each picture says which macroblocks it shares with the one before; the encoder skips those unexamined.
    param.analyse.b_mb_info = 1;
    if (x264_param_apply_profile(&param, "baseline") < 0) {
        return fail(AVERROR(EINVAL));
    }
    state->encoder.reset(x264_encoder_open(&param));
    if (!state->encoder) {
        return fail(AVERROR_EXTERNAL);
    }

    x264_nal_t* headers = nullptr;
    int headerCount = 0;
    if (x264_encoder_headers(state->encoder.get(), &headers, &headerCount) < 0) {
        return fail(AVERROR_EXTERNAL);
    }
    for (int i = 0; i < headerCount; ++i) {
        const std::span<uint8_t> unit = withoutStartCode(headers[i]);
        if (headers[i].i_type == NAL_SPS && state->sps.empty()) {
            state->sps.assign(unit.begin(), unit.end());
        } else if (headers[i].i_type == NAL_PPS && state->pps.empty()) {
            state->pps.assign(unit.begin(), unit.end());
        }
    }
    if (state->sps.empty() || state->pps.empty()) {
        return fail(AVERROR_BUG);
    }
    state->splice = H264RepeatSplice::create(state->sps, state->pps);

    state->frame = state->makePicture();
    state->spare = state->makePicture();
    if (!state->frame || !state->spare) {
        return fail(AVERROR(ENOMEM));
    }
    return std::unique_ptr<H264EncoderSession>(new H264EncoderSession(std::move(state)));
}

H264EncoderSession::H264EncoderSession(std::unique_ptr<State> state) : mState(std::move(state)) {}

H264EncoderSession::~H264EncoderSession() = default;

int32_t H264EncoderSession::width() const {
    return mState->width;
}

int32_t H264EncoderSession::height() const {
    return mState->height;
}

std::span<const uint8_t> H264EncoderSession::sequenceParameterSet() const {
    return mState->sps;
}

std::span<const uint8_t> H264EncoderSession::pictureParameterSet() const {
    return mState->pps;
}

int H264EncoderSession::encode(const PixelBuffer& picture, int64_t presentationTimeNs, bool keyFrame,
                               const Output& output) {
    State& state = *mState;
    if (state.flushed) {
        return AVERROR_EOF;
    }
    const bool hadPicture = state.converted;
    state.converted = false;
    state.repeatCoded = false;
    state.keyFrameCurrent = false;
    if (!state.converter.convert(picture, state.spare.get())) {
        return AVERROR(EINVAL);
    }
    std::swap(state.frame, state.spare);
    state.converted = true;
    const bool compared = hadPicture && !keyFrame;
    if (compared) {
        markConstantMacroblocks(*state.frame, *state.spare, state.macroblocks);
    }
    return submit(presentationTimeNs, keyFrame, compared, output);
}

int H264EncoderSession::repeat(int64_t presentationTimeNs, bool keyFrame, const Output& output) {
    State& state = *mState;
    if (state.flushed) {
        return AVERROR_EOF;
    }
    if (!state.converted) {
        return AVERROR(EAGAIN);
    }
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
    // Not said to be unchanged: this repeat is coded to sharpen what the picture before left coarse.
    const int status = submit(presentationTimeNs, keyFrame, false, output);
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

int H264EncoderSession::submit(int64_t presentationTimeNs, bool keyFrame, bool compared, const Output& output) {
    State& state = *mState;
    const AVFrame* frame = state.frame.get();
    x264_picture_t input;
    x264_picture_init(&input);
    input.img.i_csp = X264_CSP_I420;
    input.img.i_plane = 3;
    for (int plane = 0; plane < 3; ++plane) {
        input.img.plane[plane] = frame->data[plane];
        input.img.i_stride[plane] = frame->linesize[plane];
    }
    input.i_pts = nextTime(presentationTimeNs);
    input.i_type = keyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
    input.prop.mb_info = compared ? state.macroblocks.data() : nullptr;
    return state.code(&input, output);
}

int H264EncoderSession::flush(const Output& output) {
    State& state = *mState;
    if (state.flushed) {
        return 0;
    }
    state.flushed = true;
    int pictures = 0;
    while (x264_encoder_delayed_frames(state.encoder.get()) > 0) {
        const int status = state.code(nullptr, output);
        if (status <= 0) {
            return status < 0 ? status : pictures;
        }
        pictures += status;
    }
    return pictures;
}

int H264EncoderSession::State::code(x264_picture_t* input, const Output& output) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t coded;
    const int size = x264_encoder_encode(encoder.get(), &nals, &count, input, &coded);
    if (size < 0) {
        return AVERROR_EXTERNAL;
    }
    if (size == 0) {
        return 0;
    }
    // The units lie in the encoder's memory until its next call; renumbering changes a few bytes of them in place.
    codedUnits.clear();
    for (int i = 0; i < count; ++i) {
        if (nals[i].i_type == NAL_SLICE || nals[i].i_type == NAL_SLICE_IDR) {
            codedUnits.push_back(withoutStartCode(nals[i]));
        }
    }
    const bool key = coded.b_keyframe != 0;
    if (splice) {
        if (!splice->follow(codedUnits, nalUnits)) {
            return AVERROR_INVALIDDATA;
        }
    } else {
        nalUnits.assign(codedUnits.begin(), codedUnits.end());
    }
    keyFrameCurrent = key && keepKeyFrame;
    if (keyFrameCurrent) {
        keyFrame.assign(nalUnits.size(), {});
        keyFrameUnits.clear();
        for (size_t i = 0; i < nalUnits.size(); ++i) {
            keyFrame[i].assign(nalUnits[i].begin(), nalUnits[i].end());
            keyFrameUnits.emplace_back(keyFrame[i]);
        }
    }
    H264EncodedPicture picture;
    picture.nalUnits = nalUnits;
    picture.keyFrame = key;
    picture.presentationTimeNs = coded.i_pts;
    output(picture);
    return 1;
}

} // namespace platform::codec
