#pragma once

// What the client session's tests share: a scripted receiver's side of the greeting and log-in (messages written by
// the codec's builders), the client's messages as the receiver takes them, and a relay that lets the client's first
// connection (the command channel) through to the scripted receiver and decides what becomes of the later ones.

#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/JsonMessage.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/Client.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamManager.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/CommandPeer.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace clienttest {

using namespace std::chrono_literals;
using testsupport::ClientRecorder;
using testsupport::CommandPeer;
using Lines = std::vector<std::string>;

constexpr uint32_t kServerVersion = 7;
constexpr uint64_t kServerNonce = 0x0102030405060708ull;

// A message the receiver sends, written by one of the codec's builders.
inline std::string built(const std::function<int(char*, int)>& build) {
    char buffer[PLX::kRpcMessageCapacity];
    const int length = build(buffer, sizeof(buffer));
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

struct Received {
    std::string method;
    int id = -1;
    std::string text;
};

// The next message the client sent, keep-alives left out unless asked for.
inline std::optional<Received> nextMessage(CommandPeer& peer, std::chrono::milliseconds within = 20s,
                                           bool keepAlives = false) {
    while (true) {
        std::optional<std::string> text = peer.receive(within);
        if (!text) {
            return std::nullopt;
        }
        PLX::JsonMessage message;
        if (message.parse(text->c_str()) != 0) {
            return Received{"?", -1, *text};
        }
        const std::string method = message.getMethod() != nullptr ? message.getMethod() : "";
        if (keepAlives || method != "KeepAlive") {
            return Received{method, message.getId(), *text};
        }
    }
}

// The next message the client sent (keep-alives left out), which must be of the method.
inline Received expectNext(CommandPeer& peer, const std::string& method) {
    std::optional<Received> message = nextMessage(peer);
    EXPECT_TRUE(message) << "nothing came instead of " << method;
    if (!message) {
        return Received{};
    }
    EXPECT_EQ(message->method, method);
    return *message;
}

inline PLX::ServerSetCapabilitiesParams serverCapabilities(uint64_t features) {
    PLX::ServerSetCapabilitiesParams caps;
    PLX::initServerSetCapabilitiesParams(&caps);
    caps.features = features;
    caps.version = kServerVersion;
    caps.width = 1920;
    caps.height = 1080;
    caps.nonce = kServerNonce;
    caps.timestamp = 1700000000000ull;
    return caps;
}

inline PLX::SetPinCodeConfigParams challenge(int32_t type, int32_t length, uint64_t nonce) {
    PLX::SetPinCodeConfigParams config;
    PLX::initSetPinCodeConfigParams(&config);
    config.pinCodeType = type;
    config.pinCodeLen = length;
    config.nonce = nonce;
    config.timestamp = 1700000000123ull;
    return config;
}

// The session clock moves on in steps, each after a KeepAlive from the receiver, so that a logged-in session stays
// alive however far the clock goes.
inline void advanceWithKeepAlives(CommandPeer& peer, uint32_t milliseconds) {
    PLX::ServerKeepAliveParams alive{1, 2};
    const std::string text = built([&](char* b, int c) { return PLX::buildServerKeepAliveNotification(&alive, b, c); });
    while (milliseconds > 0) {
        const uint32_t step = std::min<uint32_t>(milliseconds, 5000);
        peer.send(text);
        std::this_thread::sleep_for(50ms);
        PLX::advanceUptimeMs(step);
        milliseconds -= step;
    }
}

// Passes the first connection through to the scripted receiver (the command channel) and each later one to the next
// of the further targets (data channels that must connect somewhere); a connection beyond them is closed at once,
// as a receiver does whose data channels cannot be reached, and counted.
class FirstConnectionRelay {
public:
    explicit FirstConnectionRelay(uint16_t target, std::vector<uint16_t> further = {})
        : mTarget(target), mFurther(std::move(further)) {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(mListener, 8) != 0 ||
            ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("relay");
        }
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { run(); });
    }
    ~FirstConnectionRelay() {
        mStopping = true;
        mThread.join();
        ::close(mListener);
    }

    uint16_t port() const { return mPort; }
    int refused() const { return mRefused.load(); }

