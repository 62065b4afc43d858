#include "source/Utils/StreamCipherPair.h"

#include "source/Utils/ErrorCode.h"

#include <algorithm>

#include <crypto++/cryptlib.h>
#include <crypto++/misc.h>
#include <crypto++/osrng.h>

namespace PLX {

namespace {

// A fresh, automatically seeded pool for every generation keeps no generator state between objects.
void fillRandom(uint8_t* bytes, size_t length) {
    CryptoPP::AutoSeededRandomPool pool;
    pool.GenerateBlock(bytes, length);
}

int process(CryptoPP::SymmetricCipher& cipher, const uint8_t* input, int length, uint8_t* output) {
    if (length > 0) {
        cipher.ProcessData(output, input, static_cast<size_t>(length));
    }
    return length;
}

} // namespace

StreamCipherPair::StreamCipherPair(std::unique_ptr<CryptoPP::SymmetricCipher> encryptor,
                                   std::unique_ptr<CryptoPP::SymmetricCipher> decryptor, int ivLength)
    : mEncryptor(std::move(encryptor)), mDecryptor(std::move(decryptor)), mIVLength(ivLength) {
    generateKey();
    generateIV();
    applyKey();
}

StreamCipherPair::~StreamCipherPair() {
    CryptoPP::SecureWipeBuffer(mKey.data(), mKey.size());
    CryptoPP::SecureWipeBuffer(mIV.data(), mIV.size());
}

int StreamCipherPair::setKey(const uint8_t* key) {
    if (key == nullptr) {
        return eErrorCodeInvalid;
    }
    std::copy(key, key + kKeyLength, mKey.begin());
    applyKey();
    return eErrorCodeSuccess;
}

int StreamCipherPair::setIV(const uint8_t* iv) {
    if (iv == nullptr) {
        return eErrorCodeInvalid;
    }
    std::copy(iv, iv + mIVLength, mIV.begin());
    // Resynchronising restarts the key stream from the new IV without running the key schedule again.
    mEncryptor->Resynchronize(mIV.data(), mIVLength);
    mDecryptor->Resynchronize(mIV.data(), mIVLength);
    return eErrorCodeSuccess;
}

int StreamCipherPair::encrypt(const uint8_t* input, int length, uint8_t* output) {
    return process(*mEncryptor, input, length, output);
}

int StreamCipherPair::decrypt(const uint8_t* input, int length, uint8_t* output) {
    return process(*mDecryptor, input, length, output);
}

void StreamCipherPair::generateKey() {
    fillRandom(mKey.data(), mKey.size());
}

void StreamCipherPair::generateIV() {
    fillRandom(mIV.data(), static_cast<size_t>(mIVLength));
}

void StreamCipherPair::applyKey() {
    mEncryptor->SetKeyWithIV(mKey.data(), mKey.size(), mIV.data(), static_cast<size_t>(mIVLength));
    mDecryptor->SetKeyWithIV(mKey.data(), mKey.size(), mIV.data(), static_cast<size_t>(mIVLength));
}

} // namespace PLX
