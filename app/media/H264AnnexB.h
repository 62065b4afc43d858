#pragma once

#include <cstdint>
#include <optional>

#include "platform/codec/H264DecoderSession.h"

namespace media {

// What the earlier renderers share with the remote-view decoder's rules: Annex B access units (4-byte start codes
// only) rewritten with 4-byte length prefixes for the decoder.
class H264AnnexB {
public:
    // How far the NAL units from offset 0 follow one another without a gap (0 when the data does not begin with a
    // start code); idr, when given, tells whether one of them is a slice of an IDR picture.
    static int32_t contiguousEnd(const uint8_t* data, int32_t size, bool* idr = nullptr);
    // The NAL units of data up to end (an end contiguousEnd gave), each behind its length; none when there is no
    // memory.
    static std::optional<platform::codec::H264AccessUnit> lengthPrefixedUpTo(const uint8_t* data, int32_t end);
    // The NAL units from offset 0 as far as they follow one another without a gap, each behind its length. An
    // empty unit when the data does not begin with a start code; none when there is no memory.
    static std::optional<platform::codec::H264AccessUnit> lengthPrefixed(const uint8_t* data, int32_t size);
};

} // namespace media
