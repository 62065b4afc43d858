#include "platform/codec/H264EncoderSession.h"

#include <algorithm>
#include <cstring>

#include "platform/codec/H264EncoderSessionState.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform::codec {

namespace {

// The time base handed to the encoder: host-clock nanoseconds.
constexpr uint32_t kNanosecondsPerSecond = 1'000'000'000;
// The rate control's own average is set this many times the cap, so far above it that the buffer the session sets
// before each picture decides every picture's size (and an encoder's first picture takes exactly the quantizer it
// is given).
constexpr int kAverageOverCap = 8;
// Levels whose pictures may take no more than a quarter of their raw size (MinCR 4) are raised to 4.1, whose
// pictures may take half: a still screen's key frame at 1080p, as sharp as the picture it stands for, needs more
// than 4.0 allows. A decoder of 1080p decodes 4.1.
int withRoomForKeyFrames(int level) {
    return level == 31 || level == 32 || level == 40 ? 41 : level;
}

} // namespace

// Threads that code each picture, one slice each. Four, by measurement of the whole program on 1080p (moving
// textured tiles over most of the screen drawn 30 times a second at a random phase; a counter alone changing on a
// still screen; 9 runs each, the program, X server and receiver on four processors): glass to glass p50 15.7 ms
// (runs 13.6-17.7) on four threads, 17.8 (14.4-22.1) on two, 21.1 (19.2-22.9) on one, and a single change 7.7 /
// 8.0 / 8.9 ms. One thread costs the least, 15.7 ms CPU a picture against 18.5 on four, but a large change then takes
// longer to code than the frame time of a program that draws 30 times a second.
constexpr int kEncoderThreads = 4;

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

namespace {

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

int32_t evenSide(int32_t side) {
    return side <= 2 ? 2 : side & ~1;
}

} // namespace

H264EncoderSession::State::State() : converter(std::make_unique<PictureConverter>()) {}

H264EncoderSession::State::~State() = default;

std::unique_ptr<X264Coder> H264EncoderSession::State::keyFrameCoder() {
    std::unique_ptr<X264Coder> taken = nextCoder.valid() ? nextCoder.get() : X264Coder::open(parameters, 0, true);
    openNextCoder();
    return taken;
}

void H264EncoderSession::State::openNextCoder() {
    // The future of std::async waits for its thread when it is let go; the one before has been taken.
    nextCoder = std::async(std::launch::async, [opened = parameters] { return X264Coder::open(opened, 0, true); });
}

void H264EncoderSession::State::retire(std::vector<std::unique_ptr<X264Coder>> coders) {
    if (coders.empty()) {
        return;
    }
    // Letting the future before go waits for it: those were closed long ago, a key frame before.
    closing = std::async(std::launch::async, [done = std::move(coders)]() mutable { done.clear(); });
}

libav::FramePtr H264EncoderSession::State::makePicture() const {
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
    // The session places the key frames itself (every maxKeyFrameInterval pictures it sends, and on request).
    param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    param.i_scenecut_threshold = 0;
    param.b_open_gop = 0;
    param.i_bframe = 0;
    // The encoder counts in kilobits: below one the rate control would refuse to start. It plans each picture
    // within a buffer and a rate that the session sets before the picture from what the last second of the stream
    // has left (see submit()); its own average is out of the way.
    const int kilobits = std::max(settings.bitRate / 1000, 1);
    param.rc.i_rc_method = X264_RC_ABR;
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
    // Every encoder of the session writes the same parameter sets (the picture parameter set's initial quantizer
    // does not follow the rate control), and rebuilds the whole picture the decoder shows.
    param.b_stitchable = 1;
    param.b_full_recon = 1;
    if (x264_param_apply_profile(&param, "baseline") < 0) {
        return fail(AVERROR(EINVAL));
    }
    // The level follows from the size, rate and buffer of the cap; every encoder of the session says the same.
    param.rc.i_bitrate = kilobits;
    const std::unique_ptr<X264Coder> probe = X264Coder::open(param, kilobits, false);
    if (!probe) {
        return fail(AVERROR_EXTERNAL);
    }
    param.i_level_idc = withRoomForKeyFrames(probe->level());
    param.rc.i_bitrate = kilobits * kAverageOverCap;
    param.rc.i_vbv_max_bitrate = param.rc.i_bitrate;
    param.rc.i_vbv_buffer_size = param.rc.i_bitrate;
    state->coder = X264Coder::open(param, kilobits, false);
    if (!state->coder) {
        return fail(AVERROR_EXTERNAL);
    }
    state->parameters = param;
    state->openNextCoder();
    state->capBytes = static_cast<size_t>(settings.bitRate / 8);
    state->frameRate = settings.frameRate;
    state->maxKeyFrameInterval = settings.maxKeyFrameInterval;
    const std::span<const uint8_t> sps = state->coder->sequenceParameterSet();
    const std::span<const uint8_t> pps = state->coder->pictureParameterSet();
    state->sps.assign(sps.begin(), sps.end());
    state->pps.assign(pps.begin(), pps.end());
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
    state.heldPsnr = std::nan("");
    if (!state.converter->convert(picture, state.spare.get())) {
        return AVERROR(EINVAL);
    }
    std::swap(state.frame, state.spare);
    state.converted = true;
    const bool compared = hadPicture && !keyFrame && !state.pictureSkipped;
    if (compared) {
        markConstantMacroblocks(*state.frame, *state.spare, state.macroblocks);
    }
    return state.submit(presentationTimeNs, keyFrame, compared, false, output);
}

int H264EncoderSession::repeat(int64_t presentationTimeNs, bool keyFrame, const Output& output,
                               const std::function<bool()>& newerPicture) {
    State& state = *mState;
    state.newerPicture = newerPicture ? &newerPicture : nullptr;
    const int result = repeatStill(presentationTimeNs, keyFrame, output);
    state.newerPicture = nullptr;
    return result;
}

int H264EncoderSession::repeatStill(int64_t presentationTimeNs, bool keyFrame, const Output& output) {
    State& state = *mState;
    if (state.flushed) {
        return AVERROR_EOF;
    }
    if (!state.converted) {
        return AVERROR(EAGAIN);
    }
    if (state.splice && keyFrame && state.keyFrameCurrent && state.keyFrameSettled) {
        return state.emitKeyFrameAgain(state.nextTime(presentationTimeNs), output);
    }
    if (state.splice && !keyFrame && state.keyFrameCurrent && !state.keyFrameSettled) {
        // The still picture's key frame had less room than such a key frame may take: copies until a second has
        // that room, then the key frame again, as sharp as the cap allows.
        if (!state.roomToSharpen(presentationTimeNs)) {
            return state.emitCopy(state.nextTime(presentationTimeNs), output);
        }
        keyFrame = true;
    }
    if (state.splice && !keyFrame && state.repeatCoded) {
        return state.emitCopy(state.nextTime(presentationTimeNs), output);
    }
    // Not said to be unchanged: this repeat is coded to sharpen what the picture before left coarse.
    return state.submit(presentationTimeNs, keyFrame, false, true, output);
}

int H264EncoderSession::flush(const Output& output) {
    State& state = *mState;
    if (state.flushed) {
        return 0;
    }
    state.flushed = true;
    int pictures = 0;
    while (state.coder->delayedFrames() > 0) {
        const int status = state.coder->code(nullptr, state.coded);
        if (status <= 0) {
            return status < 0 ? AVERROR_EXTERNAL : pictures;
        }
        const int emitted = state.emit(output);
        if (emitted < 0) {
            return emitted;
        }
        pictures += emitted;
    }
    return pictures;
}

} // namespace platform::codec