private:
    static int connectTo(uint16_t port) {
        const int outer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(outer, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        return outer;
    }

    void run() {
        // Each passed connection as the pair (the client's end, the target's end).
        std::vector<std::pair<int, int>> pairs;
        size_t accepted = 0;
        while (!mStopping) {
            std::vector<pollfd> entries{{mListener, POLLIN, 0}};
            for (const auto& [inner, outer] : pairs) {
                entries.push_back({inner, POLLIN, 0});
                entries.push_back({outer, POLLIN, 0});
            }
            if (::poll(entries.data(), entries.size(), 20) <= 0) {
                continue;
            }
            if ((entries[0].revents & POLLIN) != 0) {
                const int inner = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted == 0) {
                    pairs.emplace_back(inner, connectTo(mTarget));
                } else if (accepted <= mFurther.size()) {
                    pairs.emplace_back(inner, connectTo(mFurther[accepted - 1]));
                } else {
                    ++mRefused;
                    ::close(inner);
                }
                ++accepted;
            }
            for (size_t i = 1; i < entries.size(); ++i) {
                if ((entries[i].revents & (POLLIN | POLLHUP)) == 0) {
                    continue;
                }
                const std::pair<int, int>& pair = pairs[(i - 1) / 2];
                const bool fromInner = entries[i].fd == pair.first;
                char buffer[16384];
                const ssize_t got = ::recv(entries[i].fd, buffer, sizeof(buffer), 0);
                if (got > 0) {
                    ::send(fromInner ? pair.second : pair.first, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
                }
            }
        }
        for (const auto& [inner, outer] : pairs) {
            ::close(inner);
            ::close(outer);
        }
    }

    uint16_t mTarget;
    std::vector<uint16_t> mFurther;
    uint16_t mPort = 0;
    int mListener = -1;
    std::atomic<bool> mStopping{false};
    std::atomic<int> mRefused{0};
    std::thread mThread;
};

// Two peers that answer the handshake of a stream's data channels (video and audio) and then keep the connections
// until they are let go; they count the connections they took.
class DataChannelPeers {
public:
    ~DataChannelPeers() { release(); }

    // The two peers' ports, for a relay's further targets.
    std::vector<uint16_t> start() {
        std::vector<uint16_t> ports;
        const std::shared_future<void> released = mRelease.get_future().share();
        for (int i = 0; i < 2; ++i) {
            auto peer = std::make_unique<testsupport::ChannelPeer>();
            ports.push_back(peer->port());
            peer->serve(testsupport::ChannelPeerScript{}, [this, released](auto&) {
                ++mConnections;
                released.wait();
            });
            mPeers.push_back(std::move(peer));
        }
        return ports;
    }
    int connections() const { return mConnections.load(); }
    // Lets the connections go: after the client has closed its streams.
    void release() {
        if (!mReleased) {
            mReleased = true;
            mRelease.set_value();
        }
        mPeers.clear();
    }

private:
    std::promise<void> mRelease;
    bool mReleased = false;
    std::vector<std::unique_ptr<testsupport::ChannelPeer>> mPeers;
    std::atomic<int> mConnections{0};
};

