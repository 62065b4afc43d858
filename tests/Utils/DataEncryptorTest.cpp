#include "source/Utils/DataEncryptor.h"
#include "source/Utils/DataDecryptor.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

using testsupport::fromHex;
using testsupport::randomBytes;
using testsupport::toHex;

// libsodium's original-form ChaCha20 and Salsa20 with the counter's little-endian bytes as the 8-byte nonce and
// the block counter at 0: what one keyed call must produce.
std::vector<uint8_t> reference(int type, const std::vector<uint8_t>& key, uint64_t counter,
                               const std::vector<uint8_t>& input) {
    uint8_t nonce[8];
    for (int i = 0; i < 8; ++i) {
        nonce[i] = static_cast<uint8_t>(counter >> (8 * i));
    }
    std::vector<uint8_t> out(input.size());
    if (type == PLX::kDataEncryptionChaCha20) {
        crypto_stream_chacha20_xor_ic(out.data(), input.data(), input.size(), nonce, 0, key.data());
    } else {
        crypto_stream_salsa20_xor_ic(out.data(), input.data(), input.size(), nonce, 0, key.data());
    }
    return out;
}

std::vector<uint8_t> encrypt(PLX::DataEncryptor& encryptor, const std::vector<uint8_t>& input) {
    std::vector<uint8_t> out(input.size());
    EXPECT_EQ(encryptor.encrypt(input.data(), static_cast<int>(input.size()), out.data()),
              static_cast<int>(input.size()));
    return out;
}

class KeyedDataCipher : public testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_P(KeyedDataCipher, EachCallUsesTheNextCounterAsLittleEndianIV) {
    const int type = GetParam();
    const auto key = randomBytes(32, 11);
    const uint64_t start = 5;
    auto encryptor = PLX::DataEncryptor::create(type);
    ASSERT_EQ(encryptor->init(key.data(), &start), PLX::eErrorCodeSuccess);

    const auto header = randomBytes(16, 12);
    const auto payload = randomBytes(70000, 13);
    EXPECT_EQ(encrypt(*encryptor, header), reference(type, key, 5, header));
    EXPECT_EQ(encrypt(*encryptor, payload), reference(type, key, 6, payload));

    // A zero-length call processes nothing and does not use up a counter value.
    EXPECT_EQ(encryptor->encrypt(header.data(), 0, nullptr), 0);
    EXPECT_EQ(encrypt(*encryptor, header), reference(type, key, 7, header));

    // The counter wraps as a u64.
    auto wrapping = PLX::DataEncryptor::create(type);
    const uint64_t last = ~uint64_t{0};
    wrapping->init(key.data(), &last);
    EXPECT_EQ(encrypt(*wrapping, header), reference(type, key, last, header));
    EXPECT_EQ(encrypt(*wrapping, header), reference(type, key, 0, header));
}

TEST_P(KeyedDataCipher, DecryptorUndoesEncryptorCallByCallInPlace) {
    const int type = GetParam();
    const auto key = randomBytes(32, 21);
    const uint64_t counter = 1234567;
    auto encryptor = PLX::DataEncryptor::create(type);
    auto decryptor = PLX::DataDecryptor::create(type);
    encryptor->init(key.data(), &counter);
    decryptor->init(key.data(), &counter);
    for (size_t length : {16u, 1u, 1024u, 0u, 65536u, 63u}) {
        const auto plain = randomBytes(length, static_cast<unsigned>(length));
        auto buffer = plain;
        encryptor->encrypt(buffer.data(), static_cast<int>(length), buffer.data());
        if (length > 0) {
            EXPECT_NE(buffer, plain);
        }
        EXPECT_EQ(decryptor->decrypt(buffer.data(), static_cast<int>(length), buffer.data()), static_cast<int>(length));
        EXPECT_EQ(buffer, plain);
    }
}

