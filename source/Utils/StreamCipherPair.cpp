#include "source/Utils/StreamCipherPair.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Random.h"

#include <algorithm>
#include <new>

#include <crypto++/misc.h>
#include <openssl/evp.h>

namespace PLX {

namespace {

// OpenSSL's ChaCha20 IV is 16 bytes: the 64-bit block counter, then the 64-bit IV of the original cipher.
constexpr int kOpenSslChaChaIVLength = 16;

// Straight from the kernel's generator: every object gets fresh bytes and no generator state is kept between them.
void fillRandom(uint8_t* bytes, size_t length) {
    randomBytes(bytes, static_cast<int>(length));
}

EVP_CIPHER_CTX* newContext() {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        throw std::bad_alloc();
    }
    return context;
}

int process(EVP_CIPHER_CTX* context, const uint8_t* input, int length, uint8_t* output) {
    if (length > 0) {
        int written = 0;
        EVP_CipherUpdate(context, output, &written, input, length);
    }
    return length;
}

} // namespace

StreamCipherPair::StreamCipherPair(Kind kind, int ivLength)
    : mKind(kind), mEncryptor(newContext()), mDecryptor(nullptr), mIVLength(ivLength) {
    try {
        mDecryptor = newContext();
    } catch (...) {
        EVP_CIPHER_CTX_free(mEncryptor);
        throw;
    }
    generateKey();
    generateIV();
    applyKey();
}

StreamCipherPair::~StreamCipherPair() {
    EVP_CIPHER_CTX_free(mEncryptor);
    EVP_CIPHER_CTX_free(mDecryptor);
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
    // A new IV alone restarts the key stream without running the key schedule again.
    restart(false);
    return eErrorCodeSuccess;
}

int StreamCipherPair::encrypt(const uint8_t* input, int length, uint8_t* output) {
    return process(mEncryptor, input, length, output);
}

int StreamCipherPair::decrypt(const uint8_t* input, int length, uint8_t* output) {
    return process(mDecryptor, input, length, output);
}

void StreamCipherPair::generateKey() {
    fillRandom(mKey.data(), mKey.size());
}

void StreamCipherPair::generateIV() {
    fillRandom(mIV.data(), static_cast<size_t>(mIVLength));
}

void StreamCipherPair::applyKey() {
    restart(true);
}

void StreamCipherPair::restart(bool withKey) {
    const EVP_CIPHER* cipher = nullptr;
    const uint8_t* key = nullptr;
    if (withKey) {
        cipher = mKind == eChaCha20 ? EVP_chacha20() : EVP_aes_256_cfb128();
        key = mKey.data();
    }
    std::array<uint8_t, kOpenSslChaChaIVLength> chachaIV{};
    const uint8_t* iv = mIV.data();
    if (mKind == eChaCha20) {
        std::copy(mIV.begin(), mIV.begin() + mIVLength, chachaIV.begin() + (kOpenSslChaChaIVLength - mIVLength));
        iv = chachaIV.data();
    }
    EVP_CipherInit_ex(mEncryptor, cipher, nullptr, key, iv, 1);
    EVP_CipherInit_ex(mDecryptor, cipher, nullptr, key, iv, 0);
}

} // namespace PLX
