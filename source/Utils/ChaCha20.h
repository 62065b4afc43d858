#pragma once

#include "source/Utils/StreamCipherPair.h"

namespace PLX {

// ChaCha with 20 rounds in its first published form (64-bit IV, 64-bit block counter), shaped like AESCFB.
class ChaCha20 : public StreamCipherPair {
public:
    static constexpr int kIVLength = 8;

    ChaCha20();
};

} // namespace PLX
