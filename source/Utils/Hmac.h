#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace PLX {

// HMAC-SHA256 with a 32-byte key (login proof and session key). Starts with a random key.
class Hmac {
public:
    static constexpr int kKeyLength = 32;
    static constexpr int kDigestLength = 32;

    Hmac();
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    int setKey(const uint8_t* key); // kKeyLength bytes; 0, or eErrorCodeInvalid when missing
    const uint8_t* getKey() const { return mKey.data(); }

    // The full 32-byte tag of data under the key alone: nothing carries over between calls. eErrorCodeInvalid
    // when data or output is missing or length < 1.
    int digest(const uint8_t* data, int length, uint8_t* output);

    void generateKey(); // random key, not applied until applyKey
    void applyKey();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
    std::array<uint8_t, kKeyLength> mKey{};
};

} // namespace PLX
