#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace CryptoPP {
class SymmetricCipher;
}
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace PLX {

// Encryption types of a data channel, as both ends name them in the stream set-up.
constexpr int kDataEncryptionNone = 0;
constexpr int kDataEncryptionChaCha20 = 1;
constexpr int kDataEncryptionSalsa20 = 2;

// The keyed call shared by the data-channel encryptors and decryptors: every non-empty call restarts the stream
// cipher under the 32-byte key with the counter's eight little-endian bytes as IV, XORs the key stream over the
// bytes and advances the counter. Both ends stay in step as long as they make the same sequence of non-empty
// calls. One cipher object is made at init and given only a new IV per call, so no key schedule runs per packet.
// ChaCha20 runs on OpenSSL (its vector code is several times faster), Salsa20 on Crypto++.
class DataStreamCipher {
public:
    enum Algorithm { eChaCha20, eSalsa20 };
    static constexpr int kKeyLength = 32;
    static constexpr int kIVLength = 8;

    explicit DataStreamCipher(Algorithm algorithm);
    ~DataStreamCipher();
    DataStreamCipher(const DataStreamCipher&) = delete;
    DataStreamCipher& operator=(const DataStreamCipher&) = delete;

    // Either argument may be missing, and then its current value stays. eErrorCodeBusy when already initialised;
    // eErrorCodeNoMem when the cipher cannot be made.
    int init(const uint8_t* key, const uint64_t* counter);
    void release();
    bool isInitialised() const { return mCipher != nullptr || mContext != nullptr; }

    // Returns length; a length <= 0 processes nothing and leaves the counter alone. Input and output may be the
    // same buffer.
    int apply(const uint8_t* input, int length, uint8_t* output);
    // One call of apply in pieces, for bytes that arrive a few at a time: restart begins it (the counter advances
    // as apply would advance it) and each proceed continues the key stream where the last piece ended, so restart
    // followed by proceed over consecutive pieces gives the bytes of one apply over the whole. A call of no bytes
    // at all must not restart: apply leaves the counter alone for it.
    void restart();
    int proceed(const uint8_t* input, int length, uint8_t* output);

    uint64_t counter() const { return mCounter; }

    // What the pass-through forms do: copy length bytes when length > 0, and return length.
    static int copy(const uint8_t* input, int length, uint8_t* output);

    // One object of Plain, ChaCha or Salsa as the encryption type says.
    template <class Base, class ChaCha, class Salsa> static std::unique_ptr<Base> create(int encryptionType) {
        switch (encryptionType) {
        case kDataEncryptionChaCha20:
            return std::make_unique<ChaCha>();
        case kDataEncryptionSalsa20:
            return std::make_unique<Salsa>();
        default:
            return std::make_unique<Base>();
        }
    }

private:
    Algorithm mAlgorithm;
    std::array<uint8_t, kKeyLength> mKey{};
    uint64_t mCounter = 0;
    std::unique_ptr<CryptoPP::SymmetricCipher> mCipher;
    EVP_CIPHER_CTX* mContext = nullptr;
};

} // namespace PLX
