#include "source/Utils/ChaCha20.h"

#include <crypto++/chacha.h>

namespace PLX {

// Crypto++'s ChaCha is Bernstein's original cipher (not the IETF ChaChaTLS) and runs 20 rounds by default.
ChaCha20::ChaCha20()
    : StreamCipherPair(std::make_unique<CryptoPP::ChaCha::Encryption>(),
                       std::make_unique<CryptoPP::ChaCha::Decryption>(), kIVLength) {}

} // namespace PLX
