#pragma once

// The sending end of a command channel for tests of the receiver: our TCPClient connects with the "COND"
// handshake (its extension data carries the application type) and mutual TLS with a certificate of the test key
// set, and a CommandPacketHandler frames the texts both ways. The test sends texts and takes the texts the receiver
// sent; received texts are queued by the client's read thread.

#include "source/Utils/ErrorCode.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/CommandPacketHandler.h"
#include "source/transport/TCPClient.h"
#include "tests/support/CommandTexts.h"
#include "tests/support/TestKeys.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace testsupport {

struct CommandClientOptions {
    // Files of the test key set (or made beside it) that the client presents.
    std::string certificate = "client.pem";
    std::string key = "client.key";
    std::string passwordFile = "client.key.pass";
    char appType = 2;
    // The receiver's address (another namespace's receiver is reached over a veth pair).
    std::string host = "127.0.0.1";
    uint32_t id1 = 0;
    uint32_t id2 = 0;
};

class CommandClient : private PLX::TCPClient::Listener, private CommandTexts {
public:
    explicit CommandClient(const TestKeys& keys) : mKeys(keys) {
        mFraming.init(this, PLX::CommandPacketHandler::kCommandBufferSize, nullptr);
    }
    ~CommandClient() override { mClient.close(); }
    CommandClient(const CommandClient&) = delete;
    CommandClient& operator=(const CommandClient&) = delete;

    // The handshake, TLS and the read loop; 0 or the first failure's code.
    int connect(uint16_t port, const CommandClientOptions& options = {}) {
        const std::string ca = readFile(mKeys.path("ca.pem"));
        const std::string certificate = readFile(mKeys.path(options.certificate));
        const std::string key = readFile(mKeys.path(options.key));
        std::string password = options.passwordFile.empty() ? "" : readFile(mKeys.path(options.passwordFile));
        while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
            password.pop_back();
        }
        int result = mClient.createSSLContext(ca.c_str(), certificate.c_str(), key.c_str(),
                                              password.empty() ? nullptr : password.c_str(), nullptr, true);
        if (result != 0) {
            return result;
        }
        const char extension[2] = {options.appType, '\0'};
        result = mClient.connect(options.host.c_str(), port, PLX::kChannelTypeCodeCommand, options.id1, options.id2,
                                 false, extension, 1);
        return result != 0 ? result : mClient.start(this, PLX::CommandPacketHandler::kCommandBufferSize, nullptr);
    }

    int send(const std::string& json) {
        std::lock_guard<std::mutex> lock(mSendMutex);
        return mFraming.send(json.data(), static_cast<int>(json.size()), nullptr, 0);
    }
    // Raw bytes, for broken packets.
    int sendRaw(const std::vector<uint8_t>& bytes) {
        return mClient.send(bytes.data(), static_cast<int>(bytes.size()), 5000);
    }

    // The next text the receiver sent, or nothing within the time (or after the connection ended).
    std::optional<std::string> receive(std::chrono::milliseconds within = std::chrono::seconds(20)) {
        return takeText(within, [this] { return mError != 0; });
    }

    // The error that ended the read loop (the receiver closed: eErrorCodeEof), or 0 when none came in time.
    int waitEnded(std::chrono::milliseconds within = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, within, [this] { return mError != 0; });
        return mError;
    }

    PLX::TCPClient& client() { return mClient; }

private:
    void onTCPClientDataReceived(PLX::TCPClient*, uint8_t* data, int length, int* consumed) override {
        std::lock_guard<std::mutex> lock(mMutex);
        *consumed = mFraming.parse(data, length);
    }
    void onTCPClientReadTimeout(PLX::TCPClient*) override {}
    void onTCPClientError(PLX::TCPClient*, int error) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mError = error;
        mChanged.notify_all();
    }

    // Framing callbacks: texts under mMutex (from parse), writes under mSendMutex (from send).
    void onPacketHandlerSendData(const uint8_t* data, int length, int* written) override {
        *written = mClient.send(data, length, 5000);
    }

    const TestKeys& mKeys;
    PLX::TCPClient mClient;
    PLX::CommandPacketHandler mFraming;
    std::mutex mSendMutex;
    int mError = 0;
};

} // namespace testsupport
