#pragma once

#include "source/Utils/DataStreamCipher.h"

#include <cstdint>
#include <memory>

namespace PLX {

// Enciphers what one data channel sends. This base form passes bytes through unchanged; the keyed forms below
// use the channel's stream cipher. The packet framing calls encrypt once per packet header and once per payload
// (whole or in pieces).
class DataEncryptor {
public:
    virtual ~DataEncryptor() = default;

    // key: 32 bytes, counter: the channel's send counter; either may be missing. The pass-through form stores
    // nothing and returns 0.
    virtual int init(const uint8_t* key, const uint64_t* counter);
    virtual void release();
    // Returns length. Input and output may be the same buffer.
    virtual int encrypt(const uint8_t* input, int length, uint8_t* output);
    // One encrypt in pieces, so a large payload can be written while the rest is still being enciphered:
    // beginPieces, then encryptPiece over consecutive pieces, gives what one encrypt over the whole gives
    // (DataStreamCipher::restart and proceed). Never begun for no bytes.
    virtual void beginPieces();
    virtual int encryptPiece(const uint8_t* input, int length, uint8_t* output);

    // The encryptor of a channel's encryption type: 1 ChaCha20, 2 Salsa20, anything else pass-through.
    static std::unique_ptr<DataEncryptor> create(int encryptionType);
};

template <DataStreamCipher::Algorithm kAlgorithm> class KeyedDataEncryptor final : public DataEncryptor {
public:
    int init(const uint8_t* key, const uint64_t* counter) override { return mStream.init(key, counter); }
    void release() override { mStream.release(); }
    int encrypt(const uint8_t* input, int length, uint8_t* output) override {
        return mStream.apply(input, length, output);
    }
    void beginPieces() override { mStream.restart(); }
    int encryptPiece(const uint8_t* input, int length, uint8_t* output) override {
        return mStream.proceed(input, length, output);
    }

private:
    DataStreamCipher mStream{kAlgorithm};
};

using DataEncryptorChaCha20 = KeyedDataEncryptor<DataStreamCipher::eChaCha20>;
using DataEncryptorSalsa20 = KeyedDataEncryptor<DataStreamCipher::eSalsa20>;

} // namespace PLX
