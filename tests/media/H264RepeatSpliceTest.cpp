// test-labels: unit
// The repeat splice on hand-made parameter sets and slice headers: which streams it refuses, and how a slice's frame
// number is changed, in place or written anew where the new bits need emulation prevention (or no longer do). That
// the copies it writes decode as copies, and that an encoder's stream stays whole, is shown by ffmpeg in
// VideoEncoderH264Test.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/codec/H264Bitstream.h"
#include "platform/codec/H264RepeatSplice.h"

using platform::codec::H264RepeatSplice;
namespace h264 = platform::codec::h264;

namespace {

struct Sets {
    uint32_t pictureOrderType = 2;
    bool gapsAllowed = false;
    bool cabac = false;
    bool weighted = false;
};

// A Baseline SPS of 320 x 240 with 8-bit frame numbers, and its PPS.
std::vector<uint8_t> sequenceSet(const Sets& sets) {
    h264::BitWriter out;
    out.bits(66, 8); // profile_idc
    out.bits(0, 8);  // constraint flags
    out.bits(30, 8); // level_idc
    out.ue(0);       // seq_parameter_set_id
    out.ue(4);       // log2_max_frame_num_minus4
    out.ue(sets.pictureOrderType);
    if (sets.pictureOrderType == 0) {
        out.ue(2); // log2_max_pic_order_cnt_lsb_minus4
    }
    out.ue(1); // max_num_ref_frames
    out.bits(sets.gapsAllowed ? 1 : 0, 1);
    out.ue(19);     // pic_width_in_mbs_minus1
    out.ue(14);     // pic_height_in_map_units_minus1
    out.bits(1, 1); // frame_mbs_only_flag
    out.bits(1, 1); // direct_8x8_inference_flag
    out.bits(0, 1); // frame_cropping_flag
    out.bits(0, 1); // vui_parameters_present_flag
    out.trailingBits();
    std::vector<uint8_t> unit = {0x67};
    h264::escape(out.bytes(), unit);
    return unit;
}

std::vector<uint8_t> pictureSet(const Sets& sets) {
    h264::BitWriter out;
    out.ue(0); // pic_parameter_set_id
    out.ue(0); // seq_parameter_set_id
    out.bits(sets.cabac ? 1 : 0, 1);
    out.bits(0, 1); // bottom_field_pic_order_in_frame_present_flag
    out.ue(0);      // num_slice_groups_minus1
    out.ue(0);      // num_ref_idx_l0_default_active_minus1
    out.ue(0);      // num_ref_idx_l1_default_active_minus1
    out.bits(sets.weighted ? 1 : 0, 1);
    out.bits(0, 2); // weighted_bipred_idc
    out.ue(0);      // pic_init_qp_minus26
    out.ue(0);      // pic_init_qs_minus26
    out.ue(0);      // chroma_qp_index_offset
    out.bits(1, 1); // deblocking_filter_control_present_flag
    out.bits(0, 1); // constrained_intra_pred_flag
    out.bits(0, 1); // redundant_pic_cnt_present_flag
    out.trailingBits();
    std::vector<uint8_t> unit = {0x68};
    h264::escape(out.bytes(), unit);
    return unit;
}

// The splice, its last frame number set to `last`.
H264RepeatSplice spliceAt(uint32_t last) {
    auto splice = H264RepeatSplice::create(sequenceSet({}), pictureSet({}));
    EXPECT_TRUE(splice.has_value());
    splice->restartAtKeyFrame();
    while (splice->frameNum() != last) {
        splice->skipPicture();
    }
    return *splice;
}

} // namespace

