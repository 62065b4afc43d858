#include "source/transport/SessionMessages.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcCodec.h"
#include "tests/transport/RpcTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace PLX;
using namespace rpctest;

template <size_t N> void setText(char (&field)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
}

// A text of the given length from every byte but NUL, so quotes, backslashes, control characters and bytes that
// are not UTF-8 all occur.
std::string allBytes(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += static_cast<char>(1 + i % 255);
    }
    return text;
}

SetCapabilitiesParams clientCapabilities() {
    SetCapabilitiesParams params;
    zero(&params);
    params.osType = 2;
    params.version = 0x2060100;
    params.nonce = 1234567890123;
    params.timestamp = 1700000000000;
    return params;
}

ServerSetCapabilitiesParams serverCapabilities() {
    ServerSetCapabilitiesParams params;
    zero(&params);
    params.features = 2;
    params.flags = 1;
    params.version = 0x2060100;
    params.width = 1920;
    params.height = 1080;
    params.nonce = 42;
    params.timestamp = 1700000000001;
    return params;
}

TEST(SessionMessages, BuildersWriteTheProtocolTexts) {
    const SetCapabilitiesParams client = clientCapabilities();
    const ServerSetCapabilitiesParams server = serverCapabilities();

    UpdateClientInformationsParams clientInfo;
    zero(&clientInfo);
    setText(clientInfo.appName, "Nimbra");
    setText(clientInfo.appVersion, "1.0.0.42");
    setText(clientInfo.model, "Linux-x86_64");
    setText(clientInfo.vendor, "Nimbra");
    clientInfo.osType = 2;
    clientInfo.version = 0x2060100;
    clientInfo.appType = 2;

    UpdateServerInformationsParams serverInfo;
    zero(&serverInfo);
    setText(serverInfo.hostname, "Room 1");
    setText(serverInfo.mac, "00:11:22:33:44:55");
    setText(serverInfo.model, "R1");
    setText(serverInfo.vendor, "V");

    SetPinCodeConfigParams challenge;
    zero(&challenge);
    challenge.pinCodeType = 2;
    challenge.pinCodeLen = 4;
    challenge.nonce = 77;
    challenge.timestamp = 1700000000002;

    LogInParams logIn;
    zero(&logIn);
    setText(logIn.username, "Ann");
    for (int i = 0; i < kPinCodeDigestLength; ++i) {
        logIn.pinCode[i] = static_cast<uint8_t>(i);
    }
    logIn.pinCodeLength = 32;
    logIn.nonce = 1;
    logIn.timestamp = 2;
    logIn.hidNonce = 3;
    logIn.mediaNonce = 4;
    LogInParams noProof = logIn;
    noProof.pinCodeLength = 0;

    LogInResultParams accepted;
    zero(&accepted);
    accepted.clientId = 5;
    accepted.nonce = 6;
    accepted.timestamp = 7;
    accepted.hidNonce = 8;
    accepted.mediaNonce = 9;
    LogInResultParams refused = accepted;
    refused.result = -998;
    refused.challenge = challenge;

    const LogOutParams logOut = {1700000000003};
    const KeepAliveParams keepAlive = {1700000000004, 0};
    const ServerKeepAliveParams serverKeepAlive = {1700000000005, 1700000000004};

    rpctest::expectExactTexts({
        {built([&](char* b, int c) { return buildSetCapabilitiesNotification(&client, b, c); }),
         R"({"METHOD":"SetCapabilities","PARAMS":{"FEATURES":0,"FLAGS":0,"OS_TYPE":2,"VERSION":33947904,)"
         R"("NONCE":1234567890123,"TIMESTAMP":1700000000000}})"},
        {built([&](char* b, int c) { return buildServerSetCapabilitiesNotification(&server, R"({"a":1})", b, c); }),
         R"({"METHOD":"SetCapabilities","PARAMS":{"FEATURES":2,"FLAGS":1,"VERSION":33947904,"WIDTH":1920,)"
         R"("HEIGHT":1080,"NONCE":42,"TIMESTAMP":1700000000001,"OPT":{"a":1}}})"},
        {built([&](char* b, int c) { return buildServerSetCapabilitiesNotification(&server, nullptr, b, c); }),
         R"({"METHOD":"SetCapabilities","PARAMS":{"FEATURES":2,"FLAGS":1,"VERSION":33947904,"WIDTH":1920,)"
         R"("HEIGHT":1080,"NONCE":42,"TIMESTAMP":1700000000001,"OPT":{}}})"},
        {built([&](char* b, int c) { return buildServerSetCapabilitiesNotification(&server, "x", b, c); }),
         R"({"METHOD":"SetCapabilities","PARAMS":{"FEATURES":2,"FLAGS":1,"VERSION":33947904,"WIDTH":1920,)"
         R"("HEIGHT":1080,"NONCE":42,"TIMESTAMP":1700000000001,"OPT":{}}})"},
        {built([&](char* b, int c) { return buildUpdateClientInformationsNotification(&clientInfo, b, c); }),
         R"({"METHOD":"UpdateClientInformations","PARAMS":{"APP_NAME":"TmltYnJh","APP_VERSION":"1.0.0.42",)"
         R"("MODEL":"Linux-x86_64","VENDOR":"Nimbra","OS_TYPE":2,"VERSION":33947904,"APP_TYPE":2}})"},
        {built([&](char* b, int c) { return buildUpdateServerInformationsNotification(&serverInfo, b, c); }),
         R"({"METHOD":"UpdateServerInformations","PARAMS":{"HOSTNAME":"Um9vbSAx","MAC":"00:11:22:33:44:55",)"
         R"("MODEL":"R1","VENDOR":"V"}})"},
        {built([&](char* b, int c) { return buildSetPinCodeConfigNotification(&challenge, b, c); }),
         R"({"METHOD":"SetPinCodeConfig","PARAMS":{"PIN_CODE_TYPE":2,"PIN_CODE_LEN":4,"NONCE":77,)"
         R"("TIMESTAMP":1700000000002}})"},
        {built([&](char* b, int c) { return buildLogInRequest(&logIn, 1, b, c); }),
         R"({"METHOD":"LogIn","ID":1,"PARAMS":{"USERNAME":"QW5u",)"
         R"("PIN_CODE":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","NONCE":1,"TIMESTAMP":2,"HID_NONCE":3,)"
         R"("MEDIA_NONCE":4}})"},
        {built([&](char* b, int c) { return buildLogInRequest(&noProof, 2, b, c); }),
         R"({"METHOD":"LogIn","ID":2,"PARAMS":{"USERNAME":"QW5u","PIN_CODE":"","NONCE":1,"TIMESTAMP":2,)"
         R"("HID_NONCE":3,"MEDIA_NONCE":4}})"},
        {built([&](char* b, int c) { return buildLogInResult(&accepted, 1, b, c); }),
         R"({"ID":1,"RESULT":{"RESULT":0,"CLIENT_ID":5,"NONCE":6,"TIMESTAMP":7,"HID_NONCE":8,"MEDIA_NONCE":9}})"},
        {built([&](char* b, int c) { return buildLogInResult(&refused, 2, b, c); }),
         R"({"ID":2,"RESULT":{"RESULT":-998,"PIN_CODE_TYPE":2,"PIN_CODE_LEN":4,"NONCE":77,)"
         R"("TIMESTAMP":1700000000002}})"},
        {built([&](char* b, int c) { return buildLogOutNotification(&logOut, b, c); }),
         R"({"METHOD":"LogOut","PARAMS":{"TIMESTAMP":1700000000003}})"},
        {built([&](char* b, int c) { return buildKeepAliveNotification(&keepAlive, b, c); }),
         R"({"METHOD":"KeepAlive","PARAMS":{"SYNC":1700000000004,"ACK":0}})"},
        {built([&](char* b, int c) { return buildServerKeepAliveNotification(&serverKeepAlive, b, c); }),
         R"({"METHOD":"KeepAlive","PARAMS":{"SYNC":1700000000005,"ACK":1700000000004}})"},
    });
}

