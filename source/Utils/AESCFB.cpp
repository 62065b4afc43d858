#include "source/Utils/AESCFB.h"

namespace PLX {

// CFB with a whole block (128 bits) of feedback.
AESCFB::AESCFB() : StreamCipherPair(eAes256Cfb, kIVLength) {}

} // namespace PLX
