#pragma once

#include <cstdint>

namespace PLX {

// The type of a stream, as OpenStream names it. The sender sends types 1 and 4 (output streams) and receives types
// 2 and 3 (input streams); the receiver serves them the other way round. Any other type is refused.
enum StreamType : int32_t {
    // The sender's shared screen.
    eStreamTypeScreen = 1,
    // The receiver's picture sent back to a sender.
    eStreamTypeRemoteView = 2,
    // At most one is current at the receiver: starting one asks the owner of the previous one to stop it.
    eStreamTypeInput = 3,
    // The receiver keeps the last one started as current.
    eStreamTypeOutput = 4,
};

constexpr int32_t kStreamTypeMaximum = eStreamTypeOutput;

// Streams the sender sends (OutputStream at the sender, OutputStreamService at the receiver).
constexpr bool isOutputStreamType(int32_t type) {
    return type == eStreamTypeScreen || type == eStreamTypeOutput;
}

// Streams the sender receives (InputStream at the sender, InputStreamService at the receiver).
constexpr bool isInputStreamType(int32_t type) {
    return type == eStreamTypeRemoteView || type == eStreamTypeInput;
}

} // namespace PLX