TEST(SessionMessages, EveryMessageReadsBackAsItWasBuilt) {
    SetCapabilitiesParams client;
    zero(&client);
    client = {kU64Max, 0xFFFFFFFF, 7, 0xFFFFFFFF, kU64Max, kU64Max - 1};
    expectRoundTrip(client, buildSetCapabilitiesNotification, parseSetCapabilitiesNotification, kNotification,
                    "SetCapabilities");

    ServerSetCapabilitiesParams server;
    zero(&server);
    server = {kU64Max, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0, kU64Max, 3};
    expectRoundTrip(
        server, [](const auto* p, char* b, int c) { return buildServerSetCapabilitiesNotification(p, "{}", b, c); },
        [](const JsonMessage* m, auto* p) { return parseServerSetCapabilitiesNotification(m, p, nullptr, 0); },
        kNotification, "SetCapabilities");

    // Texts that need escaping, or Base64, travel unchanged, up to the width of their fields.
    UpdateClientInformationsParams clientInfo;
    zero(&clientInfo);
    setText(clientInfo.appName, allBytes(255));
    setText(clientInfo.appVersion, "2.0 \"beta\" \\ \t\x01 \xc3\xa9");
    setText(clientInfo.model, std::string(255, 'M'));
    setText(clientInfo.vendor, "Vendor \xe2\x82\xac");
    clientInfo.osType = 0;
    clientInfo.version = 0;
    clientInfo.appType = 8;
    expectRoundTrip(clientInfo, buildUpdateClientInformationsNotification, parseUpdateClientInformationsNotification,
                    kNotification, "UpdateClientInformations");

    UpdateServerInformationsParams serverInfo;
    zero(&serverInfo);
    setText(serverInfo.hostname, allBytes(255));
    setText(serverInfo.mac, std::string(23, 'f'));
    setText(serverInfo.model, "\"model\"");
    setText(serverInfo.vendor, "\\vendor\\");
    expectRoundTrip(serverInfo, buildUpdateServerInformationsNotification, parseUpdateServerInformationsNotification,
                    kNotification, "UpdateServerInformations");

    SetPinCodeConfigParams challenge;
    zero(&challenge);
    challenge = {4, std::numeric_limits<int32_t>::min(), kU64Max, 0};
    expectRoundTrip(challenge, buildSetPinCodeConfigNotification, parseSetPinCodeConfigNotification, kNotification,
                    "SetPinCodeConfig");

    LogInParams logIn;
    zero(&logIn);
    setText(logIn.username, allBytes(255));
    for (int i = 0; i < kPinCodeDigestLength; ++i) {
        logIn.pinCode[i] = static_cast<uint8_t>(255 - i);
    }
    logIn.pinCodeLength = kPinCodeDigestLength;
    logIn.nonce = kU64Max;
    logIn.timestamp = 1;
    logIn.hidNonce = kU64Max - 2;
    logIn.mediaNonce = 0;
    expectRoundTrip(
        logIn,
        [](const auto* p, char* b, int c) { return buildLogInRequest(p, std::numeric_limits<int>::max(), b, c); },
        parseLogInRequest, kRequest, "LogIn");

    LogInResultParams accepted;
    zero(&accepted);
    accepted.result = std::numeric_limits<int32_t>::max();
    accepted.clientId = 0xFFFFFF;
    accepted.nonce = kU64Max;
    accepted.timestamp = 5;
    accepted.hidNonce = 6;
    accepted.mediaNonce = kU64Max;
    expectRoundTrip(
        accepted, [](const auto* p, char* b, int c) { return buildLogInResult(p, 7, b, c); }, parseLogInResult,
        kResponse, nullptr);

    LogInResultParams refused;
    zero(&refused);
    refused.result = -998;
    refused.challenge = {1, 0, kU64Max, 9};
    expectRoundTrip(
        refused, [](const auto* p, char* b, int c) { return buildLogInResult(p, 8, b, c); }, parseLogInResult,
        kResponse, nullptr);

    const LogOutParams logOut = {kU64Max};
    expectRoundTrip(logOut, buildLogOutNotification, parseLogOutNotification, kNotification, "LogOut");
    const KeepAliveParams keepAlive = {kU64Max, 1};
    expectRoundTrip(keepAlive, buildKeepAliveNotification, parseKeepAliveNotification, kNotification, "KeepAlive");
    const ServerKeepAliveParams serverKeepAlive = {2, kU64Max};
    expectRoundTrip(serverKeepAlive, buildServerKeepAliveNotification, parseServerKeepAliveNotification, kNotification,
                    "KeepAlive");
}

