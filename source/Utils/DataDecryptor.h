#pragma once

#include "source/Utils/DataStreamCipher.h"

#include <cstdint>
#include <memory>

namespace PLX {

// Deciphers what one data channel receives; the mirror of DataEncryptor (both ciphers are additive, so the keyed
// call is the same in both directions).
class DataDecryptor {
public:
    virtual ~DataDecryptor() = default;

    // key: 32 bytes, counter: the channel's receive counter; either may be missing.
    virtual int init(const uint8_t* key, const uint64_t* counter);
    virtual void release();
    // Returns length. Input and output may be the same buffer.
    virtual int decrypt(const uint8_t* input, int length, uint8_t* output);
    // One decrypt in pieces, as the bytes arrive: beginPieces, then decryptPiece over consecutive pieces, gives
    // what one decrypt over the whole gives (DataStreamCipher::restart and proceed). Never begun for no bytes.
    virtual void beginPieces();
    virtual int decryptPiece(const uint8_t* input, int length, uint8_t* output);

    // The decryptor of a channel's encryption type: 1 ChaCha20, 2 Salsa20, anything else pass-through.
    static std::unique_ptr<DataDecryptor> create(int encryptionType);
};

template <DataStreamCipher::Algorithm kAlgorithm> class KeyedDataDecryptor final : public DataDecryptor {
public:
    int init(const uint8_t* key, const uint64_t* counter) override { return mStream.init(key, counter); }
    void release() override { mStream.release(); }
    int decrypt(const uint8_t* input, int length, uint8_t* output) override {
        return mStream.apply(input, length, output);
    }
    void beginPieces() override { mStream.restart(); }
    int decryptPiece(const uint8_t* input, int length, uint8_t* output) override {
        return mStream.proceed(input, length, output);
    }

private:
    DataStreamCipher mStream{kAlgorithm};
};

using DataDecryptorChaCha20 = KeyedDataDecryptor<DataStreamCipher::eChaCha20>;
using DataDecryptorSalsa20 = KeyedDataDecryptor<DataStreamCipher::eSalsa20>;

} // namespace PLX
