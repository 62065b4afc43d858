#include "source/Utils/AESCFB.h"

#include <crypto++/aes.h>
#include <crypto++/modes.h>

namespace PLX {

// Crypto++'s CFB mode feeds back a whole block unless told otherwise, which is the 128-bit form wanted here.
AESCFB::AESCFB()
    : StreamCipherPair(std::make_unique<CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption>(),
                       std::make_unique<CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption>(), kIVLength) {}

} // namespace PLX