TEST(SessionMessages, OutsideTextsAreEscapedAndMustBeUtf8) {
    UpdateClientInformationsParams info;
    zero(&info);
    setText(info.appName, "a\"b");
    const std::string version = "1.0\",\"APP_TYPE\":4,\"x\":\"\\\n\x1f";
    setText(info.appVersion, version);
    setText(info.model, "caf\xc3\xa9");
    setText(info.vendor, "V");
    const std::string text =
        built([&](char* b, int c) { return buildUpdateClientInformationsNotification(&info, b, c); });
    EXPECT_EQ(rpctest::jqRaw(text, ".PARAMS.APP_VERSION"), version);
    EXPECT_EQ(rpctest::jqRaw(text, ".PARAMS.MODEL"), "caf\xc3\xa9");
    EXPECT_EQ(rpctest::jqRaw(text, ".PARAMS | keys_unsorted | join(\",\")"),
              "APP_NAME,APP_VERSION,MODEL,VENDOR,OS_TYPE,VERSION,APP_TYPE");

    setText(info.vendor, "V\xff");
    char buffer[kRpcMessageCapacity];
    std::memset(buffer, '~', sizeof(buffer));
    EXPECT_EQ(buildUpdateClientInformationsNotification(&info, buffer, sizeof(buffer)), eErrorCodeInvalid);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buildUpdateClientInformationsNotification(nullptr, buffer, sizeof(buffer)), eErrorCodeInvalid);
}

