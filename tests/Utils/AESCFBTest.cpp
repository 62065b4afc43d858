#include "source/Utils/AESCFB.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

namespace {

using testsupport::fromHex;
using testsupport::randomBytes;
using testsupport::toHex;

// NIST SP 800-38A, F.3.17 (CFB128-AES256.Encrypt) and F.3.18 (CFB128-AES256.Decrypt).
const std::string kKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const std::string kIV = "000102030405060708090a0b0c0d0e0f";
const std::string kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::string kCipher = "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
                            "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471";

void keyed(PLX::AESCFB& cipher, const std::string& key, const std::string& iv) {
    ASSERT_EQ(cipher.setKey(fromHex(key).data()), PLX::eErrorCodeSuccess);
    ASSERT_EQ(cipher.setIV(fromHex(iv).data()), PLX::eErrorCodeSuccess);
}

TEST(AESCFB, PublishedVectorsBothDirections) {
    PLX::AESCFB cipher;
    keyed(cipher, kKey, kIV);
    const auto plain = fromHex(kPlain);
    const auto expected = fromHex(kCipher);
    std::vector<uint8_t> out(plain.size());
    EXPECT_EQ(cipher.encrypt(plain.data(), static_cast<int>(plain.size()), out.data()), 64);
    EXPECT_EQ(toHex(out), kCipher);
    EXPECT_EQ(cipher.decrypt(expected.data(), static_cast<int>(expected.size()), out.data()), 64);
    EXPECT_EQ(toHex(out), kPlain);
}

TEST(AESCFB, AgreesWithOpenSSLOnOddLengths) {
    testsupport::TempDir dir;
    const auto key = randomBytes(32, 1);
    const auto iv = randomBytes(16, 2);
    const auto plain = randomBytes(1001, 3);
    testsupport::writeFile(dir / "plain", plain.data(), plain.size());
    const auto result = testsupport::run("openssl enc -aes-256-cfb -K " + toHex(key) + " -iv " + toHex(iv) + " -in " +
                                         (dir / "plain") + " -out " + (dir / "cipher"));
    ASSERT_EQ(result.exitCode, 0);
    const std::string reference = testsupport::readFile(dir / "cipher");

    PLX::AESCFB cipher;
    cipher.setKey(key.data());
    cipher.setIV(iv.data());
    std::vector<uint8_t> out(plain.size());
    // Uneven pieces: the stream position carries over between calls.
    cipher.encrypt(plain.data(), 7, out.data());
    cipher.encrypt(plain.data() + 7, 500, out.data() + 7);
    cipher.encrypt(plain.data() + 507, 494, out.data() + 507);
    EXPECT_EQ(std::string(out.begin(), out.end()), reference);
}

TEST(AESCFB, SplitCallsContinueAndSetIVRestarts) {
    PLX::AESCFB cipher;
    keyed(cipher, kKey, kIV);
    const auto plain = fromHex(kPlain);
    std::vector<uint8_t> whole(16), split(16);
    cipher.encrypt(plain.data(), 16, whole.data());

    cipher.setIV(fromHex(kIV).data());
    cipher.encrypt(plain.data(), 10, split.data());
    cipher.encrypt(plain.data() + 10, 6, split.data() + 10);
    EXPECT_EQ(split, whole);

    cipher.encrypt(plain.data(), 10, split.data());
    cipher.setIV(fromHex(kIV).data());
    cipher.encrypt(plain.data() + 10, 6, split.data() + 10);
    PLX::AESCFB fresh;
    keyed(fresh, kKey, kIV);
    std::vector<uint8_t> start(6);
    fresh.encrypt(plain.data() + 10, 6, start.data());
    EXPECT_EQ(std::vector<uint8_t>(split.begin() + 10, split.end()), start);
}

TEST(AESCFB, MissingKeyOrIVIsRefusedAndFreshObjectsDiffer) {
    PLX::AESCFB a, b;
    EXPECT_EQ(a.setKey(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(a.setIV(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_NE(toHex(a.getKey(), 32), toHex(b.getKey(), 32));
    EXPECT_NE(toHex(a.getIV(), 16), toHex(b.getIV(), 16));
}

} // namespace
