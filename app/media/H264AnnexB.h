#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/codec/H264DecoderSession.h"

namespace media {

// What the earlier renderers share with the remote-view decoder's rules: Annex B access units (4-byte start codes
// only) rewritten with 4-byte length prefixes, and parameter-set buffers that grow in blocks of 256 bytes.
class H264AnnexB {
public:
    static constexpr int32_t kParameterSetBlock = 256;

    // The NAL units from offset 0 as far as they follow one another without a gap, each behind its length. An
    // empty unit when the data does not begin with a start code; none when there is no memory.
    static std::optional<platform::codec::H264AccessUnit> lengthPrefixed(const uint8_t* data, int32_t size);

    // Stores a parameter set into the buffer, reusing it while the set fits: 0; eErrorCodeInvalid for a negative
    // length or missing bytes; eErrorCodeNoMem.
    static int32_t storeParameterSet(std::unique_ptr<uint8_t[]>& buffer, int32_t& capacity, int32_t& length,
                                     const uint8_t* bytes, int32_t newLength);
};

} // namespace media
