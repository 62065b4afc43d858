#pragma once

// A scripted receiver for the command channel: it answers the channel handshake (with an optional extension
// block), runs the server side of TLS directly on OpenSSL with the key set's receiver certificate, and then
// exchanges command packets with the test. The test queues texts to send and takes the texts the client sent; the
// peer's own thread does every TLS call, since one SSL object must not be used by two threads.

#include "source/Utils/ErrorCode.h"
#include "source/transport/CommandPacketHandler.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/CommandTexts.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TlsTestPeer.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class CommandPeer : private CommandTexts {
public:
    explicit CommandPeer(const TestKeys& keys, ChannelPeerScript script = {})
        : mServer(TlsTestPeerOptions{keys.path("receiver.pem"), keys.path("receiver.key"),
                                     keys.path("receiver.key.pass"), keys.path("ca.pem")}) {
        mFraming.init(this, PLX::CommandPacketHandler::kCommandBufferSize, nullptr);
        mPeer.serve(std::move(script), [this](PLX::Socket& socket) { serve(socket); });
    }
    ~CommandPeer() override {
        stop();
        mPeer.wait();
    }
    CommandPeer(const CommandPeer&) = delete;
    CommandPeer& operator=(const CommandPeer&) = delete;

    uint16_t port() const { return mPeer.port(); }

    // Queues one packet (a JSON text, or raw bytes for a broken one).
    void send(const std::string& json) {
        std::lock_guard<std::mutex> lock(mMutex);
        mFraming.send(json.data(), static_cast<int>(json.size()), nullptr, 0);
    }
    void sendRaw(const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> lock(mMutex);
        mOutgoing.insert(mOutgoing.end(), bytes.begin(), bytes.end());
    }

    // The next text the client sent, or nothing within the time.
    std::optional<std::string> receive(std::chrono::milliseconds within = std::chrono::seconds(20)) {
        return takeText(within, [this] { return mClosed; });
    }

    // Whether the TLS session came up, once the client's connect has returned.
    bool tlsEstablished() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(20), [this] { return mTlsDone; });
        return mTls;
    }

    // Ends the session: the connection closes when the peer's thread leaves.
    void stop() {
        mStopped = true;
        mChanged.notify_all();
    }

    ChannelPeerRecord handshake() { return mPeer.wait(); }

private:
    void serve(PLX::Socket& socket) {
        std::unique_ptr<TlsTestSession> session = mServer.accept(socket.getDescriptor());
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mTls = session != nullptr;
            mTlsDone = true;
        }
        mChanged.notify_all();
        uint8_t buffer[16384];
        while (session && !mStopped.load()) {
            std::vector<uint8_t> outgoing;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                outgoing.swap(mOutgoing);
            }
            if (!session->write(outgoing)) {
                break;
            }
            pollfd entry{socket.getDescriptor(), POLLIN, 0};
            if (SSL_pending(session->ssl()) == 0 && ::poll(&entry, 1, 10) <= 0) {
                continue;
            }
            const int count = session->readSome(buffer, sizeof(buffer));
            if (count == 0) {
                break;
            }
            std::lock_guard<std::mutex> lock(mMutex);
            mFraming.parse(buffer, count);
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
        mChanged.notify_all();
    }

    // Framing callbacks run with mMutex held (from send and from the peer's parse).
    void onPacketHandlerSendData(const uint8_t* data, int length, int* written) override {
        mOutgoing.insert(mOutgoing.end(), data, data + length);
        *written = length;
    }

    TlsTestPeer mServer;
    PLX::CommandPacketHandler mFraming;
    std::vector<uint8_t> mOutgoing;
    bool mTls = false;
    bool mTlsDone = false;
    bool mClosed = false;
    std::atomic<bool> mStopped{false};
    ChannelPeer mPeer;
};

} // namespace testsupport