TEST(SessionMessages, ServerCapabilitiesGiveTheirOptionsAsCompactText) {
    struct Case {
        const char* opt; // OPT's text in the message, or nullptr for none
        int capacity;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"a":1})", 4095, R"({"a":1})"},
        {R"({ "b" : [ 1 , "\u0041" ] })", 4095, R"({"b":[1,"A"]})"},
        {"5", 4095, ""},
        {"\"{}\"", 4095, ""},
        {nullptr, 4095, ""},
        {R"({"a":1})", 8, R"({"a":1})"},
        {R"({"a":12})", 8, ""}, // one character too many is not cut into broken JSON
    };
    for (const auto& c : cases) {
        std::string text = R"({"METHOD":"SetCapabilities","PARAMS":{"FEATURES":2,"FLAGS":0,"VERSION":1,)"
                           R"("WIDTH":1,"HEIGHT":1,"NONCE":1,"TIMESTAMP":1)";
        text += c.opt == nullptr ? std::string("}}") : std::string(R"(,"OPT":)") + c.opt + "}}";
        SCOPED_TRACE(text);
        auto message = received(text);
        ServerSetCapabilitiesParams params;
        initServerSetCapabilitiesParams(&params);
        std::string opt(4096, '~');
        EXPECT_EQ(parseServerSetCapabilitiesNotification(message.get(), &params, opt.data(), c.capacity), 0);
        EXPECT_STREQ(opt.c_str(), c.expected);
        EXPECT_EQ(params.features, 2u);
    }
    auto incomplete = received(R"({"METHOD":"SetCapabilities","PARAMS":{"FEATURES":2,"OPT":{"a":1}}})");
    ServerSetCapabilitiesParams params;
    initServerSetCapabilitiesParams(&params);
    char opt[16] = "untouched";
    EXPECT_EQ(parseServerSetCapabilitiesNotification(incomplete.get(), &params, opt, 0), -998);
    EXPECT_STREQ(opt, "untouched");
    EXPECT_EQ(params.features, 2u);
}

