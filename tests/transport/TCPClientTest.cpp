// The TCP client's read loop and its life cycle over plain TCP: what the listener is given, what it may consume,
// and how the loop ends.
#include "source/transport/TCPClient.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Records what the read loop reports; consume decides how much of each delivery is used.
class Recorder : public PLX::TCPClient::Listener {
public:
    std::function<int(const uint8_t* data, int length)> consume = [](const uint8_t*, int length) { return length; };

    void onTCPClientDataReceived(PLX::TCPClient*, uint8_t* data, int length, int* consumed) override {
        const int used = consume(data, length);
        std::lock_guard<std::mutex> lock(mutex);
        if (used > 0 && used <= length) {
            taken.insert(taken.end(), data, data + used);
        }
        *consumed = used;
        changed.notify_all();
    }
    void onTCPClientReadTimeout(PLX::TCPClient*) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++timeouts;
        changed.notify_all();
    }
    void onTCPClientError(PLX::TCPClient*, int error) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(error);
        changed.notify_all();
    }

    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, done);
    }

    std::mutex mutex;
    std::condition_variable changed;
    Bytes taken;
    std::vector<int> errors;
    int timeouts = 0;
};

// A client connected to a peer whose socket the test drives from its own thread.
class TCPClientTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::TestKeys::shared();
        std::promise<PLX::Socket*> connected;
        auto socket = connected.get_future();
        peer.serve(testsupport::ChannelPeerScript{},
                   [&connected, done = finished.get_future().share()](PLX::Socket& s) {
                       connected.set_value(&s);
                       done.wait();
                   });
        ASSERT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeData, 1, 2, false, nullptr, 0),
                  PLX::eErrorCodeSuccess);
        remote = socket.get();
    }
    void TearDown() override {
        client.close();
        finished.set_value();
        peer.wait();
        PLX::resetUptimeOffset();
    }

    void peerSends(const Bytes& bytes) {
        ASSERT_EQ(remote->send(bytes.data(), static_cast<int>(bytes.size()), 5000), static_cast<int>(bytes.size()));
    }

    testsupport::ChannelPeer peer;
    std::promise<void> finished;
    PLX::Socket* remote = nullptr;
    PLX::TCPClient client;
    Recorder recorder;
};

// Frames of a 2-byte big-endian length and that many bytes; the listener takes whole frames only.
Bytes frame(int bodyLength, unsigned seed) {
    Bytes bytes = {static_cast<uint8_t>(bodyLength >> 8), static_cast<uint8_t>(bodyLength)};
    const Bytes body = testsupport::randomBytes(static_cast<size_t>(bodyLength), seed);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

int wholeFrames(const uint8_t* data, int length) {
    int used = 0;
    while (length - used >= 2) {
        const int size = 2 + (data[used] << 8 | data[used + 1]);
        if (length - used < size) {
            break;
        }
        used += size;
    }
    return used;
}

TEST_F(TCPClientTest, FullSizeFrameRightBehindASmallPacketPasses) {
    constexpr int kBuffer = 1024;
    recorder.consume = wholeFrames;
    ASSERT_EQ(client.start(&recorder, kBuffer, nullptr), PLX::eErrorCodeSuccess);
    Bytes stream = frame(8, 1);
    const Bytes full = frame(kBuffer - 2, 2);
    stream.insert(stream.end(), full.begin(), full.end());
    peerSends(stream);
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.taken.size() == stream.size() || !recorder.errors.empty(); }));
    EXPECT_EQ(recorder.taken, stream);
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(TCPClientTest, PartlyConsumedBytesComeBackFirstWhateverTheWrites) {
    constexpr int kBuffer = 1024;
    recorder.consume = wholeFrames;
    uint8_t buffer[kBuffer];
    ASSERT_EQ(client.start(&recorder, kBuffer, buffer), PLX::eErrorCodeSuccess);
    std::mt19937 random(7);
    Bytes stream;
    for (unsigned i = 0; i < 300; ++i) {
        const Bytes next = frame(static_cast<int>(random() % (kBuffer - 1)), i);
        stream.insert(stream.end(), next.begin(), next.end());
    }
    for (size_t sent = 0; sent < stream.size();) {
        const size_t piece = std::min<size_t>(1 + random() % 3000, stream.size() - sent);
        peerSends(Bytes(stream.begin() + static_cast<long>(sent), stream.begin() + static_cast<long>(sent + piece)));
        sent += piece;
    }
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.taken.size() == stream.size() || !recorder.errors.empty(); }));
    EXPECT_EQ(recorder.taken, stream);
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(TCPClientTest, ListenerRefusalsEndTheLoopWithOneReport) {
    struct Case {
        const char* name;
        std::function<int(const uint8_t*, int)> consume;
        int expected;
    };
    const Case cases[] = {
        {"more than given", [](const uint8_t*, int length) { return length + 1; }, PLX::eErrorCodeFault},
        {"a result code", [](const uint8_t*, int) { return PLX::eErrorCodeOutOfRange; }, PLX::eErrorCodeOutOfRange},
        {"nothing of a full buffer", [](const uint8_t*, int) { return 0; }, PLX::eErrorCodeOverflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder listener;
        listener.consume = c.consume;
        ASSERT_EQ(client.start(&listener, 64, nullptr), PLX::eErrorCodeSuccess);
        peerSends(Bytes(64, 1));
        ASSERT_TRUE(listener.waitUntil([&] { return !listener.errors.empty(); }));
        peerSends(Bytes(64, 2));
        client.stop();
        EXPECT_EQ(listener.errors, std::vector<int>{c.expected});
        // Whatever was left unread stays in the connection for the next loop.
        Bytes rest(256);
        while (client.recv(rest.data(), static_cast<int>(rest.size()), 0) > 0) {
        }
    }
}

TEST_F(TCPClientTest, PeerCloseIsReportedOnceAsEndOfStream) {
    ASSERT_EQ(client.start(&recorder, 256, nullptr), PLX::eErrorCodeSuccess);
    peerSends(testsupport::bytesOf("last words"));
    remote->shutdown();
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.errors.empty(); }));
    client.stop();
    EXPECT_EQ(recorder.taken, testsupport::bytesOf("last words"));
    EXPECT_EQ(recorder.errors, std::vector<int>{PLX::eErrorCodeEof});
}

