#include "source/Utils/Base64.h"

#include "source/Utils/ErrorCode.h"

#include <array>

namespace PLX {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> makeInverse() {
    std::array<uint8_t, 256> inverse{};
    for (int i = 0; i < 64; ++i) {
        inverse[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
    return inverse;
}

constexpr std::array<uint8_t, 256> kInverse = makeInverse();

} // namespace

int base64Encode(const uint8_t* input, int count, char* output, int capacity) {
    if (input == nullptr || output == nullptr || count < 1) {
        return eErrorCodeInvalid;
    }
    const int64_t result = (static_cast<int64_t>(count) + 2) / 3 * 4;
    if (capacity < result) {
        return eErrorCodeNoBuffers;
    }
    char* out = output;
    for (int i = 0; i < count; i += 3) {
        const uint32_t b0 = input[i];
        const uint32_t b1 = i + 1 < count ? input[i + 1] : 0;
        const uint32_t b2 = i + 2 < count ? input[i + 2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        *out++ = kAlphabet[(group >> 18) & 0x3F];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = kAlphabet[(group >> 6) & 0x3F];
        *out++ = kAlphabet[group & 0x3F];
    }
    if (count % 3 == 1) {
        out[-2] = '=';
    }
    if (count % 3 != 0) {
        out[-1] = '=';
    }
    return static_cast<int>(result);
}

int base64Decode(const char* text, int length, uint8_t* output, int capacity) {
    if (text == nullptr || output == nullptr || length < 1 || length % 4 != 0) {
        return eErrorCodeInvalid;
    }
    int result = length / 4 * 3;
    if (text[length - 1] == '=') {
        --result;
    }
    if (text[length - 2] == '=') {
        --result;
    }
    if (capacity < result) {
        return eErrorCodeNoBuffers;
    }
    int written = 0;
    for (int i = 0; i < length; i += 4) {
        uint32_t group = 0;
        for (int j = 0; j < 4; ++j) {
            group = (group << 6) | kInverse[static_cast<uint8_t>(text[i + j])];
        }
        const uint8_t bytes[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                  static_cast<uint8_t>(group)};
        for (int j = 0; j < 3 && written < result; ++j) {
            output[written++] = bytes[j];
        }
    }
    return result;
}

} // namespace PLX
