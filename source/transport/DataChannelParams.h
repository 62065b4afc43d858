#pragma once

#include <cstdint>

namespace PLX {

// How one data channel enciphers, filled by whoever opens it. One side's send counter is the other side's receive
// counter; both come from the nonces exchanged on the command channel.
struct DataChannelParams {
    static constexpr int kKeyLength = 32;

    int32_t encryptionType = 0; // 1 ChaCha20, 2 Salsa20, any other value no encryption
    uint8_t key[kKeyLength] = {};
    uint64_t sendCounter = 0;    // starting counter of this side's encryptor
    uint64_t receiveCounter = 0; // starting counter of this side's decryptor
    int32_t maximumPacketSize = 0;
};

} // namespace PLX