TEST(SessionMessages, ReadersRefuseMissingMistypedAndOutOfRangeKeys) {
    const std::string identity = R"("APP_NAME":"TmltYnJh","APP_VERSION":"1.0","MODEL":"M","VENDOR":"V")";
    struct Case {
        std::string params;
        int result;
        int32_t osType;
        uint32_t version;
        int32_t appType;
    };
    const Case clientCases[] = {
        {identity + R"(,"OS_TYPE":7,"VERSION":5,"APP_TYPE":8)", 0, 7, 5, 8},
        {identity + R"(,"OS_TYPE":7,"APP_TYPE":3)", 0, 7, 0, 3},
        {identity + R"(,"OS_TYPE":7,"VERSION":5)", -998, 7, 5, 2},
        {identity + R"(,"OS_TYPE":7,"VERSION":5,"APP_TYPE":9)", -998, 7, 5, 2},
        {identity + R"(,"OS_TYPE":8,"VERSION":5,"APP_TYPE":1)", -998, -1, 5, 1},
        {R"("APP_NAME":"","APP_VERSION":"1.0","MODEL":"M","VENDOR":"V","OS_TYPE":1,"APP_TYPE":1)", -998, 1, 0, 1},
        {R"("APP_NAME":"TmltYnJh","APP_VERSION":"","MODEL":"M","VENDOR":"V","OS_TYPE":1,"APP_TYPE":1)", -998, 1, 0, 1},
    };
    for (const auto& c : clientCases) {
        SCOPED_TRACE(c.params);
        auto message = received(R"({"METHOD":"UpdateClientInformations","PARAMS":{)" + c.params + "}}");
        UpdateClientInformationsParams params;
        initUpdateClientInformationsParams(&params);
        params.osType = -1;
        params.version = 99;
        EXPECT_EQ(parseUpdateClientInformationsNotification(message.get(), &params), c.result);
        EXPECT_EQ(params.osType, c.osType);
        EXPECT_EQ(params.version, c.version);
        EXPECT_EQ(params.appType, c.appType);
    }

    // A MAC longer than its field is cut inside it; a name that is not Base64 leaves the field empty.
    auto message = received(
        R"({"METHOD":"UpdateServerInformations","PARAMS":{"HOSTNAME":"abc","MAC":"00:11:22:33:44:55:66:77:88","MODEL":"M","VENDOR":"V"}})");
    UpdateServerInformationsParams server;
    initUpdateServerInformationsParams(&server);
    setText(server.hostname, "old");
    EXPECT_EQ(parseUpdateServerInformationsNotification(message.get(), &server), 0);
    EXPECT_STREQ(server.mac, "00:11:22:33:44:55:66:77");
    EXPECT_STREQ(server.hostname, "");

    for (const char* type : {"0", "5", "\"2\""}) {
        SCOPED_TRACE(type);
        auto config = received(std::string(R"({"METHOD":"SetPinCodeConfig","PARAMS":{"PIN_CODE_TYPE":)") + type +
                               R"(,"PIN_CODE_LEN":4,"NONCE":1,"TIMESTAMP":2}})");
        SetPinCodeConfigParams params = {3, 0, 0, 0};
        EXPECT_EQ(parseSetPinCodeConfigNotification(config.get(), &params), -998);
        EXPECT_EQ(params.pinCodeType, 3);
        EXPECT_EQ(params.pinCodeLen, 4);
        EXPECT_EQ(params.timestamp, 2u);
    }
}

