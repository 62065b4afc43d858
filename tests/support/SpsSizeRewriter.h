#pragma once

// Rewrites the picture size that an H.264 sequence parameter set announces, leaving everything else of it as it was:
// what a hostile receiver does to make a sender set up pictures far larger than the data it sends. The slices that
// follow keep covering their own few macroblocks; a decoder that believes the SPS makes whole pictures of the new
// size from them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/codec/H264Bitstream.h"

namespace testsupport {

class SpsSizeRewriter {
public:
    // The SPS (its NAL header byte first, emulation prevention in place, no start code) announcing width x height
    // (rounded up to whole macroblocks, no cropping); nothing when the SPS uses what this does not read (scaling
    // matrices, field coding, a truncated set).
    static std::optional<std::string> rewrite(const std::string& sps, int width, int height) {
        if (sps.size() < 4 || (sps[0] & 0x1F) != 7 || width < 16 || height < 16) {
            return std::nullopt;
        }
        const std::vector<uint8_t> rbsp = platform::codec::h264::unescape(
            std::span(reinterpret_cast<const uint8_t*>(sps.data()) + 1, sps.size() - 1));
        Reader in(rbsp);
        Writer out;
        // profile_idc, constraint flags, level_idc
        out.bits(in.bits(24), 24);
        const uint32_t profile = static_cast<uint32_t>(rbsp[0]);
        out.ue(in.ue()); // seq_parameter_set_id
        if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
            profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
            profile == 135) {
            const uint32_t chroma = in.ue();
            out.ue(chroma);
            if (chroma == 3) {
                out.bits(in.bits(1), 1); // separate_colour_plane_flag
            }
            out.ue(in.ue());         // bit_depth_luma_minus8
            out.ue(in.ue());         // bit_depth_chroma_minus8
            out.bits(in.bits(1), 1); // qpprime_y_zero_transform_bypass_flag
            const uint32_t scaling = in.bits(1);
            if (scaling != 0) {
                return std::nullopt;
            }
            out.bits(0, 1);
        }
        out.ue(in.ue()); // log2_max_frame_num_minus4
        const uint32_t pocType = in.ue();
        out.ue(pocType);
        if (pocType == 0) {
            out.ue(in.ue()); // log2_max_pic_order_cnt_lsb_minus4
        } else if (pocType == 1) {
            out.bits(in.bits(1), 1); // delta_pic_order_always_zero_flag
            out.ue(in.ue());         // offset_for_non_ref_pic (se, copied as its code)
            out.ue(in.ue());         // offset_for_top_to_bottom_field
            const uint32_t cycle = in.ue();
            out.ue(cycle);
            for (uint32_t i = 0; i < cycle && in.ok(); ++i) {
                out.ue(in.ue());
            }
        }
        out.ue(in.ue());         // max_num_ref_frames
        out.bits(in.bits(1), 1); // gaps_in_frame_num_value_allowed_flag
        in.ue();                 // pic_width_in_mbs_minus1
        in.ue();                 // pic_height_in_map_units_minus1
        out.ue(static_cast<uint32_t>((width + 15) / 16 - 1));
        out.ue(static_cast<uint32_t>((height + 15) / 16 - 1));
        if (in.bits(1) == 0) {
            return std::nullopt; // field coding: map units are pairs of macroblock rows
        }
        out.bits(1, 1);          // frame_mbs_only_flag
        out.bits(in.bits(1), 1); // direct_8x8_inference_flag
        if (in.bits(1) != 0) {   // frame_cropping_flag and its four offsets
            for (int i = 0; i < 4; ++i) {
                in.ue();
            }
        }
        out.bits(0, 1);
        // The rest (VUI) as it was, up to the stop bit, which ends the new set with its alignment.
        const size_t stop = lastSetBit(rbsp);
        if (!in.ok() || stop == 0 || in.position() > stop) {
            return std::nullopt;
        }
        while (in.position() < stop) {
            out.bits(in.bits(1), 1);
        }
        out.trailingBits();
        std::vector<uint8_t> unit(1, static_cast<uint8_t>(sps[0]));
        platform::codec::h264::escape(out.bytes(), unit);
        return std::string(unit.begin(), unit.end());
    }

private:
    using Reader = platform::codec::h264::BitReader;
    using Writer = platform::codec::h264::BitWriter;

    static size_t lastSetBit(const std::vector<uint8_t>& bytes) {
        for (size_t bit = bytes.size() * 8; bit > 0; --bit) {
            if (((bytes[(bit - 1) / 8] >> (7 - (bit - 1) % 8)) & 1U) != 0) {
                return bit - 1;
            }
        }
        return 0;
    }
};

} // namespace testsupport
