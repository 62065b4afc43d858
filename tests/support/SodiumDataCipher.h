#pragma once

// The data-channel cipher rebuilt on libsodium, independently of the library's Crypto++ wrappers: every non-empty
// call runs the original ChaCha20 (64-bit nonce) or Salsa20 under the 32-byte key with the counter's eight
// little-endian bytes as nonce and block counter 0, then advances the counter. Type 0 passes bytes through.

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace testsupport {

class SodiumDataCipher {
public:
    static constexpr int kNone = 0;
    static constexpr int kChaCha20 = 1;
    static constexpr int kSalsa20 = 2;

    SodiumDataCipher() = default;
    SodiumDataCipher(int type, const uint8_t* key, uint64_t counter) : mType(type), mCounter(counter) {
        if (sodium_init() < 0) {
            throw std::runtime_error("sodium_init");
        }
        for (size_t i = 0; i < mKey.size(); ++i) {
            mKey[i] = key[i];
        }
    }

    static std::array<uint8_t, 8> nonceOf(uint64_t counter) {
        std::array<uint8_t, 8> nonce;
        for (size_t i = 0; i < nonce.size(); ++i) {
            nonce[i] = static_cast<uint8_t>(counter >> (8 * i));
        }
        return nonce;
    }

    // One cipher call over the bytes, in place.
    void apply(uint8_t* data, size_t length) {
        if (length == 0) {
            return;
        }
        const std::array<uint8_t, 8> nonce = nonceOf(mCounter);
        if (mType == kChaCha20) {
            crypto_stream_chacha20_xor_ic(data, data, length, nonce.data(), 0, mKey.data());
        } else if (mType == kSalsa20) {
            crypto_stream_salsa20_xor_ic(data, data, length, nonce.data(), 0, mKey.data());
        }
        ++mCounter;
    }

    uint64_t counter() const { return mCounter; }

private:
    int mType = kNone;
    std::array<uint8_t, 32> mKey{};
    uint64_t mCounter = 0;
};

} // namespace testsupport
