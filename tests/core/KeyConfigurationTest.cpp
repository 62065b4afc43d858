// The key configuration the program starts with: a sound one puts the configuration's handshake keys into the
// library (checked against the openssl command line's AES-256-CFB under the file's key and IV); one that is missing,
// cannot be read, is damaged or lacks what a connection needs is named as such, with one log line that names the
// file and shows none of its secrets, and puts into the library only handshake keys it really holds.
#include "app/core/KeyConfiguration.h"

#include "platform/foundation/SystemLog.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/KeyMaterial.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Fault = KeyConfiguration::Fault;
using testsupport::TestKeys;

// Every line the load and the check write, fault lines and system-log lines alike.
class CapturedLines {
public:
    CapturedLines() {
        PLX::setFaultSink([this](int, const std::string& line) { mLines.push_back(line); });
        platform::setSystemLogSink([this](const std::string& line) { mLines.push_back(line); });
    }
    ~CapturedLines() {
        PLX::setFaultSink({});
        platform::setSystemLogSink({});
    }
    CapturedLines(const CapturedLines&) = delete;
    CapturedLines& operator=(const CapturedLines&) = delete;
    const std::vector<std::string>& lines() const { return mLines; }

private:
    std::vector<std::string> mLines;
};

// The configuration's members, rewritten by jq (an expression over the development set's keys.json).
std::string rewritten(const TestKeys& keys, const std::string& name, const std::string& jq) {
    const std::string path = keys.path(name);
    const auto result = testsupport::run("jq " + testsupport::quote(jq) + " " +
                                         testsupport::quote(keys.path("keys.json")) + " > " + testsupport::quote(path));
    EXPECT_EQ(result.exitCode, 0) << jq;
    return path;
}

// The openssl command line's AES-256-CFB of the block under the configuration's handshake key and IV.
std::string opensslCipherHex(const TestKeys& keys, const std::string& plainHex) {
    const auto result = testsupport::run("printf '%s' " + plainHex + " | xxd -r -p | openssl enc -aes-256-cfb -K " +
                                         keys.keyHex() + " -iv " + keys.ivHex() + " -nopad | xxd -p");
    EXPECT_EQ(result.exitCode, 0);
    std::string hex = result.output;
    while (!hex.empty() && (hex.back() == '\n')) {
        hex.pop_back();
    }
    return hex;
}

std::string hexOf(const uint8_t* bytes, size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

TEST(KeyConfigurationTest, ASoundConfigurationInstallsItsOwnHandshakeKeys) {
    const TestKeys& keys = TestKeys::configuration();
    PLX::clearHandshakeKeys();
    PLX::KeyMaterial material;
    ASSERT_EQ(material.load(keys.path("keys.json")), 0);
    CapturedLines captured;
    const KeyConfiguration::Status status = KeyConfiguration::install(material, keys.path("keys.json"));
    EXPECT_EQ(status.fault, Fault::None);
    EXPECT_TRUE(status.missing.empty());
    EXPECT_TRUE(captured.lines().empty()) << testing::PrintToString(captured.lines());

    ASSERT_TRUE(PLX::hasHandshakeKeys());
    const uint8_t block[PLX::kHandshakeRequestSize] = {'D', 'N', 'O', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 0, 0xC0, 0x12, 0x34};
    uint8_t enciphered[PLX::kHandshakeRequestSize] = {};
    ASSERT_EQ(PLX::encryptHandshakeRequest(block, enciphered), PLX::kHandshakeRequestSize);
    EXPECT_EQ(hexOf(enciphered, sizeof(enciphered)), opensslCipherHex(keys, hexOf(block, sizeof(block))));
}

TEST(KeyConfigurationTest, FaultsNameTheFileOnceAndNoSecret) {
    const TestKeys& keys = TestKeys::configuration();
    const std::string folder = keys.path("as-folder.json");
    std::filesystem::create_directories(folder);
    testsupport::writeFile(keys.path("not-json.json"), "{\"handshakeKey\": ");
    const std::string secrets[] = {keys.keyHex(), keys.ivHex()};

    struct Case {
        const char* name;
        std::string path;
        Fault fault;
        std::vector<std::string> missing;
        bool handshakeKeys;
    };
    const Case cases[] = {
        {"missing", keys.path("absent.json"), Fault::Missing, {}, false},
        {"a folder", folder, Fault::Unreadable, {}, false},
        {"not JSON", keys.path("not-json.json"), Fault::Invalid, {}, false},
        {"a named file missing",
         rewritten(keys, "lost-ca.json", ".trustList = \"gone.pem\""),
         Fault::Invalid,
         {},
         false},
        {"no handshake key",
         rewritten(keys, "no-key.json", "del(.handshakeKey)"),
         Fault::Incomplete,
         {"handshakeKey"},
         false},
        {"no client identity",
         rewritten(keys, "no-client.json", "del(.clientCertificate, .clientKey)"),
         Fault::Incomplete,
         {"clientCertificate", "clientKey"},
         true},
        {"nothing but the log key",
         rewritten(keys, "log-only.json", "{logKey}"),
         Fault::Incomplete,
         {"handshakeKey", "handshakeIV", "checksumText", "trustList", "clientCertificate", "clientKey"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PLX::clearHandshakeKeys();
        CapturedLines captured;
        PLX::KeyMaterial material;
        material.load(c.path);
        const KeyConfiguration::Status status = KeyConfiguration::install(material, c.path);
        EXPECT_EQ(status.fault, c.fault);
        EXPECT_EQ(status.path, c.path);
        EXPECT_EQ(status.missing, c.missing);
        EXPECT_EQ(PLX::hasHandshakeKeys(), c.handshakeKeys);

        int naming = 0;
        for (const std::string& line : captured.lines()) {
            naming += line.find(c.path) != std::string::npos ? 1 : 0;
            for (const std::string& secret : secrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
        EXPECT_EQ(naming, 1) << testing::PrintToString(captured.lines());
        for (const std::string& member : c.missing) {
            EXPECT_NE(captured.lines().back().find(member), std::string::npos) << captured.lines().back();
        }
    }
    PLX::clearHandshakeKeys();
}

} // namespace