TEST(SessionMessages, LogInReadersFollowTheirOwnRules) {
    struct Case {
        const char* params;
        int result;
        int32_t pinCodeLength;
        uint64_t hidNonce;
        uint64_t mediaNonce;
    };
    const Case cases[] = {
        {R"("USERNAME":"QW5u","PIN_CODE":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","NONCE":1,"TIMESTAMP":2,"HID_NONCE":3,"MEDIA_NONCE":4)",
         0, 32, 3, 4},
        {R"("PIN_CODE":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","NONCE":1,"TIMESTAMP":2,"HID_NONCE":3)", 0, 32, 3,
         99},
        {R"("PIN_CODE":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","NONCE":1,"TIMESTAMP":2,"MEDIA_NONCE":4)", -998,
         32, 99, 4},
        {R"("PIN_CODE":"","NONCE":1,"TIMESTAMP":2,"HID_NONCE":3)", 0, -998, 3, 99},
        {R"("PIN_CODE":"QUJD","NONCE":1,"TIMESTAMP":2,"HID_NONCE":3)", 0, 3, 3, 99},
        {R"("PIN_CODE":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIj","NONCE":1,"TIMESTAMP":2,"HID_NONCE":3)", 0,
         -980, 3, 99},
        {R"("NONCE":1,"TIMESTAMP":2,"HID_NONCE":3)", -998, 77, 3, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto message = received(std::string(R"({"METHOD":"LogIn","ID":1,"PARAMS":{)") + c.params + "}}");
        LogInParams params;
        initLogInParams(&params);
        params.pinCodeLength = 77;
        params.hidNonce = 99;
        params.mediaNonce = 99;
        EXPECT_EQ(parseLogInRequest(message.get(), &params), c.result);
        EXPECT_EQ(params.pinCodeLength, c.pinCodeLength);
        EXPECT_EQ(params.hidNonce, c.hidNonce);
        EXPECT_EQ(params.mediaNonce, c.mediaNonce);
    }

    // A refusal fills the renewed challenge and leaves the success fields alone.
    auto refused =
        received(R"({"ID":1,"RESULT":{"RESULT":-998,"PIN_CODE_TYPE":2,"PIN_CODE_LEN":6,"NONCE":10,"TIMESTAMP":11}})");
    LogInResultParams result;
    initLogInResultParams(&result);
    result.clientId = 5;
    result.nonce = 6;
    EXPECT_EQ(parseLogInResult(refused.get(), &result), 0);
    EXPECT_EQ(result.result, -998);
    EXPECT_EQ(result.challenge.pinCodeType, 2);
    EXPECT_EQ(result.challenge.pinCodeLen, 6);
    EXPECT_EQ(result.challenge.nonce, 10u);
    EXPECT_EQ(result.challenge.timestamp, 11u);
    EXPECT_EQ(result.clientId, 5u);
    EXPECT_EQ(result.nonce, 6u);

    // Without RESULT the success form is read, and the read fails.
    auto noResult = received(R"({"ID":1,"RESULT":{"CLIENT_ID":3,"NONCE":4,"TIMESTAMP":5,"HID_NONCE":6}})");
    initLogInResultParams(&result);
    EXPECT_EQ(parseLogInResult(noResult.get(), &result), -998);
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(result.clientId, 3u);
    EXPECT_EQ(result.hidNonce, 6u);

    auto badChallenge =
        received(R"({"ID":1,"RESULT":{"RESULT":-998,"PIN_CODE_TYPE":5,"PIN_CODE_LEN":6,"NONCE":10,"TIMESTAMP":11}})");
    initLogInResultParams(&result);
    EXPECT_EQ(parseLogInResult(badChallenge.get(), &result), -998);
    EXPECT_EQ(result.challenge.pinCodeType, 0);
    EXPECT_EQ(result.challenge.nonce, 10u);
}

TEST(SessionMessages, NamesTravelAsBase64OfAnyLengthTheFieldHolds) {
    LogInParams params;
    initLogInParams(&params);
    setText(params.username, std::string(255, 'n'));
    std::string text = built([&](char* b, int c) { return buildLogInRequest(&params, 1, b, c); });
    EXPECT_EQ(rpctest::jqRaw(text, ".PARAMS.USERNAME | length"), "340");
    LogInParams read;
    initLogInParams(&read);
    EXPECT_EQ(parseLogInRequest(received(text).get(), &read), 0);
    EXPECT_EQ(std::string(read.username), std::string(255, 'n'));

    setText(params.username, "");
    text = built([&](char* b, int c) { return buildLogInRequest(&params, 1, b, c); });
    EXPECT_EQ(rpctest::jqRaw(text, ".PARAMS.USERNAME"), "");
}

