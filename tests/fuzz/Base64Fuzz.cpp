// fuzz-libs: plx_utils
// The Base64 decoder takes peer texts (free texts and proofs in command messages, update signatures): any text
// of any length must be handled within the given capacity, and encoding then decoding gives the bytes back.
#include "source/Utils/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    const int length = static_cast<int>(size);
    const char* text = reinterpret_cast<const char*>(data);

    // Decoding into an exactly sized buffer, and into one that is one byte short, must stay inside it.
    std::vector<uint8_t> out(size / 4 * 3);
    const int decoded = PLX::base64Decode(text, length, out.data(), static_cast<int>(out.size()));
    if (decoded > static_cast<int>(out.size())) {
        std::abort();
    }
    if (decoded > 0) {
        std::vector<uint8_t> tight(static_cast<size_t>(decoded - 1));
        if (PLX::base64Decode(text, length, tight.data(), decoded - 1) >= 0) {
            std::abort();
        }
    }

    if (size > 0) {
        std::vector<char> encoded((size + 2) / 3 * 4);
        const int written = PLX::base64Encode(data, length, encoded.data(), static_cast<int>(encoded.size()));
        std::vector<uint8_t> back(size + 2);
        if (written != static_cast<int>(encoded.size()) ||
            PLX::base64Decode(encoded.data(), written, back.data(), static_cast<int>(back.size())) != length ||
            std::memcmp(back.data(), data, size) != 0) {
            std::abort();
        }
    }
    return 0;
}
