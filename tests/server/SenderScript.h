#pragma once

// The sender's side of a session, scripted message by message over the sending transport (CommandClient: our
// TCPClient with the "COND" handshake and mutual TLS), for tests of the receiver's session: it greets, reads the
// receiver's greeting, logs in with a proof it computes (with the codec, or independently with the openssl command
// line), opens streams and reads whatever the receiver sends.

#include "source/Utils/Clock.h"
#include "source/Utils/JsonMessage.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamMessages.h"
#include "tests/support/CommandClient.h"
#include "tests/support/Shell.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servertest {

// The receiver's greeting as the sender reads it.
struct Greeting {
    PLX::ServerSetCapabilitiesParams capabilities{};
    PLX::UpdateServerInformationsParams informations{};
    PLX::SetPinCodeConfigParams challenge{};
};

// The HMAC key and block of the login proof, laid out byte by byte (little-endian) apart from the codec, and the
// proof as the openssl command line computes it.
inline std::string opensslProof(const PLX::SetCapabilitiesParams& client,
                                const PLX::ServerSetCapabilitiesParams& server,
                                const PLX::SetPinCodeConfigParams& challenge, const std::string& name,
                                const std::string& code, uint64_t nonce, uint64_t timestamp) {
    std::vector<uint8_t> block;
    const auto put = [](std::vector<uint8_t>& bytes, uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    put(block, client.features, 8);
    put(block, client.flags, 4);
    put(block, static_cast<uint32_t>(client.osType), 4);
    put(block, client.version, 4);
    put(block, client.nonce, 8);
    put(block, client.timestamp, 8);
    put(block, server.features, 8);
    put(block, server.flags, 4);
    put(block, server.version, 4);
    put(block, server.width, 4);
    put(block, server.height, 4);
    put(block, server.nonce, 8);
    put(block, server.timestamp, 8);
    put(block, static_cast<uint32_t>(challenge.pinCodeType), 4);
    put(block, static_cast<uint32_t>(challenge.pinCodeLen), 4);
    put(block, challenge.nonce, 8);
    put(block, challenge.timestamp, 8);
    block.insert(block.end(), name.begin(), name.end());
    block.insert(block.end(), code.begin(), code.end());
    block.resize(387, 0);
    std::vector<uint8_t> key;
    put(key, challenge.nonce, 8);
    put(key, challenge.timestamp, 8);
    put(key, nonce, 8);
    put(key, timestamp, 8);
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "block", block.data(), block.size());
    const auto result = testsupport::run("openssl mac -digest SHA256 -macopt hexkey:" + testsupport::toHex(key) +
                                         " -in " + testsupport::quote(dir / "block") + " HMAC");
    std::string hex;
    for (char c : result.output) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return result.exitCode == 0 ? hex : std::string();
}

class SenderScript {
public:
    explicit SenderScript(const testsupport::TestKeys& keys) : mClient(keys) {
        mCapabilities.osType = 2;
        mCapabilities.version = 0x02060100;
        mCapabilities.nonce = 0x1122334455667788ull;
        mCapabilities.timestamp = static_cast<uint64_t>(PLX::currentTimeMs());
    }

    int connect(uint16_t port, char appType = 2, const std::string& host = "127.0.0.1") {
        testsupport::CommandClientOptions options;
        options.appType = appType;
        options.host = host;
        return mClient.connect(port, options);
    }

    testsupport::CommandClient& client() { return mClient; }
    PLX::SetCapabilitiesParams& capabilities() { return mCapabilities; }
    const Greeting& greeting() const { return mGreeting; }

    int send(const std::string& text) { return mClient.send(text); }

    template <typename Build> int sendBuilt(Build build) {
        char buffer[PLX::kRpcLargeMessageCapacity];
        const int length = build(buffer, static_cast<int>(sizeof(buffer)));
        return length > 0 ? mClient.send(std::string(buffer, static_cast<size_t>(length))) : length;
    }

