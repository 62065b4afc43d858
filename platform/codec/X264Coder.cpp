#include "platform/codec/X264Coder.h"

#include <algorithm>

namespace platform::codec {

namespace {

// While the first picture of a forced quantizer is coded, the buffer and peak rate are made so large that the rate
// control's row checks leave the quantizer as it was asked: 2 Gbit, the most whose count of bits the encoder can
// hold (it multiplies kilobits by 1000 in an int).
constexpr int kUnboundedKilobits = 2'000'000;

// A unit as x264 hands it out, without its start code (three or four bytes).
std::span<uint8_t> withoutStartCode(const x264_nal_t& nal) {
    std::span<uint8_t> bytes(nal.p_payload, static_cast<size_t>(nal.i_payload));
    size_t at = 0;
    while (at < bytes.size() && bytes[at] == 0) {
        ++at;
    }
    return at < bytes.size() ? bytes.subspan(at + 1) : std::span<uint8_t>();
}

} // namespace

std::unique_ptr<X264Coder> X264Coder::open(const x264_param_t& parameters, int bufferKilobits, bool forcedFirst) {
    std::unique_ptr<X264Coder> coder(new X264Coder());
    x264_param_t opened = parameters;
    if (forcedFirst) {
        opened.rc.i_vbv_max_bitrate = kUnboundedKilobits;
        opened.rc.i_vbv_buffer_size = kUnboundedKilobits;
        opened.rc.f_vbv_buffer_init = 1.0F;
    } else {
        opened.rc.i_vbv_buffer_size = std::max(bufferKilobits, 1);
    }
    coder->mEncoder.reset(x264_encoder_open(&opened));
    if (!coder->mEncoder) {
        return nullptr;
    }
    x264_encoder_parameters(coder->mEncoder.get(), &coder->mParameters);
    coder->mBufferKilobits = coder->mParameters.rc.i_vbv_buffer_size;
    coder->mMaxRateKilobits = coder->mParameters.rc.i_vbv_max_bitrate;
    x264_nal_t* headers = nullptr;
    int count = 0;
    if (x264_encoder_headers(coder->mEncoder.get(), &headers, &count) < 0) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        const std::span<uint8_t> unit = withoutStartCode(headers[i]);
        if (headers[i].i_type == NAL_SPS && coder->mSps.empty()) {
            coder->mSps.assign(unit.begin(), unit.end());
        } else if (headers[i].i_type == NAL_PPS && coder->mPps.empty()) {
            coder->mPps.assign(unit.begin(), unit.end());
        }
    }
    if (coder->mSps.empty() || coder->mPps.empty()) {
        return nullptr;
    }
    return coder;
}

X264Coder::~X264Coder() = default;

int X264Coder::level() const {
    return mParameters.i_level_idc;
}

void X264Coder::setBuffer(int bufferKilobits, int maxRateKilobits) {
    bufferKilobits = std::max(bufferKilobits, 1);
    maxRateKilobits = std::max(maxRateKilobits, 1);
    if (bufferKilobits == mBufferKilobits && maxRateKilobits == mMaxRateKilobits) {
        return;
    }
    x264_param_t changed = mParameters;
    changed.rc.i_vbv_buffer_size = bufferKilobits;
    changed.rc.i_vbv_max_bitrate = maxRateKilobits;
    if (x264_encoder_reconfig(mEncoder.get(), &changed) == 0) {
        mParameters = changed;
        mBufferKilobits = bufferKilobits;
        mMaxRateKilobits = maxRateKilobits;
    }
}

int X264Coder::code(x264_picture_t* input, X264Output& output) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t coded;
    x264_picture_init(&coded);
    const int size = x264_encoder_encode(mEncoder.get(), &nals, &count, input, &coded);
    if (size < 0) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    output.slices.clear();
    for (int i = 0; i < count; ++i) {
        if (nals[i].i_type == NAL_SLICE || nals[i].i_type == NAL_SLICE_IDR) {
            output.slices.push_back(withoutStartCode(nals[i]));
        }
    }
    output.keyFrame = coded.b_keyframe != 0;
    output.presentationTimeNs = coded.i_pts;
    output.quantizer = coded.i_qpplus1 - 1;
    output.reconstructedLuma = coded.img.i_plane > 0 ? coded.img.plane[0] : nullptr;
    output.reconstructedStride = coded.img.i_stride[0];
    return 1;
}

int X264Coder::delayedFrames() const {
    return x264_encoder_delayed_frames(mEncoder.get());
}

} // namespace platform::codec