// A receiver may send a longer name than the field holds: the name is kept up to the last whole character that fits
// (not dropped whole), whatever the width of its characters. The Base64 comes from coreutils.
TEST(SessionMessages, ANameLongerThanItsFieldIsCutAtACharacterBoundary) {
    const struct {
        const char* what;
        std::string character;
        size_t kept;
    } cases[] = {
        {"one-byte characters", "N", 255},
        {"two-byte characters", "\xC3\xA9", 254},
        {"three-byte characters", "\xE2\x82\xAC", 255},
        {"four-byte characters", "\xF0\x9F\x93\xBA", 252},
    };
    for (const auto& c : cases) {
        std::string name;
        while (name.size() < 12 * 1024) {
            name += c.character;
        }
        testsupport::TempDir dir;
        testsupport::writeFile(dir / "name", name);
        std::string encoded = testsupport::run("base64 -w0 " + testsupport::quote(dir / "name")).output;
        auto message = received(R"({"METHOD":"UpdateServerInformations","PARAMS":{"HOSTNAME":")" + encoded +
                                R"(","MAC":"02:00:00:00:00:01","MODEL":"M","VENDOR":"V"}})");
        UpdateServerInformationsParams server;
        initUpdateServerInformationsParams(&server);
        EXPECT_EQ(parseUpdateServerInformationsNotification(message.get(), &server), 0) << c.what;
        EXPECT_EQ(std::string(server.hostname), name.substr(0, c.kept)) << c.what;
    }
}