    // The next text the receiver sent whose METHOD is method (or, for an empty method, the next answer); the
    // texts passed over are kept for later calls.
    std::optional<std::string> next(const std::string& method,
                                    std::chrono::milliseconds within = std::chrono::seconds(20)) {
        for (auto it = mKept.begin(); it != mKept.end(); ++it) {
            if (matches(*it, method)) {
                std::string text = *it;
                mKept.erase(it);
                return text;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            std::optional<std::string> text = mClient.receive(left);
            if (!text) {
                return std::nullopt;
            }
            if (matches(*text, method)) {
                return text;
            }
            mKept.push_back(*text);
        }
    }

    // Sends SetCapabilities and UpdateClientInformations and reads the receiver's three greeting messages.
    bool greet(int32_t appType = 2, const std::string& appVersion = "2.1.0.3") {
        PLX::UpdateClientInformationsParams informations{};
        std::strncpy(informations.appName, "Nimbra", sizeof(informations.appName) - 1);
        std::strncpy(informations.appVersion, appVersion.c_str(), sizeof(informations.appVersion) - 1);
        std::strncpy(informations.model, "Test", sizeof(informations.model) - 1);
        std::strncpy(informations.vendor, "Test", sizeof(informations.vendor) - 1);
        informations.osType = mCapabilities.osType;
        informations.appType = appType;
        if (sendBuilt([&](char* b, int c) { return PLX::buildSetCapabilitiesNotification(&mCapabilities, b, c); }) !=
                0 ||
            sendBuilt([&](char* b, int c) {
                return PLX::buildUpdateClientInformationsNotification(&informations, b, c);
            }) != 0) {
            return false;
        }
        const auto capabilities = next("SetCapabilities");
        const auto server = next("UpdateServerInformations");
        const auto challenge = next("SetPinCodeConfig");
        if (!capabilities || !server || !challenge) {
            return false;
        }
        return PLX::parseServerSetCapabilitiesNotification(message(*capabilities).get(), &mGreeting.capabilities,
                                                           nullptr, 0) == 0 &&
               PLX::parseUpdateServerInformationsNotification(message(*server).get(), &mGreeting.informations) == 0 &&
               PLX::parseSetPinCodeConfigNotification(message(*challenge).get(), &mGreeting.challenge) == 0;
    }

    // Logs in with the proof over code; the answer, with the new challenge taken over when it is a refusal.
    // independent computes the proof with the openssl command line instead of the codec.
    std::optional<PLX::LogInResultParams> logIn(const std::string& name, const std::string& code,
                                                bool independent = false) {
        PLX::LogInParams params{};
        std::strncpy(params.username, name.c_str(), sizeof(params.username) - 1);
        params.nonce = 0x0A0B0C0D0E0F1011ull + static_cast<uint64_t>(mNextId);
        params.timestamp = static_cast<uint64_t>(PLX::currentTimeMs());
        params.hidNonce = 0x5151515151515151ull;
        params.mediaNonce = 0x6161616161616161ull;
        params.pinCodeLength = PLX::kPinCodeDigestLength;
        if (independent) {
            const std::vector<uint8_t> proof =
                testsupport::fromHex(opensslProof(mCapabilities, mGreeting.capabilities, mGreeting.challenge, name,
                                                  code, params.nonce, params.timestamp));
            if (proof.size() != sizeof(params.pinCode)) {
                return std::nullopt;
            }
            std::memcpy(params.pinCode, proof.data(), proof.size());
        } else {
            PLX::computePinCodeDigest(&mCapabilities, &mGreeting.capabilities, &mGreeting.challenge, name.c_str(),
                                      reinterpret_cast<const uint8_t*>(code.data()), static_cast<int>(code.size()),
                                      params.nonce, params.timestamp, params.pinCode);
        }
        mLogIn = params;
        const int id = mNextId++;
        if (sendBuilt([&](char* b, int c) { return PLX::buildLogInRequest(&params, id, b, c); }) != 0) {
            return std::nullopt;
        }
        const auto answer = next("");
        if (!answer) {
            return std::nullopt;
        }
        PLX::LogInResultParams result{};
        if (PLX::parseLogInResult(message(*answer).get(), &result) != 0) {
            return std::nullopt;
        }
        if (result.result < 0) {
            mGreeting.challenge = result.challenge;
        } else {
            mServerNonce = result.nonce;
            mServerTimestamp = result.timestamp;
        }
        return result;
    }

    // The session key as this sender derives it after a successful log-in.
    std::vector<uint8_t> sessionKey() const {
        std::vector<uint8_t> key(PLX::kSessionKeyLength);
        PLX::deriveSessionKey(mServerNonce, mServerTimestamp, mLogIn.nonce, mLogIn.timestamp, key.data());
        return key;
    }
    const PLX::LogInParams& logInRecord() const { return mLogIn; }

    // Opens a stream and reads the answer.
    std::optional<PLX::OpenStreamResultParams> openStream(const PLX::OpenStreamParams& params) {
        const int id = mNextId++;
        if (sendBuilt([&](char* b, int c) { return PLX::buildOpenStreamRequest(&params, id, b, c); }) != 0) {
            return std::nullopt;
        }
        const auto answer = next("");
        PLX::OpenStreamResultParams result{};
        if (!answer || PLX::parseOpenStreamResult(message(*answer).get(), &result) != 0) {
            return std::nullopt;
        }
        return result;
    }

    // A request of this sender: its id.
    int nextId() { return mNextId++; }

    static std::unique_ptr<PLX::JsonMessage> message(const std::string& text) {
        auto parsed = std::make_unique<PLX::JsonMessage>();
        parsed->parse(text.c_str());
        return parsed;
    }

private:
    static bool matches(const std::string& text, const std::string& method) {
        auto parsed = message(text);
        if (method.empty()) {
            return parsed->getMethod() == nullptr || parsed->getMethod()[0] == '\0';
        }
        return parsed->getMethod() != nullptr && method == parsed->getMethod();
    }

    testsupport::CommandClient mClient;
    PLX::SetCapabilitiesParams mCapabilities{};
    Greeting mGreeting;
    PLX::LogInParams mLogIn{};
    uint64_t mServerNonce = 0;
    uint64_t mServerTimestamp = 0;
    int mNextId = 1;
    std::deque<std::string> mKept;
};

} // namespace servertest
