#include "source/Utils/KeyMaterial.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

using PLX::KeyMaterial;
using testsupport::quote;
using testsupport::run;

const std::string kMakeKeys = NIMBRA_SOURCE_DIR "/scripts/make-keys";
const std::string kSetupHook = NIMBRA_SOURCE_DIR "/scripts/setup.d/10-dev-keys";

int modeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::string jq(const std::string& filter, const std::string& file) {
    std::string out = run("jq -r " + quote(filter) + " " + quote(file)).output;
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

bool keyOpens(const std::string& pem, const std::string& password) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(password.c_str()));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return key != nullptr;
}

// Restores the environment variables a test changes.
class Environment {
public:
    Environment() {
        for (const char* name : {"NIMBRA_CONFIG", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            mSaved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : mSaved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

TEST(KeyMaterial, LoadsTheDevelopmentSetAndItHangsTogether) {
    testsupport::TempDir dir;
    const std::string folder = dir / "keys";
    ASSERT_EQ(run(kMakeKeys + " " + quote(folder)).exitCode, 0);
    const std::string config = folder + "/keys.json";
    EXPECT_EQ(modeOf(folder), 0700);
    for (const char* file : {"keys.json", "ca.pem", "ca.key", "client.key", "client.key.pass", "receiver.key",
                             "update-signing.key", "update.pass", "dh.pem"}) {
        EXPECT_EQ(modeOf(folder + "/" + file), 0600) << file;
    }
    EXPECT_EQ(run("openssl verify -CAfile " + quote(folder + "/ca.pem") + " " + quote(folder + "/client.pem") + " " +
                  quote(folder + "/receiver.pem") + " >/dev/null")
                  .exitCode,
              0);
    EXPECT_NE(
        run("openssl x509 -noout -text -in " + quote(folder + "/client.pem")).output.find("Public-Key: (2048 bit)"),
        std::string::npos);

    testsupport::CapturedFaults faults;
    KeyMaterial material;
    ASSERT_EQ(material.load(config), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(material.isLoaded());
    EXPECT_TRUE(faults.lines().empty());
    EXPECT_EQ(material.trustList(), testsupport::readFile(folder + "/ca.pem"));
    EXPECT_EQ(material.clientCertificate().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(material.receiverCertificate().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(material.updateSigningCertificate().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(material.dhParameters().rfind("-----BEGIN DH PARAMETERS-----", 0), 0u);
    EXPECT_NE(material.clientKey().find("ENCRYPTED"), std::string::npos);
    EXPECT_EQ(material.clientKeyPassword().size(), 64u); // the file's line without its end
    EXPECT_TRUE(keyOpens(material.clientKey(), material.clientKeyPassword()));
    EXPECT_FALSE(keyOpens(material.clientKey(), "wrong"));
    EXPECT_TRUE(keyOpens(material.receiverKey(), material.receiverKeyPassword()));
    EXPECT_EQ(testsupport::toHex(material.handshakeKey()), jq(".handshakeKey", config));
    EXPECT_EQ(testsupport::toHex(material.handshakeIV()), jq(".handshakeIV", config));
    EXPECT_EQ(testsupport::toHex(material.checksumText()), jq(".checksumText", config));
    EXPECT_EQ(testsupport::toHex(material.logKey()), jq(".logKey", config));
    EXPECT_EQ(material.handshakeKey().size(), KeyMaterial::kHandshakeKeyLength);
    EXPECT_EQ(material.handshakeIV().size(), KeyMaterial::kHandshakeIVLength);
    EXPECT_EQ(material.checksumText().size(), KeyMaterial::kChecksumTextLength);
    EXPECT_EQ(material.logKey().size(), KeyMaterial::kLogKeyLength);
    EXPECT_EQ(material.updateUrl(), jq(".updateUrl", config));
    EXPECT_EQ(material.updateAccount(), jq(".updateAccount", config));
    EXPECT_EQ(material.updatePassword().size(), 64u);
    EXPECT_EQ(material.updateTrustList(), material.trustList());
    EXPECT_EQ(material.updatePackageHosts(), std::vector<std::string>{jq(".updatePackageHosts[0]", config)});
    EXPECT_EQ(std::to_string(material.updatePackageMaxSize()), jq(".updatePackageMaxSize", config));

    // Every secret is drawn on its own.
    EXPECT_NE(material.clientKeyPassword(), material.receiverKeyPassword());
    EXPECT_NE(material.clientKeyPassword(), material.updatePassword());
    EXPECT_NE(testsupport::toHex(material.logKey()), testsupport::toHex(material.handshakeKey()));
}

TEST(KeyMaterial, RelativePathsAndAbsentMembers) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "trust.pem", "trust");
    testsupport::writeFile(dir / "pass", "first line\nsecond line\n");
    testsupport::writeFile(dir / "keys.json", R"({"trustList":"trust.pem","updatePasswordFile":"pass","logKey":")" +
                                                  std::string(64, 'A') + R"("})");
    KeyMaterial material;
    ASSERT_EQ(material.load(dir / "keys.json"), PLX::eErrorCodeSuccess);
    EXPECT_EQ(material.trustList(), "trust");
    EXPECT_EQ(material.updatePassword(), "first line");
    EXPECT_EQ(material.logKey(), std::vector<uint8_t>(32, 0xAA));
    EXPECT_TRUE(material.clientKey().empty());
    EXPECT_TRUE(material.handshakeKey().empty());
    EXPECT_TRUE(material.updateUrl().empty());
    EXPECT_TRUE(material.updatePackageHosts().empty());
    EXPECT_EQ(material.updatePackageMaxSize(), 0);
}

TEST(KeyMaterial, RefusalsLeaveNothingAndNeverShowASecret) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "pass", "secret-password\n");
    testsupport::writeFile(dir / "huge.pem", std::string(2 * 1024 * 1024, 'x'));
    const std::string secretHex = "5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e7";
    struct Case {
        const char* name;
        std::string config; // empty: no file at all
        int result;
    };
    const Case cases[] = {
        {"missing file", "", PLX::eErrorCodeNotExist},
        {"not json", "logKey=" + secretHex, PLX::eErrorCodeInvalid},
        {"array", "[1]", PLX::eErrorCodeInvalid},
        {"hex too long", R"({"updatePasswordFile":"pass","logKey":")" + secretHex + R"("})", PLX::eErrorCodeInvalid},
        {"hex not hex", R"({"handshakeIV":"5ec2e75ec2e75ec2e75ec2e75ec2e7zz"})", PLX::eErrorCodeInvalid},
        {"number for a text", R"({"updateAccount":5})", PLX::eErrorCodeInvalid},
        {"named file missing", R"({"updatePasswordFile":"pass","clientKey":"absent.pem"})", PLX::eErrorCodeAccess},
        {"named file too large", R"({"trustList":"huge.pem"})", PLX::eErrorCodeInvalid},
        {"host list with a number", R"({"updatePackageHosts":["a.example",5]})", PLX::eErrorCodeInvalid},
        {"host list as a text", R"({"updatePackageHosts":"a.example"})", PLX::eErrorCodeInvalid},
        {"package size 0", R"({"updatePackageMaxSize":0})", PLX::eErrorCodeInvalid},
        {"package size beyond 32 bits", R"({"updatePackageMaxSize":2147483648})", PLX::eErrorCodeInvalid},
        {"package size as a text", R"({"updatePackageMaxSize":"5"})", PLX::eErrorCodeInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "keys.json";
        std::remove(path.c_str());
        if (!c.config.empty()) {
            testsupport::writeFile(path, c.config);
        }
        testsupport::CapturedFaults faults;
        KeyMaterial material;
        EXPECT_EQ(material.load(path), c.result);
        EXPECT_FALSE(material.isLoaded());
        EXPECT_TRUE(material.updatePassword().empty());
        EXPECT_TRUE(material.logKey().empty());
        EXPECT_TRUE(material.updatePackageHosts().empty());
        const auto lines = faults.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("[E] KeyMaterial: ", 0), 0u);
        EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("5ec2e7"), std::string::npos) << lines[0];
    }
}

TEST(KeyMaterial, DefaultPathAndSetupHookFollowTheEnvironment) {
    Environment saved;
    testsupport::TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("NIMBRA_CONFIG");
    EXPECT_EQ(KeyMaterial::defaultPath(), dir / ".config/nimbra/keys.json");
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(KeyMaterial::defaultPath(), dir / ".config/nimbra/keys.json");
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    EXPECT_EQ(KeyMaterial::defaultPath(), dir / "xdg/nimbra/keys.json");
    setenv("NIMBRA_CONFIG", (dir / "chosen/k.json").c_str(), 1);
    EXPECT_EQ(KeyMaterial::defaultPath(), dir / "chosen/k.json");

    // The hook writes a set where the configuration is looked for, and never touches an existing one.
    ASSERT_EQ(run(kSetupHook + " >/dev/null").exitCode, 0);
    KeyMaterial chosen;
    EXPECT_EQ(chosen.load(dir / "chosen/k.json"), PLX::eErrorCodeSuccess);
    const std::string before = testsupport::readFile(dir / "chosen/k.json");
    ASSERT_EQ(run(kSetupHook).output, "");
    EXPECT_EQ(testsupport::readFile(dir / "chosen/k.json"), before);

    unsetenv("NIMBRA_CONFIG");
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(run(kSetupHook + " >/dev/null").exitCode, 0);
    EXPECT_EQ(modeOf(dir / ".config/nimbra"), 0700);
    KeyMaterial standard;
    EXPECT_EQ(standard.load(KeyMaterial::defaultPath()), PLX::eErrorCodeSuccess);
    EXPECT_FALSE(standard.logKey().empty());
}

} // namespace