TEST(H264RepeatSpliceTest, StreamsItCannotWriteIntoAreRefused) {
    struct Case {
        const char* what;
        Sets sets;
        bool taken;
    };
    const Case cases[] = {
        {"a low-delay Baseline stream", {}, true},
        {"picture order counts in every slice", {.pictureOrderType = 0}, false},
        {"gaps in frame numbers allowed", {.gapsAllowed = true}, false},
        {"CABAC", {.cabac = true}, false},
        {"weighted prediction", {.weighted = true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(H264RepeatSplice::create(sequenceSet(c.sets), pictureSet(c.sets)).has_value(), c.taken) << c.what;
    }
    const std::vector<uint8_t> sps = sequenceSet({});
    EXPECT_FALSE(H264RepeatSplice::create(std::span(sps).first(3), pictureSet({})).has_value()) << "a cut SPS";
    EXPECT_FALSE(H264RepeatSplice::create(pictureSet({}), sps).has_value()) << "the sets swapped";
}

// A P slice's payload: first_mb_in_slice 0 ('1'), slice_type 5 ('00110'), pic_parameter_set_id 0 ('1'), then the
// 8-bit frame number across the first two bytes (its last bit at bit 1 of the second byte), then the rest.
TEST(H264RepeatSpliceTest, AnEncodersSliceIsRenumberedWithItsEmulationPreventionRight) {
    struct Case {
        const char* what;
        uint32_t last; // the stream's last frame number: the slice gets the next
        std::vector<uint8_t> payload;
        std::vector<uint8_t> expected;
        bool inPlace;
    };
    const Case cases[] = {
        {"plain bits, changed in place", 5, {0x9A, 0x0A, 0x55, 0xFF, 0x80}, {0x9A, 0x0C, 0x55, 0xFF, 0x80}, true},
        {"the same number, left alone", 5, {0x9A, 0x0C, 0x55, 0xFF, 0x80}, {0x9A, 0x0C, 0x55, 0xFF, 0x80}, true},
        {"the new number makes 00 00 01, which gets its 03",
         255,
         {0x9A, 0x02, 0x00, 0x01, 0xFF, 0x80},
         {0x9A, 0x00, 0x00, 0x03, 0x01, 0xFF, 0x80},
         false},
        {"the old number's 03 is no longer needed",
         0,
         {0x9A, 0x00, 0x00, 0x03, 0x01, 0xFF, 0x80},
         {0x9A, 0x02, 0x00, 0x01, 0xFF, 0x80},
         false},
    };
    for (const Case& c : cases) {
        H264RepeatSplice splice = spliceAt(c.last);
        std::vector<uint8_t> unit = {0x41};
        unit.insert(unit.end(), c.payload.begin(), c.payload.end());
        const std::span<uint8_t> units[] = {unit};
        std::vector<std::span<const uint8_t>> out;
        ASSERT_TRUE(splice.follow(units, out)) << c.what;
        ASSERT_EQ(out.size(), 1u) << c.what;
        std::vector<uint8_t> expected = {0x41};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(std::vector<uint8_t>(out[0].begin(), out[0].end()), expected) << c.what;
        EXPECT_EQ(out[0].data() == unit.data(), c.inPlace) << c.what;
    }
}

TEST(H264RepeatSpliceTest, KeyFramesRestartTheNumberingAndOtherUnitsPassUntouched) {
    H264RepeatSplice splice = spliceAt(9);
    std::vector<uint8_t> sei = {0x06, 0x05, 0x01, 0xAA, 0x80};
    std::vector<uint8_t> idr = {0x65, 0x88, 0x84, 0x21, 0x80};
    const std::span<uint8_t> key[] = {sei, idr};
    std::vector<std::span<const uint8_t>> out;
    ASSERT_TRUE(splice.follow(key, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data(), sei.data());
    EXPECT_EQ(out[1].data(), idr.data());
    EXPECT_EQ(splice.frameNum(), 0u);

    // The copy after it is number 1: '1' '00110' '1' then 00000001 across the byte boundary.
    const std::span<const uint8_t> copy = splice.skipPicture();
    ASSERT_GE(copy.size(), 3u);
    EXPECT_EQ(copy[0], 0x41);
    EXPECT_EQ(copy[1], 0x9A);
    EXPECT_EQ(copy[2] >> 1, 0x01);

    // A slice whose header is cut short cannot be renumbered.
    std::vector<uint8_t> cut = {0x41, 0x9A};
    const std::span<uint8_t> broken[] = {cut};
    EXPECT_FALSE(splice.follow(broken, out));
}
