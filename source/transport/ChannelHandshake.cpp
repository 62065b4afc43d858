#include "source/transport/ChannelHandshake.h"

#include "source/Utils/AESCFB.h"
#include "source/Utils/Checksum.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"

#include <algorithm>
#include <array>
#include <crypto++/misc.h>
#include <mutex>

namespace PLX {

namespace {

constexpr int kKeyLength = 32;
constexpr int kIVLength = 16;
constexpr int kChecksumTextLength = 18;
// The checksum covers a request up to its checksum field, and a reply likewise.
constexpr int kRequestCoveredLength = 14;
constexpr int kReplyCoveredLength = 6;

struct HandshakeKeys {
    bool set = false;
    std::array<uint8_t, kKeyLength> key{};
    std::array<uint8_t, kIVLength> iv{};
    uint32_t checksumSeed = 0;

    void wipe() {
        CryptoPP::SecureWipeBuffer(key.data(), key.size());
        CryptoPP::SecureWipeBuffer(iv.data(), iv.size());
        checksumSeed = 0;
        set = false;
    }
};

std::mutex gKeysMutex;
HandshakeKeys gKeys;

// A copy taken under the lock, so a block is never ciphered with half-replaced material.
HandshakeKeys currentKeys() {
    std::lock_guard<std::mutex> lock(gKeysMutex);
    return gKeys;
}

int cipherBlock(const uint8_t* input, int length, uint8_t* output, bool encrypt) {
    HandshakeKeys keys = currentKeys();
    if (!keys.set) {
        return eErrorCodeNotInitialized;
    }
    if (input == nullptr || output == nullptr || length < 0) {
        keys.wipe();
        return eErrorCodeInvalid;
    }
    AESCFB cipher;
    cipher.setKey(keys.key.data());
    cipher.setIV(keys.iv.data());
    keys.wipe();
    return encrypt ? cipher.encrypt(input, length, output) : cipher.decrypt(input, length, output);
}

uint16_t seededChecksum(const uint8_t* block, int length) {
    if (block == nullptr) {
        return 0;
    }
    uint32_t seed;
    {
        std::lock_guard<std::mutex> lock(gKeysMutex);
        if (!gKeys.set) {
            return 0;
        }
        seed = gKeys.checksumSeed;
    }
    return checksum(block, length, seed);
}

void put16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* bytes, uint32_t value) {
    put16(bytes, static_cast<uint16_t>(value));
    put16(bytes + 2, static_cast<uint16_t>(value >> 16));
}

void put64(uint8_t* bytes, uint64_t value) {
    put32(bytes, static_cast<uint32_t>(value));
    put32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

uint16_t get16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t get32(const uint8_t* bytes) {
    return get16(bytes) | static_cast<uint32_t>(get16(bytes + 2)) << 16;
}

uint64_t get64(const uint8_t* bytes) {
    return get32(bytes) | static_cast<uint64_t>(get32(bytes + 4)) << 32;
}

} // namespace

uint32_t channelTypeCode(int type) {
    switch (type) {
    case eChannelTypeCommand:
    case eChannelTypeUnused:
        return kChannelTypeCodeCommand;
    case eChannelTypeData:
        return kChannelTypeCodeData;
    case eChannelTypeVideo:
        return kChannelTypeCodeVideo;
    case eChannelTypeAudio:
        return kChannelTypeCodeAudio;
    case eChannelTypeHid:
        return kChannelTypeCodeHid;
    case eChannelTypeMedia:
        return kChannelTypeCodeMedia;
    default:
        return 0;
    }
}

void packHandshakeRequest(const HandshakeRequest& request, uint8_t* bytes) {
    put32(bytes, request.code);
    put32(bytes + 4, request.id1);
    put32(bytes + 8, request.id2);
    put16(bytes + 12, request.flags);
    put16(bytes + 14, request.checksum);
}

HandshakeRequest unpackHandshakeRequest(const uint8_t* bytes) {
    HandshakeRequest request;
    request.code = get32(bytes);
    request.id1 = get32(bytes + 4);
    request.id2 = get32(bytes + 8);
    request.flags = get16(bytes + 12);
    request.checksum = get16(bytes + 14);
    return request;
}

void packHandshakeReply(const HandshakeReply& reply, uint8_t* bytes) {
    put32(bytes, static_cast<uint32_t>(reply.result));
    put16(bytes + 4, reply.flags);
    put16(bytes + 6, reply.checksum);
}

HandshakeReply unpackHandshakeReply(const uint8_t* bytes) {
    HandshakeReply reply;
    reply.result = static_cast<int32_t>(get32(bytes));
    reply.flags = get16(bytes + 4);
    reply.checksum = get16(bytes + 6);
    return reply;
}

void packHandshakeExtension(const HandshakeExtension& extension, uint8_t* bytes) {
    put16(bytes, extension.code);
    put64(bytes + 2, extension.timestamp);
    put16(bytes + 10, extension.length);
}

HandshakeExtension unpackHandshakeExtension(const uint8_t* bytes) {
    HandshakeExtension extension;
    extension.code = get16(bytes);
    extension.timestamp = get64(bytes + 2);
    extension.length = get16(bytes + 10);
    return extension;
}

int setHandshakeKeys(const uint8_t* key, int keyLength, const uint8_t* iv, int ivLength, const uint8_t* checksumText,
                     int checksumTextLength) {
    if (key == nullptr || iv == nullptr || checksumText == nullptr || keyLength != kKeyLength ||
        ivLength != kIVLength || checksumTextLength != kChecksumTextLength) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(gKeysMutex);
    gKeys.wipe();
    std::copy(key, key + kKeyLength, gKeys.key.begin());
    std::copy(iv, iv + kIVLength, gKeys.iv.begin());
    // The text has an even length, so its word sum seeds the checksum of whatever block follows it.
    gKeys.checksumSeed = checksumAdd(checksumText, checksumTextLength);
    gKeys.set = true;
    return eErrorCodeSuccess;
}

int setHandshakeKeys(const KeyMaterial& material) {
    const auto& key = material.handshakeKey();
    const auto& iv = material.handshakeIV();
    const auto& text = material.checksumText();
    return setHandshakeKeys(key.data(), static_cast<int>(key.size()), iv.data(), static_cast<int>(iv.size()),
                            text.data(), static_cast<int>(text.size()));
}

void clearHandshakeKeys() {
    std::lock_guard<std::mutex> lock(gKeysMutex);
    gKeys.wipe();
}

bool hasHandshakeKeys() {
    std::lock_guard<std::mutex> lock(gKeysMutex);
    return gKeys.set;
}

uint16_t computeHandshakeRequestChecksum(const uint8_t* request) {
    return seededChecksum(request, kRequestCoveredLength);
}

uint16_t computeHandshakeReplyChecksum(const uint8_t* reply) {
    return seededChecksum(reply, kReplyCoveredLength);
}

int encryptHandshakeRequest(const uint8_t* request, uint8_t* output) {
    return cipherBlock(request, kHandshakeRequestSize, output, true);
}

int decryptHandshakeRequest(const uint8_t* received, uint8_t* output) {
    return cipherBlock(received, kHandshakeRequestSize, output, false);
}

int encryptHandshakeReply(const uint8_t* reply, uint8_t* output) {
    return cipherBlock(reply, kHandshakeReplySize, output, true);
}

int decryptHandshakeReply(const uint8_t* received, uint8_t* output) {
    return cipherBlock(received, kHandshakeReplySize, output, false);
}

int encryptHandshakeData(const uint8_t* input, int length, uint8_t* output) {
    return cipherBlock(input, length, output, true);
}

int decryptHandshakeData(const uint8_t* received, int length, uint8_t* output) {
    return cipherBlock(received, length, output, false);
}

} // namespace PLX
