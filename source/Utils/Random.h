#pragma once

#include <cstdint>

namespace PLX {

// Fills count bytes (nothing when count <= 0) straight from the system's cryptographic generator: the bytes serve
// as protocol nonces, so they must not be guessable from an earlier draw.
void randomBytes(uint8_t* buffer, int count);

// Eight such bytes as one value: the nonces of sessions, streams and channels.
uint64_t randomNonce();

} // namespace PLX
