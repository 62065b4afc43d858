#include "source/Utils/ChaCha20.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

using testsupport::fromHex;
using testsupport::toHex;

// Key streams of ChaCha20 in its original 64-bit-IV form (draft-agl-tls-chacha20poly1305 test vectors).
struct Vector {
    std::string key, iv, stream;
};
const Vector kVectors[] = {
    {std::string(64, '0'), std::string(16, '0'),
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a376a43b8f41518a1"
     "1cc387b669b2ee6586"},
    {std::string(63, '0') + "1", std::string(16, '0'),
     "4540f05a9f1fb296d7736e7b208e3c96eb4fe1834688d2604f450952ed432d41bbe2a0b6ea7566d2a5d1e7e20d42af2c53d792b1c43fea"
     "817e9ad275ae546963"},
    {std::string(64, '0'), "0000000000000001",
     "de9cba7bf3d69ef5e786dc63973f653a0b49e015adbff7134fcb7df137821031e85a050278a7084527214f73efc7fa5b5277062eb7a043"
     "3e445f41e3"},
    {std::string(64, '0'), "0100000000000000",
     "ef3fdfd6c61578fbf5cf35bd3dd33b8009631634d21e42ac33960bd138e50d32111e4caf237ee53ca8ad6426194a88545ddc497a0b466e"
     "7d6bbdb0041b2f586b"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "0001020304050607",
     "f798a189f195e66982105ffb640bb7757f579da31602fc93ec01ac56f85ac3c134a4547b733b46413042c9440049176905d3be59ea1c53"
     "f15916155c2be8241a38008b9a26bc35941e2444177c8ade6689de95264986d95889fb60e84629c9bd9a5acb1cc118be563eb9b3a4a472"
     "f82e09a7e778492b562ef7130e88dfe031c79db9d4f7c7a899151b9a475032b63fc385245fe054e3dd5a97a5f576fe064025d3ce042c56"
     "6ab2c507b138db853e3d6959660996546cc9c4a6eafdc777c040d70eaf46f76dad3979e5c5360c3317166a1c894c94a371876a94df7628"
     "fe4eaaf2ccb27d5aaae0ad7ad0f9d4b6ad3b54098746d4524d38407a6deb3ab78fab78c9"},
};

TEST(ChaCha20, PublishedVectorsAndLibsodiumAgree) {
    ASSERT_GE(sodium_init(), 0);
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.stream.substr(0, 16));
        const auto key = fromHex(v.key);
        const auto iv = fromHex(v.iv);
        const std::vector<uint8_t> zeros(v.stream.size() / 2, 0);
        PLX::ChaCha20 cipher;
        ASSERT_EQ(cipher.setKey(key.data()), PLX::eErrorCodeSuccess);
        ASSERT_EQ(cipher.setIV(iv.data()), PLX::eErrorCodeSuccess);
        std::vector<uint8_t> out(zeros.size());
        // Two uneven calls: the stream position carries over.
        cipher.encrypt(zeros.data(), 13, out.data());
        cipher.encrypt(zeros.data() + 13, static_cast<int>(zeros.size()) - 13, out.data() + 13);
        EXPECT_EQ(toHex(out), v.stream);

        std::vector<uint8_t> sodium(zeros.size());
        crypto_stream_chacha20_xor_ic(sodium.data(), zeros.data(), zeros.size(), iv.data(), 0, key.data());
        EXPECT_EQ(toHex(sodium), v.stream);

        std::vector<uint8_t> back(zeros.size());
        cipher.decrypt(out.data(), static_cast<int>(out.size()), back.data());
        EXPECT_EQ(back, zeros);
    }
}

TEST(ChaCha20, RefusesMissingKeyMaterialAndStartsRandom) {
    PLX::ChaCha20 a, b;
    EXPECT_EQ(a.setKey(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(a.setIV(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_NE(toHex(a.getKey(), 32), toHex(b.getKey(), 32));
    EXPECT_NE(toHex(a.getIV(), PLX::ChaCha20::kIVLength), toHex(b.getIV(), PLX::ChaCha20::kIVLength));
}

} // namespace