TEST_P(KeyedDataCipher, InitTwiceIsBusyUntilReleased) {
    const int type = GetParam();
    const auto key = randomBytes(32, 31);
    const auto other = randomBytes(32, 32);
    const uint64_t counter = 9;
    auto encryptor = PLX::DataEncryptor::create(type);
    ASSERT_EQ(encryptor->init(key.data(), &counter), PLX::eErrorCodeSuccess);
    EXPECT_EQ(encryptor->init(other.data(), nullptr), PLX::eErrorCodeBusy);
    const auto data = randomBytes(100, 33);
    EXPECT_EQ(encrypt(*encryptor, data), reference(type, key, 9, data)); // the refused init changed nothing

    // After release, a missing key or counter keeps the value it had.
    encryptor->release();
    ASSERT_EQ(encryptor->init(nullptr, nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(encrypt(*encryptor, data), reference(type, key, 10, data));
    encryptor->release();
    ASSERT_EQ(encryptor->init(other.data(), nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(encrypt(*encryptor, data), reference(type, other, 11, data));
}

INSTANTIATE_TEST_SUITE_P(Types, KeyedDataCipher,
                         testing::Values(PLX::kDataEncryptionChaCha20, PLX::kDataEncryptionSalsa20),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == PLX::kDataEncryptionChaCha20 ? std::string("ChaCha20")
                                                                               : std::string("Salsa20");
                         });

// Published key streams through the data-channel classes: draft-agl ChaCha20 vectors (IV 00..00 is counter 0,
// IV 01 00..00 is counter 1) and the eSTREAM Salsa20/20 256-bit set 1, vector 0.
TEST(DataEncryptor, PublishedKeyStreams) {
    struct Case {
        int type;
        std::string key;
        uint64_t counter;
        std::string stream;
    };
    const Case cases[] = {
        {PLX::kDataEncryptionChaCha20, std::string(64, '0'), 0,
         "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a376a43b8f415"
         "18a11cc387b669b2ee6586"},
        {PLX::kDataEncryptionChaCha20, std::string(64, '0'), 1,
         "ef3fdfd6c61578fbf5cf35bd3dd33b8009631634d21e42ac33960bd138e50d32111e4caf237ee53ca8ad6426194a88545ddc497a0b"
         "466e7d6bbdb0041b2f586b"},
        {PLX::kDataEncryptionSalsa20, "80" + std::string(62, '0'), 0,
         "e3be8fdd8beca2e3ea8ef9475b29a6e7003951e1097a5c38d23b7a5fad9f6844b22c97559e2723c7cbbd3fe4fc8d9a0744652a83e7"
         "2a9c461876af4d7ef1a117"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream.substr(0, 16));
        auto encryptor = PLX::DataEncryptor::create(c.type);
        ASSERT_EQ(encryptor->init(fromHex(c.key).data(), &c.counter), PLX::eErrorCodeSuccess);
        EXPECT_EQ(toHex(encrypt(*encryptor, std::vector<uint8_t>(64, 0))), c.stream);
    }
}

TEST(DataEncryptor, PassThroughFormsCopyAndIgnoreKeyAndCounter) {
    const auto key = randomBytes(32, 41);
    const uint64_t counter = 3;
    for (int type : {PLX::kDataEncryptionNone, 3, -1}) {
        auto encryptor = PLX::DataEncryptor::create(type);
        auto decryptor = PLX::DataDecryptor::create(type);
        EXPECT_EQ(encryptor->init(key.data(), &counter), PLX::eErrorCodeSuccess);
        EXPECT_EQ(encryptor->init(key.data(), &counter), PLX::eErrorCodeSuccess);
        EXPECT_EQ(decryptor->init(key.data(), &counter), PLX::eErrorCodeSuccess);
        const auto data = randomBytes(300, 42);
        EXPECT_EQ(encrypt(*encryptor, data), data);
        std::vector<uint8_t> out(data.size());
        EXPECT_EQ(decryptor->decrypt(data.data(), 300, out.data()), 300);
        EXPECT_EQ(out, data);
        EXPECT_EQ(encryptor->encrypt(data.data(), 0, out.data()), 0);
    }
}

} // namespace
