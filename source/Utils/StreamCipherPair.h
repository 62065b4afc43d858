#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace PLX {

// An encryptor and a decryptor keyed with the same 32-byte key and IV, used as a stream: consecutive calls in one
// direction continue the key stream, and setting the key or the IV restarts both directions from the IV. The
// object starts with a random key and IV so that it is usable before the caller gives it real key material.
// Both directions run on OpenSSL, one context each, made once and given a new key or IV in place.
class StreamCipherPair {
public:
    static constexpr int kKeyLength = 32;
    static constexpr int kMaxIVLength = 16;

    virtual ~StreamCipherPair();
    StreamCipherPair(const StreamCipherPair&) = delete;
    StreamCipherPair& operator=(const StreamCipherPair&) = delete;

    int setKey(const uint8_t* key); // kKeyLength bytes; 0, or eErrorCodeInvalid when missing
    const uint8_t* getKey() const { return mKey.data(); }
    int setIV(const uint8_t* iv); // ivLength() bytes; 0, or eErrorCodeInvalid when missing
    const uint8_t* getIV() const { return mIV.data(); }
    int ivLength() const { return mIVLength; }

    // Both trust their buffers and return the given length; input and output may be the same buffer.
    int encrypt(const uint8_t* input, int length, uint8_t* output);
    int decrypt(const uint8_t* input, int length, uint8_t* output);

    void generateKey(); // random key, not applied until applyKey
    void generateIV();  // random IV, not applied until applyKey
    void applyKey();    // keys both directions with key and IV

protected:
    enum Kind { eAes256Cfb, eChaCha20 };

    StreamCipherPair(Kind kind, int ivLength);

private:
    // Gives both contexts the key (when withKey) and the IV, restarting their streams.
    void restart(bool withKey);

    Kind mKind;
    EVP_CIPHER_CTX* mEncryptor;
    EVP_CIPHER_CTX* mDecryptor;
    std::array<uint8_t, kKeyLength> mKey{};
    std::array<uint8_t, kMaxIVLength> mIV{};
    int mIVLength;
};

} // namespace PLX
