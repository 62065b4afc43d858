#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/codec/H264DecoderSession.h"

namespace media {

// Annex B access units as the H.264 renderers hand them to the decoder. A NAL unit begins behind a start code of
// three bytes (00 00 01) or four (00 00 00 01): encoders write the short form in front of every unit but the
// parameter sets and the first of a picture, and a receiver passes on what its encoder wrote. A unit ends where the
// next start code begins, the zero bytes in front of that code not counted.
class H264AnnexB {
public:
    static constexpr int kNalTypeIdr = 5;
    static constexpr int kNalTypeSps = 7;
    static constexpr int kNalTypePps = 8;

    // One NAL unit of an access unit: its first byte (its header, behind the start code), its length and its type.
    struct NalUnit {
        int32_t offset = 0;
        int32_t size = 0;
        int type = 0;
    };

    // The non-empty NAL units of the data, in order; none when the data does not begin with a start code (zero
    // bytes in front of the first one are allowed).
    static std::vector<NalUnit> units(const uint8_t* data, int32_t size);
    // The first unit of the type (kNalTypeSps, kNalTypePps), if any.
    static std::optional<NalUnit> find(const uint8_t* data, int32_t size, int type);
    // Whether one of the units is a slice of an IDR picture.
    static bool hasIdrSlice(const std::vector<NalUnit>& units);
    // The units, each behind its length as a 4-byte big-endian number (the form the decoder reads); none when there
    // is no memory. An empty unit for no units.
    static std::optional<platform::codec::H264AccessUnit> lengthPrefixed(const uint8_t* data,
                                                                         const std::vector<NalUnit>& units);
    static std::optional<platform::codec::H264AccessUnit> lengthPrefixed(const uint8_t* data, int32_t size);
};

} // namespace media
