#include "source/Utils/Library.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testsupport::quote;

TEST(Library, VersionAndOSType) {
    const uint32_t v = PLX::getLibraryVersion();
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    EXPECT_STREQ(text, "2.6.1.0");
    EXPECT_EQ(PLX::getOSType(), 2);
}

TEST(Library, Base64EntryPointsForward) {
    const uint8_t bytes[] = {'f', 'o', 'o', 'b'};
    char text[9] = {};
    ASSERT_EQ(PLX::base64EncodeData(bytes, 4, text, 8), 8);
    EXPECT_STREQ(text, "Zm9vYg==");
    uint8_t back[3];
    EXPECT_EQ(PLX::base64DecodeData(text, 8, back, 3), PLX::eErrorCodeNoBuffers);
}

// The update-signing certificate comes from the process's key material, here a development set made for this
// test; the package is signed with its key by the openssl command line, the signature travels as Base64.
TEST(Library, VerifySignatureUsesTheConfiguredUpdateCertificate) {
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::run(NIMBRA_SOURCE_DIR "/scripts/make-keys " + quote(dir.path())).exitCode, 0);
    ASSERT_EQ(setenv("NIMBRA_CONFIG", (dir / "keys.json").c_str(), 1), 0);

    const std::string package = "an update package\n" + std::string(20000, 'p');
    testsupport::writeFile(dir / "package", package);
    ASSERT_EQ(testsupport::run("cd " + quote(dir.path()) +
                               " && openssl dgst -sha256 -sign update-signing.key -out package.sig package"
                               " && base64 -w0 package.sig > package.sig.b64")
                  .exitCode,
              0);
    const std::string encoded = testsupport::readFile(dir / "package.sig.b64");
    std::vector<uint8_t> signature(encoded.size());
    const int length = PLX::base64DecodeData(encoded.data(), static_cast<int>(encoded.size()), signature.data(),
                                             static_cast<int>(signature.size()));
    ASSERT_EQ(length, 512); // RSA 4096

    const auto* data = reinterpret_cast<const uint8_t*>(package.data());
    const int size = static_cast<int>(package.size());
    testsupport::CapturedFaults faults;
    EXPECT_TRUE(PLX::verifySignature(data, size, signature.data(), length));
    EXPECT_FALSE(PLX::verifySignature(data, size - 1, signature.data(), length));
    EXPECT_FALSE(PLX::verifySignature(data, size, signature.data(), 0));
    signature[100] ^= 1;
    EXPECT_FALSE(PLX::verifySignature(data, size, signature.data(), length));
}

} // namespace
