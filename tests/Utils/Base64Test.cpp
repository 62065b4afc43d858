#include "source/Utils/Base64.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

namespace {

std::string encode(const std::vector<uint8_t>& bytes) {
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    const int written =
        PLX::base64Encode(bytes.data(), static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(written, static_cast<int>(text.size()));
    return text;
}

std::vector<uint8_t> decode(const std::string& text) {
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    const int written =
        PLX::base64Decode(text.data(), static_cast<int>(text.size()), bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_GE(written, 0);
    bytes.resize(static_cast<size_t>(std::max(written, 0)));
    return bytes;
}

TEST(Base64, Rfc4648VectorsBothWaysAndAsCoreutilsSeesThem) {
    testsupport::TempDir dir;
    const std::pair<std::string, std::string> vectors[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(encode(testsupport::bytesOf(plain)), coded);
        EXPECT_EQ(decode(coded), testsupport::bytesOf(plain));
        testsupport::writeFile(dir / "plain", plain);
        testsupport::writeFile(dir / "coded", coded);
        EXPECT_EQ(testsupport::run("base64 -w0 " + (dir / "plain")).output, coded);
        EXPECT_EQ(testsupport::run("base64 -d " + (dir / "coded")).output, plain);
    }
}

TEST(Base64, RandomBytesAgreeWithCoreutilsBothWays) {
    testsupport::TempDir dir;
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 254u, 255u, 256u, 4097u}) {
        SCOPED_TRACE(length);
        const auto bytes = testsupport::randomBytes(length, static_cast<unsigned>(length));
        testsupport::writeFile(dir / "bytes", bytes.data(), bytes.size());
        const auto reference = testsupport::run("base64 -w0 " + (dir / "bytes"));
        ASSERT_EQ(reference.exitCode, 0);
        EXPECT_EQ(encode(bytes), reference.output);
        EXPECT_EQ(decode(reference.output), bytes);
    }
}

TEST(Base64, CapacityIsCheckedBeforeAnythingIsWritten) {
    const std::vector<uint8_t> bytes(255, 0xAB);
    std::string text(340, '#');
    EXPECT_EQ(PLX::base64Encode(bytes.data(), 255, text.data(), 339), PLX::eErrorCodeNoBuffers);
    EXPECT_EQ(text, std::string(340, '#'));
    EXPECT_EQ(PLX::base64Encode(bytes.data(), 255, text.data(), 340), 340);

    uint8_t out[3] = {1, 2, 3};
    EXPECT_EQ(PLX::base64Decode("QQ==", 4, out, 0), PLX::eErrorCodeNoBuffers);
    EXPECT_EQ(PLX::base64Decode("QUI=", 4, out, 1), PLX::eErrorCodeNoBuffers);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(PLX::base64Decode("QQ==", 4, out, 1), 1);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[1], 2); // only the bytes within the count are written
}

TEST(Base64, RefusesMissingOrMisshapenArguments) {
    uint8_t byte = 0;
    char text[8];
    uint8_t out[8];
    EXPECT_EQ(PLX::base64Encode(&byte, 0, text, 8), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::base64Encode(nullptr, 1, text, 8), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::base64Encode(&byte, 1, nullptr, 8), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::base64Decode("QQ", 2, out, 8), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::base64Decode("QUJDR", 5, out, 8), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::base64Decode("", 0, out, 8), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::base64Decode(nullptr, 4, out, 8), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::base64Decode("QUJD", 4, nullptr, 8), PLX::eErrorCodeInvalid);
}

TEST(Base64, CharactersOutsideTheAlphabetCountAsZeroBits) {
    uint8_t out[6];
    ASSERT_EQ(PLX::base64Decode("QU*BQU@B", 8, out, 6), 6);
    EXPECT_EQ(testsupport::toHex(out, 6), "414001414001");
    // The count looks at the last two characters independently: a "=" before a final letter still shortens it.
    ASSERT_EQ(PLX::base64Decode("QU=B", 4, out, 6), 2);
    EXPECT_EQ(testsupport::toHex(out, 2), "4140");
}

} // namespace
