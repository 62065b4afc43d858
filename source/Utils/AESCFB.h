#pragma once

#include "source/Utils/StreamCipherPair.h"

namespace PLX {

// AES-256 in cipher-feedback mode with 128-bit feedback: the channel handshake blocks and the log records.
class AESCFB : public StreamCipherPair {
public:
    static constexpr int kIVLength = 16;

    AESCFB();
};

} // namespace PLX
