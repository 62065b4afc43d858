#include "source/Utils/ChaCha20.h"

namespace PLX {

// Bernstein's original cipher (not the IETF form) with 20 rounds: OpenSSL's ChaCha20 with the 64-bit block
// counter at 0 in front of the 64-bit IV.
ChaCha20::ChaCha20() : StreamCipherPair(eChaCha20, kIVLength) {}

} // namespace PLX
