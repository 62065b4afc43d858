#include "source/Utils/Hmac.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using testsupport::fromHex;
using testsupport::toHex;

std::string digestOf(PLX::Hmac& mac, const std::vector<uint8_t>& data) {
    uint8_t out[PLX::Hmac::kDigestLength];
    EXPECT_EQ(mac.digest(data.data(), static_cast<int>(data.size()), out), PLX::eErrorCodeSuccess);
    return toHex(out, sizeof(out));
}

// HMAC pads keys shorter than the 64-byte SHA-256 block with zeros, so an RFC 4231 key of up to 32 bytes is the
// same key as its zero-padded 32-byte form. Cases 1 to 4 fit; 6 and 7 use 131-byte keys.
TEST(Hmac, Rfc4231Vectors) {
    const auto repeat = [](const std::string& hexByte, int count) {
        std::string hex;
        for (int i = 0; i < count; ++i) {
            hex += hexByte;
        }
        return hex;
    };
    struct Case {
        std::string key, data, tag;
    };
    const Case cases[] = {
        {repeat("0b", 20), toHex(testsupport::bytesOf("Hi There")),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {toHex(testsupport::bytesOf("Jefe")), toHex(testsupport::bytesOf("what do ya want for nothing?")),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {repeat("aa", 20), repeat("dd", 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"0102030405060708090a0b0c0d0e0f10111213141516171819", repeat("cd", 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto key = fromHex(c.key);
        key.resize(PLX::Hmac::kKeyLength, 0);
        PLX::Hmac mac;
        ASSERT_EQ(mac.setKey(key.data()), PLX::eErrorCodeSuccess);
        EXPECT_EQ(digestOf(mac, fromHex(c.data)), c.tag);
    }
}

TEST(Hmac, AgreesWithOpenSSLAndKeepsNoStateBetweenDigests) {
    testsupport::TempDir dir;
    PLX::Hmac mac; // its random key is as good a test key as any
    std::vector<uint8_t> data(777);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    testsupport::writeFile(dir / "data", data.data(), data.size());
    auto reference = testsupport::run("openssl mac -digest SHA256 -macopt hexkey:" + toHex(mac.getKey(), 32) + " -in " +
                                      (dir / "data") + " HMAC");
    ASSERT_EQ(reference.exitCode, 0);
    std::string tag = reference.output.substr(0, 64);
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });

    EXPECT_EQ(digestOf(mac, data), tag);
    EXPECT_EQ(digestOf(mac, data), tag);
}

TEST(Hmac, RefusesMissingArgumentsAndEmptyData) {
    PLX::Hmac mac, other;
    uint8_t out[32];
    const uint8_t data[1] = {0};
    EXPECT_EQ(mac.digest(data, 0, out), PLX::eErrorCodeInvalid);
    EXPECT_EQ(mac.digest(nullptr, 1, out), PLX::eErrorCodeInvalid);
    EXPECT_EQ(mac.digest(data, 1, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(mac.setKey(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_NE(toHex(mac.getKey(), 32), toHex(other.getKey(), 32));
}

} // namespace