// The proof and the session key are checked against the openssl command line over blocks assembled here byte by
// byte, so a layout shared by mistake between the codec and its test cannot hide.
class LittleEndianBytes {
public:
    LittleEndianBytes& put(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    LittleEndianBytes& put(const std::string& text) {
        mBytes.insert(mBytes.end(), text.begin(), text.end());
        return *this;
    }
    LittleEndianBytes& padTo(size_t length) {
        mBytes.resize(length, 0);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

std::string opensslHmac(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "data", data.data(), data.size());
    auto result = testsupport::run("openssl mac -digest SHA256 -macopt hexkey:" + testsupport::toHex(key) + " -in " +
                                   testsupport::quote(dir / "data") + " HMAC");
    EXPECT_EQ(result.exitCode, 0);
    std::string hex;
    for (char c : result.output) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return hex;
}

TEST(SessionMessages, LogInProofIsTheHmacOfTheFixedBlock) {
    const SetCapabilitiesParams client = {0x0102030405060708, 0x11121314,         2,
                                          0x2060100,          0xA1A2A3A4A5A6A7A8, 1700000000000};
    const ServerSetCapabilitiesParams server = {2, 1, 0x2060100, 1920, 1080, 0xB1B2B3B4B5B6B7B8, 1700000000001};
    const SetPinCodeConfigParams challenge = {2, 4, 0xC1C2C3C4C5C6C7C8, 1700000000002};
    struct Case {
        std::string name;
        std::string code;
    };
    const Case cases[] = {{"Ann", "1234"}, {"", ""}, {std::string(255, 'u'), std::string(32, 'c')}, {"x", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const uint64_t nonce = 0xD1D2D3D4D5D6D7D8, timestamp = 1700000000003;
        LittleEndianBytes block;
        block.put(client.features, 8).put(client.flags, 4).put(static_cast<uint32_t>(client.osType), 4);
        block.put(client.version, 4).put(client.nonce, 8).put(client.timestamp, 8);
        block.put(server.features, 8).put(server.flags, 4).put(server.version, 4).put(server.width, 4);
        block.put(server.height, 4).put(server.nonce, 8).put(server.timestamp, 8);
        block.put(static_cast<uint32_t>(challenge.pinCodeType), 4).put(static_cast<uint32_t>(challenge.pinCodeLen), 4);
        block.put(challenge.nonce, 8).put(challenge.timestamp, 8);
        block.put(c.name).put(c.code).padTo(387);
        ASSERT_EQ(block.bytes().size(), 387u);
        LittleEndianBytes key;
        key.put(challenge.nonce, 8).put(challenge.timestamp, 8).put(nonce, 8).put(timestamp, 8);

        uint8_t digest[kPinCodeDigestLength] = {};
        ASSERT_EQ(computePinCodeDigest(&client, &server, &challenge, c.name.c_str(),
                                       reinterpret_cast<const uint8_t*>(c.code.data()), static_cast<int>(c.code.size()),
                                       nonce, timestamp, digest),
                  0);
        EXPECT_EQ(testsupport::toHex(digest, sizeof(digest)), opensslHmac(key.bytes(), block.bytes()));

        // The key takes the challenge's nonce first: swapping it with the request's changes the proof.
        uint8_t swapped[kPinCodeDigestLength] = {};
        SetPinCodeConfigParams other = challenge;
        other.nonce = nonce;
        ASSERT_EQ(computePinCodeDigest(&client, &server, &other, c.name.c_str(),
                                       reinterpret_cast<const uint8_t*>(c.code.data()), static_cast<int>(c.code.size()),
                                       challenge.nonce, timestamp, swapped),
                  0);
        EXPECT_NE(std::memcmp(digest, swapped, sizeof(digest)), 0);
    }
}

TEST(SessionMessages, LogInProofRefusesWhatTheBlockCannotHold) {
    const SetCapabilitiesParams client = clientCapabilities();
    const ServerSetCapabilitiesParams server = serverCapabilities();
    const SetPinCodeConfigParams challenge = {2, 4, 1, 2};
    const uint8_t code[33] = {};
    const std::string longName(256, 'u');
    uint8_t digest[kPinCodeDigestLength];
    std::memset(digest, 0x5A, sizeof(digest));
    EXPECT_EQ(computePinCodeDigest(nullptr, &server, &challenge, "a", code, 4, 1, 2, digest), -998);
    EXPECT_EQ(computePinCodeDigest(&client, nullptr, &challenge, "a", code, 4, 1, 2, digest), -998);
    EXPECT_EQ(computePinCodeDigest(&client, &server, nullptr, "a", code, 4, 1, 2, digest), -998);
    EXPECT_EQ(computePinCodeDigest(&client, &server, &challenge, nullptr, code, 4, 1, 2, digest), -998);
    EXPECT_EQ(computePinCodeDigest(&client, &server, &challenge, longName.c_str(), code, 4, 1, 2, digest), -998);
    EXPECT_EQ(computePinCodeDigest(&client, &server, &challenge, "a", code, 33, 1, 2, digest), -998);
    EXPECT_EQ(computePinCodeDigest(&client, &server, &challenge, "a", nullptr, 4, 1, 2, digest), -998);
    EXPECT_EQ(computePinCodeDigest(&client, &server, &challenge, "a", code, 4, 1, 2, nullptr), -998);
    for (uint8_t byte : digest) {
        EXPECT_EQ(byte, 0x5A);
    }
    EXPECT_EQ(computePinCodeDigest(&client, &server, &challenge, "a", nullptr, 0, 1, 2, digest), 0);
}

TEST(SessionMessages, SessionKeyIsTheHmacOfTheReversedValues) {
    const uint64_t serverNonce = 0x0102030405060708, serverTime = 1700000000001;
    const uint64_t clientNonce = 0xF1F2F3F4F5F6F7F8, clientTime = 1700000000002;
    LittleEndianBytes key;
    key.put(serverNonce, 8).put(serverTime, 8).put(clientNonce, 8).put(clientTime, 8);
    LittleEndianBytes message;
    message.put(clientTime, 8).put(clientNonce, 8).put(serverTime, 8).put(serverNonce, 8);

    uint8_t sessionKey[kSessionKeyLength] = {};
    deriveSessionKey(serverNonce, serverTime, clientNonce, clientTime, sessionKey);
    EXPECT_EQ(testsupport::toHex(sessionKey, sizeof(sessionKey)), opensslHmac(key.bytes(), message.bytes()));
    EXPECT_NE(testsupport::toHex(sessionKey, sizeof(sessionKey)), opensslHmac(key.bytes(), key.bytes()));
    deriveSessionKey(1, 2, 3, 4, nullptr);
}

} // namespace
