#include "platform/codec/H264RepeatSplice.h"

#include "platform/codec/H264Bitstream.h"

#include <algorithm>

namespace platform::codec {

namespace {

constexpr int kNalTypeSlice = 1;
constexpr int kNalTypeIdrSlice = 5;
constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;
// nal_ref_idc 2 (a reference picture, as the encoder marks its P pictures), type 1.
constexpr uint8_t kSkipNalHeader = (2 << 5) | kNalTypeSlice;
// slice_type 5: a P slice, and every slice of the picture is one.
constexpr uint32_t kSliceTypeAllP = 5;
// Slice headers put frame_num within their first few bytes; this many bytes hold it with room to spare.
constexpr size_t kHeaderBytes = 24;

bool highProfile(uint32_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

// Writes the value's low `count` bits, most significant first, from bit `at` of the bytes on.
void setBits(uint8_t* bytes, size_t at, int count, uint32_t value) {
    for (int i = 0; i < count; ++i) {
        const size_t bit = at + static_cast<size_t>(i);
        const auto mask = static_cast<uint8_t>(0x80U >> (bit % 8));
        if (((value >> (count - 1 - i)) & 1U) != 0) {
            bytes[bit / 8] |= mask;
        } else {
            bytes[bit / 8] &= static_cast<uint8_t>(~mask);
        }
    }
}

} // namespace

std::optional<H264RepeatSplice> H264RepeatSplice::create(std::span<const uint8_t> sps, std::span<const uint8_t> pps) {
    if (sps.size() < 4 || (sps[0] & 0x1F) != kNalTypeSps || pps.size() < 2 || (pps[0] & 0x1F) != kNalTypePps) {
        return std::nullopt;
    }
    H264RepeatSplice splice;
    const std::vector<uint8_t> seq = h264::unescape(sps.subspan(1));
    h264::BitReader in(seq);
    const uint32_t profile = in.bits(8);
    in.bits(16); // constraint flags, level_idc
    const uint32_t seqId = in.ue();
    if (highProfile(profile)) {
        if (in.ue() == 3) {        // chroma_format_idc
            if (in.bits(1) != 0) { // separate_colour_plane_flag: three colour planes, each with its own slices
                return std::nullopt;
            }
        }
        in.ue();                 // bit_depth_luma_minus8
        in.ue();                 // bit_depth_chroma_minus8
        in.bits(1);              // qpprime_y_zero_transform_bypass_flag
        if (in.bits(1) != 0) {   // seq_scaling_matrix_present_flag
            return std::nullopt; // (the splice would have to read the lists to get past them)
        }
    }
    splice.mFrameNumBits = static_cast<int>(in.ue()) + 4;
    if (in.ue() != 2) { // pic_order_cnt_type: other types put a picture order field in every slice header
        return std::nullopt;
    }
    in.ue();                 // max_num_ref_frames
    if (in.bits(1) != 0) {   // gaps_in_frame_num_value_allowed_flag
        return std::nullopt; // (decoders would take a renumbering slip for lost pictures)
    }
    const uint32_t widthInMbs = in.ue() + 1;
    const uint32_t heightInMbs = in.ue() + 1;
    if (in.bits(1) != 1 || !in.ok() || splice.mFrameNumBits > 16) { // frame_mbs_only_flag
        return std::nullopt;
    }
    splice.mMacroblocks = widthInMbs * heightInMbs;

    const std::vector<uint8_t> pic = h264::unescape(pps.subspan(1));
    h264::BitReader p(pic);
    splice.mPictureParameterSetId = p.ue();
    if (p.ue() != seqId) {
        return std::nullopt;
    }
    if (p.bits(1) != 0) { // entropy_coding_mode_flag: CABAC
        return std::nullopt;
    }
    p.bits(1);         // bottom_field_pic_order_in_frame_present_flag
    if (p.ue() != 0) { // num_slice_groups_minus1
        return std::nullopt;
    }
    p.ue();               // num_ref_idx_l0_default_active_minus1
    p.ue();               // num_ref_idx_l1_default_active_minus1
    if (p.bits(1) != 0) { // weighted_pred_flag: P slices would carry a weight table
        return std::nullopt;
    }
    p.bits(2); // weighted_bipred_idc
    p.ue();    // pic_init_qp_minus26
    p.ue();    // pic_init_qs_minus26
    p.ue();    // chroma_qp_index_offset
    splice.mDeblockingControl = p.bits(1) != 0;
    p.bits(1); // constrained_intra_pred_flag
    splice.mRedundantPictureCount = p.bits(1) != 0;
    if (!p.ok()) {
        return std::nullopt;
    }
    return splice;
}

bool H264RepeatSplice::follow(std::span<const std::span<uint8_t>> units, std::vector<std::span<const uint8_t>>& out) {
    out.clear();
    mRewritten.clear();
    bool key = false;
    for (const std::span<uint8_t> unit : units) {
        key = key || (!unit.empty() && (unit[0] & 0x1F) == kNalTypeIdrSlice);
    }
    const uint32_t frameNum = key ? 0 : (mFrameNum + 1) & ((1U << mFrameNumBits) - 1);
    for (const std::span<uint8_t> unit : units) {
        std::span<const uint8_t> sent = unit;
        if (!key && !unit.empty() && (unit[0] & 0x1F) == kNalTypeSlice && !renumber(unit, frameNum, sent)) {
            return false;
        }
        out.push_back(sent);
    }
    mFrameNum = frameNum;
    return true;
}

bool H264RepeatSplice::renumber(std::span<uint8_t> unit, uint32_t frameNum, std::span<const uint8_t>& out) {
    bool done = false;
    if (!renumberInPlace(unit, frameNum, done)) {
        return false;
    }
    if (done) {
        out = unit;
        return true;
    }
    // Written anew: the whole payload to its RBSP, the field set, and back.
    std::vector<uint8_t> rbsp = h264::unescape(unit.subspan(1));
    h264::BitReader in(rbsp);
    in.ue(); // first_mb_in_slice
    in.ue(); // slice_type
    in.ue(); // pic_parameter_set_id
    const size_t at = in.position();
    if (!in.ok() || at + static_cast<size_t>(mFrameNumBits) > rbsp.size() * 8) {
        return false;
    }
    setBits(rbsp.data(), at, mFrameNumBits, frameNum);
    std::vector<uint8_t>& written = mRewritten.emplace_back();
    written.push_back(unit[0]);
    h264::escape(rbsp, written);
    out = written;
    return true;
}

// The common case: no emulation prevention byte among the header's first bytes, so its bits are the payload's own,
// and the new field makes no zero run that would need one.
bool H264RepeatSplice::renumberInPlace(std::span<uint8_t> unit, uint32_t frameNum, bool& done) {
    done = false;
    const std::span<uint8_t> payload = unit.subspan(1);
    const size_t length = std::min(payload.size(), kHeaderBytes);
    int zeros = 0;
    for (size_t i = 0; i < length; ++i) {
        if (zeros >= 2 && payload[i] == 3) {
            return true; // escaped: written anew
        }
        zeros = payload[i] == 0 ? zeros + 1 : 0;
    }
    uint8_t header[kHeaderBytes] = {};
    std::copy_n(payload.begin(), length, header);
    h264::BitReader in(std::span<const uint8_t>(header, length));
    in.ue(); // first_mb_in_slice
    in.ue(); // slice_type
    in.ue(); // pic_parameter_set_id
    const size_t at = in.position();
    const uint32_t old = in.bits(mFrameNumBits);
    if (!in.ok()) {
        return payload.size() > kHeaderBytes; // a longer header is read whole when written anew
    }
    if (old == frameNum) {
        done = true;
        return true;
    }
    setBits(header, at, mFrameNumBits, frameNum);
    const size_t first = at / 8;
    const size_t last = (at + static_cast<size_t>(mFrameNumBits) - 1) / 8;
    // Every three bytes that overlap the changed ones: 00 00 0x (x <= 3) must not appear in a payload.
    for (size_t i = first >= 2 ? first - 2 : 0; i <= last && i + 2 < length; ++i) {
        if (header[i] == 0 && header[i + 1] == 0 && header[i + 2] <= 3) {
            return true; // written anew, with its emulation prevention
        }
    }
    std::copy(header + first, header + last + 1, payload.begin() + static_cast<std::ptrdiff_t>(first));
    done = true;
    return true;
}

std::optional<uint32_t> H264RepeatSplice::idrPictureId(std::span<const uint8_t> unit) const {
    if (unit.size() < 2 || (unit[0] & 0x1F) != kNalTypeIdrSlice) {
        return std::nullopt;
    }
    // The field lies within the header's first bytes; reading those is enough.
    const std::vector<uint8_t> rbsp = h264::unescape(unit.subspan(1, std::min(unit.size() - 1, kHeaderBytes)));
    h264::BitReader in(rbsp);
    in.ue(); // first_mb_in_slice
    in.ue(); // slice_type
    in.ue(); // pic_parameter_set_id
    in.bits(mFrameNumBits);
    const uint32_t id = in.ue();
    if (!in.ok()) {
        return std::nullopt;
    }
    return id;
}

bool H264RepeatSplice::withIdrPictureId(std::span<const uint8_t> unit, uint32_t id, std::vector<uint8_t>& out) const {
    out.clear();
    if (unit.size() < 2 || (unit[0] & 0x1F) != kNalTypeIdrSlice) {
        return false;
    }
    const std::vector<uint8_t> rbsp = h264::unescape(unit.subspan(1));
    h264::BitReader in(rbsp);
    in.ue(); // first_mb_in_slice
    in.ue(); // slice_type
    in.ue(); // pic_parameter_set_id
    in.bits(mFrameNumBits);
    const size_t before = in.position();
    in.ue(); // idr_pic_id
    const size_t after = in.position();
    // The rest runs to the stop bit, the last bit set; the zero bits behind it only fill the last byte.
    size_t end = rbsp.size();
    while (end > 0 && rbsp[end - 1] == 0) {
        --end;
    }
    if (!in.ok() || end == 0) {
        return false;
    }
    const size_t stop = end * 8 - 1 - static_cast<size_t>(__builtin_ctz(rbsp[end - 1]));
    if (stop < after) {
        return false;
    }
    h264::BitWriter written;
    written.append(rbsp, 0, before);
    written.ue(id);
    written.append(rbsp, after, stop - after);
    written.trailingBits();
    out.push_back(unit[0]);
    h264::escape(written.bytes(), out);
    return true;
}

std::span<const uint8_t> H264RepeatSplice::skipPicture() {
    mFrameNum = (mFrameNum + 1) & ((1U << mFrameNumBits) - 1);
    h264::BitWriter out;
    out.ue(0);              // first_mb_in_slice
    out.ue(kSliceTypeAllP); // slice_type
    out.ue(mPictureParameterSetId);
    out.bits(mFrameNum, mFrameNumBits);
    if (mRedundantPictureCount) {
        out.ue(0); // redundant_pic_cnt
    }
    out.bits(0, 1); // num_ref_idx_active_override_flag
    out.bits(0, 1); // ref_pic_list_modification_flag_l0
    out.bits(0, 1); // adaptive_ref_pic_marking_mode_flag: the sliding window, as the encoder's own pictures
    out.ue(0);      // slice_qp_delta
    if (mDeblockingControl) {
        out.ue(1); // disable_deblocking_filter_idc: nothing to filter in a copy
    }
    out.ue(mMacroblocks); // mb_skip_run: the whole picture
    out.trailingBits();
    mSkip.clear();
    mSkip.push_back(kSkipNalHeader);
    h264::escape(out.bytes(), mSkip);
    return mSkip;
}

} // namespace platform::codec