TEST_F(TCPClientTest, TenSecondsOfSilenceOnTheClockGiveOneReadTimeout) {
    ASSERT_EQ(client.start(&recorder, 256, nullptr), PLX::eErrorCodeSuccess);
    PLX::advanceUptimeMs(PLX::TCPClient::kReadIdleTimeoutMs);
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.timeouts > 0; }));
    EXPECT_EQ(recorder.timeouts, 1);
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(TCPClientTest, LifeCycleRefusals) {
    EXPECT_EQ(client.start(nullptr, 256, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(client.start(&recorder, 0, nullptr), PLX::eErrorCodeInvalid);
    ASSERT_EQ(client.start(&recorder, 256, nullptr), PLX::eErrorCodeSuccess);
    EXPECT_EQ(client.start(&recorder, 256, nullptr), PLX::eErrorCodeBusy);
    EXPECT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeData, 0, 0, false, nullptr, 0),
              PLX::eErrorCodeBusy);
    EXPECT_EQ(client.send(nullptr, 1, 0), PLX::eErrorCodeInvalid);
    const uint8_t byte = 1;
    EXPECT_EQ(client.send(&byte, 0, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(client.stop(), PLX::eErrorCodeSuccess);
    // A stopped client can read again.
    ASSERT_EQ(client.start(&recorder, 256, nullptr), PLX::eErrorCodeSuccess);
    peerSends(Bytes{9});
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.taken.size() == 1; }));
    EXPECT_EQ(client.getId1(), 1u);
    EXPECT_EQ(client.getId2(), 2u);

    client.close();
    EXPECT_EQ(client.getId1(), PLX::TCPClient::kNoId);
    EXPECT_EQ(client.send(&byte, 1, 0), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(client.start(&recorder, 256, nullptr), PLX::eErrorCodeNotInitialized);
}

TEST_F(TCPClientTest, SendsArriveWhole) {
    const Bytes payload = testsupport::randomBytes(1 << 20, 3);
    std::future<int> sent = std::async(
        std::launch::async, [&] { return client.send(payload.data(), static_cast<int>(payload.size()), -1); });
    Bytes received(payload.size());
    EXPECT_EQ(remote->recv(received.data(), static_cast<int>(received.size()), 20000),
              static_cast<int>(received.size()));
    EXPECT_EQ(sent.get(), static_cast<int>(payload.size()));
    EXPECT_EQ(received, payload);
}

} // namespace
