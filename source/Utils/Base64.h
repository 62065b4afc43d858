#pragma once

#include <cstdint>

namespace PLX {

// Standard Base64 (RFC 4648 alphabet, "=" padding) over caller buffers, without allocation or state. Neither
// writes a terminating NUL; both leave the output untouched when they fail.

// Returns the number of characters written, 4 * ceil(count / 3); eErrorCodeInvalid when input or output is
// missing or count < 1; eErrorCodeNoBuffers when capacity is below the result.
int base64Encode(const uint8_t* input, int count, char* output, int capacity);

// Returns the number of bytes written: length / 4 * 3, less one for a final "=" and one more for a "=" just
// before it. eErrorCodeInvalid when text or output is missing or length is < 1 or not a multiple of 4;
// eErrorCodeNoBuffers when capacity is below the result. A character outside the alphabet, "=" included, counts
// as six zero bits.
int base64Decode(const char* text, int length, uint8_t* output, int capacity);

} // namespace PLX
