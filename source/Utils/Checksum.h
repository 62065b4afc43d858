#pragma once

#include <cstdint>

namespace PLX {

// The sum of the data read as big-endian 16-bit words, in 32-bit arithmetic and without folding; a final odd byte
// is the high byte of a word whose low byte is 0. A caller that checksums a prefix and then the data passes this
// sum of the prefix as the initial value of checksum.
uint32_t checksumAdd(const uint8_t* data, int length);

// The one's-complement Internet checksum (RFC 1071) over the data, started from initial instead of 0.
uint16_t checksum(const uint8_t* data, int length, uint32_t initial);

} // namespace PLX
