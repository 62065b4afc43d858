#include "source/Utils/SignatureVerifer.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

namespace {

using testsupport::quote;
using testsupport::run;

// A key pair and certificate made by openssl for this test program, and data bigger than one read piece.
class SignatureVeriferTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new testsupport::TempDir;
        const std::string dir = quote(sDir->path());
        ASSERT_EQ(run("cd " + dir +
                      " && openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -noenc -keyout key.pem -out cert.pem"
                      " -subj /CN=signer 2>/dev/null && openssl x509 -in cert.pem -pubkey -noout > pub.pem")
                      .exitCode,
                  0);
        const auto data = testsupport::randomBytes(3 * SignatureVerifer::kReadBufferSize + 17, 5);
        testsupport::writeFile(*sDir / "data", data.data(), data.size());
        ASSERT_EQ(run("cd " + dir + " && openssl dgst -sha256 -sign key.pem -out data.sig data").exitCode, 0);
    }
    static void TearDownTestSuite() { delete sDir; }

    using SignatureVerifer = PLX::SignatureVerifer;

    static std::string path(const std::string& name) { return *sDir / name; }

    static bool opensslAccepts(const std::string& data, const std::string& signature) {
        return run("openssl dgst -sha256 -verify " + quote(path("pub.pem")) + " -signature " + quote(signature) + " " +
                   quote(data) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }

    static void load(SignatureVerifer& verifier) {
        const std::string pem = testsupport::readFile(path("cert.pem"));
        ASSERT_EQ(verifier.loadCertificate(pem.data(), static_cast<int>(pem.size())), PLX::eErrorCodeSuccess);
    }

    static testsupport::TempDir* sDir;
};

testsupport::TempDir* SignatureVeriferTest::sDir = nullptr;

TEST_F(SignatureVeriferTest, AgreesWithOpenSSLOnValidTamperedAndTruncatedInput) {
    const std::string data = testsupport::readFile(path("data"));
    const std::string signature = testsupport::readFile(path("data.sig"));
    std::string tampered = data;
    tampered[SignatureVerifer::kReadBufferSize + 3] ^= 0x01;
    std::string badSignature = signature;
    badSignature[10] ^= 0x80;
    struct Case {
        const char* name;
        std::string data, signature;
        int expected;
    };
    const Case cases[] = {
        {"valid", data, signature, PLX::eErrorCodeSuccess},
        {"tampered", tampered, signature, PLX::eErrorCodeFault},
        {"truncated", data.substr(0, data.size() - 1), signature, PLX::eErrorCodeFault},
        {"signature tampered", data, badSignature, PLX::eErrorCodeFault},
        {"signature truncated", data, signature.substr(0, signature.size() - 1), PLX::eErrorCodeFault},
    };
    SignatureVerifer verifier;
    load(verifier);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(path("case"), c.data);
        testsupport::writeFile(path("case.sig"), c.signature);
        const bool reference = opensslAccepts(path("case"), path("case.sig"));
        EXPECT_EQ(reference, c.expected == PLX::eErrorCodeSuccess);

        testsupport::CapturedFaults faults;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.data.data());
        const auto* sig = reinterpret_cast<const uint8_t*>(c.signature.data());
        const int sigLength = static_cast<int>(c.signature.size());
        EXPECT_EQ(verifier.verifyData(bytes, static_cast<int>(c.data.size()), sig, sigLength), c.expected);
        EXPECT_EQ(verifier.verifyFile(path("case").c_str(), sig, sigLength), c.expected);
        const auto lines = faults.lines();
        ASSERT_EQ(lines.size(), reference ? 0u : 2u);
        for (const auto& line : lines) {
            EXPECT_EQ(line.rfind("[E] SIGNATURE VERIFER: ", 0), 0u) << line;
        }
    }
}

TEST_F(SignatureVeriferTest, LifecycleAndArgumentErrors) {
    const std::string pem = testsupport::readFile(path("cert.pem"));
    const std::string signature = testsupport::readFile(path("data.sig"));
    const auto* sig = reinterpret_cast<const uint8_t*>(signature.data());
    const int sigLength = static_cast<int>(signature.size());
    const uint8_t byte = 0;
    testsupport::CapturedFaults faults;

    SignatureVerifer verifier;
    EXPECT_EQ(verifier.verifyData(&byte, 1, sig, sigLength), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(verifier.verifyFile(path("data").c_str(), sig, sigLength), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(verifier.loadCertificate(nullptr, 10), PLX::eErrorCodeInvalid);
    EXPECT_EQ(verifier.loadCertificate(pem.data(), 0), PLX::eErrorCodeInvalid);
    const std::string garbage = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(verifier.loadCertificate(garbage.data(), static_cast<int>(garbage.size())), PLX::eErrorCodeNoMem);
    load(verifier);
    EXPECT_EQ(verifier.loadCertificate(pem.data(), static_cast<int>(pem.size())), PLX::eErrorCodeBusy);

    EXPECT_EQ(verifier.verifyData(nullptr, 1, sig, sigLength), PLX::eErrorCodeInvalid);
    EXPECT_EQ(verifier.verifyData(&byte, 0, sig, sigLength), PLX::eErrorCodeInvalid);
    EXPECT_EQ(verifier.verifyData(&byte, 1, sig, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(verifier.verifyFile("", sig, sigLength), PLX::eErrorCodeInvalid);
    EXPECT_EQ(verifier.verifyFile(path("data").c_str(), nullptr, sigLength), PLX::eErrorCodeInvalid);
    EXPECT_TRUE(faults.lines().empty());

    EXPECT_EQ(verifier.verifyFile(path("missing").c_str(), sig, sigLength), PLX::eErrorCodeAccess);
    EXPECT_EQ(faults.lines().size(), 1u);

    verifier.release();
    EXPECT_EQ(verifier.verifyFile(path("data").c_str(), sig, sigLength), PLX::eErrorCodeNotInitialized);
    load(verifier);
    EXPECT_EQ(verifier.verifyFile(path("data").c_str(), sig, sigLength), PLX::eErrorCodeSuccess);
}

} // namespace
