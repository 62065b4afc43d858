#include "source/Utils/Hmac.h"

#include "source/Utils/ErrorCode.h"

#include <algorithm>

#include <crypto++/hmac.h>
#include <crypto++/misc.h>
#include <crypto++/osrng.h>
#include <crypto++/sha.h>

namespace PLX {

struct Hmac::Impl {
    CryptoPP::HMAC<CryptoPP::SHA256> mac;
};

Hmac::Hmac() : mImpl(std::make_unique<Impl>()) {
    generateKey();
    applyKey();
}

Hmac::~Hmac() {
    CryptoPP::SecureWipeBuffer(mKey.data(), mKey.size());
}

int Hmac::setKey(const uint8_t* key) {
    if (key == nullptr) {
        return eErrorCodeInvalid;
    }
    std::copy(key, key + kKeyLength, mKey.begin());
    applyKey();
    return eErrorCodeSuccess;
}

int Hmac::digest(const uint8_t* data, int length, uint8_t* output) {
    if (data == nullptr || output == nullptr || length < 1) {
        return eErrorCodeInvalid;
    }
    mImpl->mac.Restart();
    mImpl->mac.CalculateDigest(output, data, static_cast<size_t>(length));
    return eErrorCodeSuccess;
}

void Hmac::generateKey() {
    CryptoPP::AutoSeededRandomPool pool;
    pool.GenerateBlock(mKey.data(), mKey.size());
}

void Hmac::applyKey() {
    mImpl->mac.SetKey(mKey.data(), mKey.size());
}

} // namespace PLX
