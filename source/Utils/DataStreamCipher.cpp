#include "source/Utils/DataStreamCipher.h"

#include "source/Utils/ErrorCode.h"

#include <algorithm>
#include <cstring>

#include <crypto++/misc.h>
#include <crypto++/salsa.h>
#include <openssl/evp.h>

namespace PLX {

namespace {

// OpenSSL's ChaCha20 takes a 16-byte IV: the block counter in the first eight bytes and the nonce in the last
// eight, both little-endian. A zero counter and the nonce in the second half is the original 64-bit-IV cipher.
constexpr int kOpenSslIVLength = 16;

} // namespace

DataStreamCipher::DataStreamCipher(Algorithm algorithm) : mAlgorithm(algorithm) {}

DataStreamCipher::~DataStreamCipher() {
    release();
    CryptoPP::SecureWipeBuffer(mKey.data(), mKey.size());
}

int DataStreamCipher::init(const uint8_t* key, const uint64_t* counter) {
    if (isInitialised()) {
        return eErrorCodeBusy;
    }
    if (key != nullptr) {
        std::copy(key, key + kKeyLength, mKey.begin());
    }
    if (counter != nullptr) {
        mCounter = *counter;
    }
    const std::array<uint8_t, kOpenSslIVLength> iv{};
    if (mAlgorithm == eChaCha20) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        if (context == nullptr || EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, mKey.data(), iv.data()) != 1) {
            EVP_CIPHER_CTX_free(context);
            return eErrorCodeNoMem;
        }
        mContext = context;
        return eErrorCodeSuccess;
    }
    // Crypto++'s Salsa20 defaults to 20 rounds and takes the 8-byte IV as it stands.
    mCipher = std::make_unique<CryptoPP::Salsa20::Encryption>();
    mCipher->SetKeyWithIV(mKey.data(), mKey.size(), iv.data(), kIVLength);
    return eErrorCodeSuccess;
}

void DataStreamCipher::release() {
    mCipher.reset();
    // Freeing the context also wipes the key schedule it holds.
    EVP_CIPHER_CTX_free(mContext);
    mContext = nullptr;
}

int DataStreamCipher::apply(const uint8_t* input, int length, uint8_t* output) {
    if (length <= 0) {
        return length;
    }
    restart();
    return proceed(input, length, output);
}

void DataStreamCipher::restart() {
    std::array<uint8_t, kOpenSslIVLength> iv{};
    for (int i = 0; i < kIVLength; ++i) {
        iv[kOpenSslIVLength - kIVLength + i] = static_cast<uint8_t>(mCounter >> (8 * i));
    }
    if (mContext != nullptr) {
        // A new IV alone keeps the key and restarts the key stream at block 0.
        EVP_EncryptInit_ex(mContext, nullptr, nullptr, nullptr, iv.data());
    } else if (mCipher) {
        mCipher->Resynchronize(iv.data() + kOpenSslIVLength - kIVLength, kIVLength);
    }
    ++mCounter;
}

int DataStreamCipher::proceed(const uint8_t* input, int length, uint8_t* output) {
    if (length <= 0) {
        return length;
    }
    // Both keep their place in the key stream between calls, partial blocks included.
    if (mContext != nullptr) {
        int written = 0;
        EVP_EncryptUpdate(mContext, output, &written, input, length);
    } else if (mCipher) {
        mCipher->ProcessData(output, input, static_cast<size_t>(length));
    }
    return length;
}

int DataStreamCipher::copy(const uint8_t* input, int length, uint8_t* output) {
    if (length > 0 && input != output) {
        std::memmove(output, input, static_cast<size_t>(length));
    }
    return length;
}

} // namespace PLX
