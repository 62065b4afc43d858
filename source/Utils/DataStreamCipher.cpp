#include "source/Utils/DataStreamCipher.h"

#include "source/Utils/ErrorCode.h"

#include <algorithm>
#include <cstring>

#include <crypto++/chacha.h>
#include <crypto++/misc.h>
#include <crypto++/salsa.h>

namespace PLX {

DataStreamCipher::DataStreamCipher(Algorithm algorithm) : mAlgorithm(algorithm) {}

DataStreamCipher::~DataStreamCipher() {
    CryptoPP::SecureWipeBuffer(mKey.data(), mKey.size());
}

int DataStreamCipher::init(const uint8_t* key, const uint64_t* counter) {
    if (mCipher) {
        return eErrorCodeBusy;
    }
    if (key != nullptr) {
        std::copy(key, key + kKeyLength, mKey.begin());
    }
    if (counter != nullptr) {
        mCounter = *counter;
    }
    // Crypto++'s ChaCha is the original 64-bit-IV cipher; both it and Salsa20 default to 20 rounds.
    if (mAlgorithm == eChaCha20) {
        mCipher = std::make_unique<CryptoPP::ChaCha::Encryption>();
    } else {
        mCipher = std::make_unique<CryptoPP::Salsa20::Encryption>();
    }
    const std::array<uint8_t, kIVLength> iv{};
    mCipher->SetKeyWithIV(mKey.data(), mKey.size(), iv.data(), iv.size());
    return eErrorCodeSuccess;
}

void DataStreamCipher::release() {
    mCipher.reset();
}

int DataStreamCipher::apply(const uint8_t* input, int length, uint8_t* output) {
    if (length <= 0) {
        return length;
    }
    std::array<uint8_t, kIVLength> iv;
    for (int i = 0; i < kIVLength; ++i) {
        iv[i] = static_cast<uint8_t>(mCounter >> (8 * i));
    }
    mCipher->Resynchronize(iv.data(), kIVLength);
    mCipher->ProcessData(output, input, static_cast<size_t>(length));
    ++mCounter;
    return length;
}

int DataStreamCipher::copy(const uint8_t* input, int length, uint8_t* output) {
    if (length > 0 && input != output) {
        std::memmove(output, input, static_cast<size_t>(length));
    }
    return length;
}

} // namespace PLX