// One client session against a scripted receiver, with the receiver's side of the greeting and the log-in. Manager
// is the stream manager the client works with.
template <typename Manager = PLX::StreamManager> class ClientFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const testsupport::TestKeys& keys = testsupport::TestKeys::shared();
        setenv("NIMBRA_CONFIG", keys.path("keys.json").c_str(), 1);
        PLX::CentralStore* store = PLX::CentralStore::getInstance();
        // A type that opens no HID channel: the scripted receiver takes one connection, the command channel.
        store->setInt32(PLX::kKeyAppType, 1, true);
        store->setData(PLX::kKeyAppName, "Nimbra", 6, true);
    }

    void SetUp() override { ASSERT_EQ(manager.open(&applicationSide, &applicationSide), 0); }

    void TearDown() override {
        client.close();
        manager.close();
        PLX::resetUptimeOffset();
    }

    // Opens and connects the client to the peer (through port when given), checks what it says first, and answers
    // as a receiver does.
    void connectTo(CommandPeer& peer, const PLX::SetPinCodeConfigParams& config, uint64_t features = 0,
                   uint16_t port = 0) {
        ASSERT_EQ(client.open(&recorder, &manager), 0);
        ASSERT_EQ(client.connect("127.0.0.1", port != 0 ? port : peer.port()), 0);
        ASSERT_TRUE(recorder.waitFor("connected"));
        expectNext(peer, "UpdateClientInformations");
        const Received capabilities = expectNext(peer, "SetCapabilities");
        PLX::JsonMessage message;
        ASSERT_EQ(message.parse(capabilities.text.c_str()), 0);
        PLX::initSetCapabilitiesParams(&clientCapabilities);
        ASSERT_EQ(PLX::parseSetCapabilitiesNotification(&message, &clientCapabilities), 0);

        sentCapabilities = serverCapabilities(features);
        peer.send(built([&](char* b, int c) {
            return PLX::buildServerSetCapabilitiesNotification(&sentCapabilities, "{\"REMOTE_VIEW\":1}", b, c);
        }));
        PLX::UpdateServerInformationsParams info;
        PLX::initUpdateServerInformationsParams(&info);
        std::strcpy(info.hostname, "Receiver");
        std::strcpy(info.mac, "02:00:00:00:00:01");
        std::strcpy(info.model, "Model");
        std::strcpy(info.vendor, "Vendor");
        peer.send(built([&](char* b, int c) { return PLX::buildUpdateServerInformationsNotification(&info, b, c); }));
        sentChallenge = config;
        peer.send(built([&](char* b, int c) { return PLX::buildSetPinCodeConfigNotification(&config, b, c); }));
        ASSERT_TRUE(recorder.waitFor("pinCodeConfig:" + std::to_string(config.pinCodeType) + "/" +
                                     std::to_string(config.pinCodeLen)));
    }

    // The proof a receiver expects for this code, from what both sides sent.
    std::vector<uint8_t> expectedProof(const PLX::LogInParams& login, const std::string& code) {
        std::vector<uint8_t> proof(PLX::kPinCodeDigestLength);
        EXPECT_EQ(PLX::computePinCodeDigest(&clientCapabilities, &sentCapabilities, &sentChallenge, login.username,
                                            reinterpret_cast<const uint8_t*>(code.data()),
                                            static_cast<int>(code.size()), login.nonce, login.timestamp, proof.data()),
                  0);
        return proof;
    }

    static std::string logInSuccess(int id) {
        PLX::LogInResultParams result;
        PLX::initLogInResultParams(&result);
        result.clientId = 17;
        result.nonce = 11;
        result.timestamp = 12;
        result.hidNonce = 13;
        result.mediaNonce = 14;
        return built([&](char* b, int c) { return PLX::buildLogInResult(&result, id, b, c); });
    }

    void logInWithoutCode(CommandPeer& peer) {
        ASSERT_EQ(client.logIn("Alice", nullptr, 0), 0);
        const Received login = expectNext(peer, "LogIn");
        peer.send(logInSuccess(login.id));
        ASSERT_TRUE(recorder.waitFor("loggedIn"));
    }

    testsupport::AcceptingStreamManagerPeer applicationSide;
    Manager manager;
    ClientRecorder recorder;
    PLX::Client client;
    PLX::SetCapabilitiesParams clientCapabilities{};
    PLX::ServerSetCapabilitiesParams sentCapabilities{};
    PLX::SetPinCodeConfigParams sentChallenge{};
};

} // namespace clienttest
