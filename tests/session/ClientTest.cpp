// The client session against a scripted receiver (real handshake and TLS, every message written by the test): the
// life cycle and argument checks, refused and failed connects, the log-in with its proof and renewed challenge,
// error answers and time-outs that must end a wait, the silence limits, and what KickOut changes on the wire.
#include "source/session/Client.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/JsonMessage.h"
#include "source/Utils/Socket.h"
#include "source/session/CentralStoreKeys.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcMethod.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamManager.h"
#include "source/transport/StreamMessages.h"
#include "tests/session/ClientTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/CommandPeer.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clienttest::built;
using clienttest::challenge;
using clienttest::expectNext;
using clienttest::FirstConnectionRelay;
using clienttest::nextMessage;
using clienttest::Received;
using testsupport::ClientRecorder;
using testsupport::CommandPeer;
using Lines = std::vector<std::string>;

class ClientTest : public clienttest::ClientFixture<> {};

TEST_F(ClientTest, OperationsNeedAnOpenClientAndCheckTheirArguments) {
    const uint8_t code[4] = {'1', '2', '3', '4'};
    const std::vector<std::function<int()>> posts = {
        [&] { return client.connect("127.0.0.1", 9); },
        [&] { return client.disconnect(); },
        [&] { return client.logIn("Alice", code, 4); },
        [&] { return client.logOut(); },
        [&] { return client.startStream(0, 1); },
        [&] { return client.forwardMessage("{}"); },
        [&] { return client.kickOut(1); },
        [&] { return client.resetChannel(-1, 4, -989); },
    };
    for (const auto& post : posts) {
        EXPECT_EQ(post(), PLX::eErrorCodeNotInitialized);
    }
    // No media channel outranks the stopped worker.
    EXPECT_EQ(client.sendImage(0, 5, 1, 1, code, 4), PLX::eErrorCodeNotSupported);

    EXPECT_EQ(client.open(nullptr, &manager), PLX::eErrorCodeInvalid);
    ASSERT_EQ(client.open(&recorder, &manager), 0);
    EXPECT_EQ(client.open(&recorder, &manager), PLX::eErrorCodeBusy);
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedOut);

    const std::string longName(256, 'n');
    const std::vector<std::function<int()>> refused = {
        [&] { return client.connect(nullptr, 9); },
        [&] { return client.connect("", 9); },
        [&] { return client.connect("127.0.0.1", 0); },
        [&] { return client.logIn(nullptr, nullptr, 0); },
        [&] { return client.logIn(longName.c_str(), nullptr, 0); },
        [&] { return client.logIn("Alice", code, 33); },
        [&] { return client.logIn("Alice", nullptr, 4); },
        [&] { return client.forwardMessage(""); },
        [&] { return client.forwardMessage(std::string(1024, ' ').c_str()); },
        [&] { return client.openStream(1, nullptr, 1920, 1080, 1, 44100, 2, 16, 512, 1, 1, nullptr, nullptr); },
        [&] {
            return client.openStream(1, longName.c_str(), 1920, 1080, 1, 44100, 2, 16, 512, 1, 1, nullptr, nullptr);
        },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(refused[i](), PLX::eErrorCodeInvalid) << "case " << i;
    }

    client.close();
    EXPECT_EQ(client.logOut(), PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(client.open(&recorder, &manager), 0);
    EXPECT_EQ(client.logOut(), 0);
    EXPECT_TRUE(recorder.waitFor("loggedOut"));
}

TEST_F(ClientTest, EveryFailedConnectIsReported) {
    ASSERT_EQ(client.open(&recorder, &manager), 0);
    ASSERT_EQ(client.connect("127.0.0.1", PLX::Client::kRefusedPort), 0);
    ASSERT_TRUE(recorder.waitFor("connectionFailed:" + std::to_string(PLX::Client::kRefusedPortError)));
    EXPECT_EQ(recorder.lines(), (Lines{"willConnectTo", "connectionFailed:-4898"}));
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateClosed);

    // A port nobody listens on: the command channel's own failure.
    PLX::Socket probe;
    ASSERT_EQ(probe.open(AF_INET, SOCK_STREAM, 0), 0);
    ASSERT_EQ(probe.bind("127.0.0.1", 0), 0);
    const uint16_t closedPort = probe.getPort();
    probe.close();
    ASSERT_EQ(client.connect("127.0.0.1", closedPort), 0);
    ASSERT_TRUE(recorder.waitForSize(4));
    const Lines lines = recorder.lines();
    EXPECT_EQ(lines[2], "willConnectTo");
    EXPECT_EQ(lines[3].rfind("connectionFailed:-", 0), 0u) << lines[3];
}

// The receiver's texts reach the session's listener (and from there windows and log lines) cleaned: no override
// turns a name around, no line end starts a log line, and broken UTF-8 shows as U+FFFD.
TEST_F(ClientTest, TheReceiversTextsArriveCleaned) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(2, 4, 0xAAAA));
    PLX::UpdateServerInformationsParams info;
    PLX::initUpdateServerInformationsParams(&info);
    // The name travels as Base64, so it can carry bytes that are not UTF-8; the other texts must be UTF-8.
    std::strcpy(info.hostname, "Room\xE2\x80\xAE"
                               "A\r\n\xC2\x9B"
                               "1\xFF");
    std::strcpy(info.mac, "02:00:00:00:00:01\x1B");
    std::strcpy(info.model, "RX\xE2\x81\xA6-7");
    std::strcpy(info.vendor, "Quorvel\xC2\x85");
    peer.send(built([&](char* b, int c) { return PLX::buildUpdateServerInformationsNotification(&info, b, c); }));
    ASSERT_TRUE(recorder.waitFor("serverInformations", 2));
    const PLX::UpdateServerInformationsParams* stored = client.getServerInformations();
    EXPECT_STREQ(stored->hostname, "RoomA1\xEF\xBF\xBD");
    EXPECT_STREQ(stored->mac, "02:00:00:00:00:01");
    EXPECT_STREQ(stored->model, "RX-7");
    EXPECT_STREQ(stored->vendor, "Quorvel");
}

TEST_F(ClientTest, LogInSendsAProofNeverTheCodeAndARefusalRenewsTheChallenge) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(2, 4, 0xAAAA));
    EXPECT_TRUE(client.hasPinCodeConfig());
    EXPECT_EQ(recorder.lines(),
              (Lines{"willConnectTo", "connected", "setCapabilities", "serverInformations", "pinCodeConfig:2/4"}));
    EXPECT_STREQ(client.getServerCapabilitiesOpt(), "{\"REMOTE_VIEW\":1}");
    EXPECT_STREQ(client.getServerInformations()->hostname, "Receiver");

    const std::string wrong = "9999";
    ASSERT_EQ(client.logIn("Alice", reinterpret_cast<const uint8_t*>(wrong.data()), 4), 0);
    std::optional<Received> first = nextMessage(peer);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->method, "LogIn");
    // Not as a text or number of its own; the nonces and time stamps are decimal and may hold the digits by chance.
    EXPECT_FALSE(std::regex_search(first->text, std::regex("(^|[^0-9A-Za-z])" + wrong + "($|[^0-9A-Za-z])")));
    EXPECT_EQ(first->text.find("OTk5OQ"), std::string::npos); // the code in Base64
    PLX::JsonMessage message;
    ASSERT_EQ(message.parse(first->text.c_str()), 0);
    PLX::LogInParams login;
    PLX::initLogInParams(&login);
    ASSERT_EQ(PLX::parseLogInRequest(&message, &login), 0);
    EXPECT_STREQ(login.username, "Alice");
    EXPECT_EQ(std::vector<uint8_t>(login.pinCode, login.pinCode + PLX::kPinCodeDigestLength),
              expectedProof(login, wrong));
    EXPECT_NE(std::vector<uint8_t>(login.pinCode, login.pinCode + PLX::kPinCodeDigestLength),
              expectedProof(login, "1234"));
    EXPECT_NE(login.hidNonce, login.mediaNonce);

    // A second log-in while one is outstanding is dropped.
    const size_t before = recorder.size();
    ASSERT_EQ(client.logIn("Alice", nullptr, 0), 0);

    PLX::LogInResultParams refusal;
    PLX::initLogInResultParams(&refusal);
    refusal.result = PLX::eErrorCodeAccess;
    refusal.challenge = challenge(2, 4, 0xBBBB);
    peer.send(built([&](char* b, int c) { return PLX::buildLogInResult(&refusal, first->id, b, c); }));
    ASSERT_TRUE(recorder.waitForSize(before + 2));
    EXPECT_EQ(recorder.linesFrom(before), (Lines{"loginFailed:-984", "pinCodeConfig:2/4"}));
    EXPECT_EQ(recorder.lastChallenge().nonce, 0xBBBBu);
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedOut);

    sentChallenge = refusal.challenge;
    const std::string right = "1234";
    ASSERT_EQ(client.logIn("Alice", reinterpret_cast<const uint8_t*>(right.data()), 4), 0);
    std::optional<Received> second = nextMessage(peer);
    ASSERT_TRUE(second);
    ASSERT_EQ(message.parse(second->text.c_str()), 0);
    PLX::initLogInParams(&login);
    ASSERT_EQ(PLX::parseLogInRequest(&message, &login), 0);
    EXPECT_EQ(std::vector<uint8_t>(login.pinCode, login.pinCode + PLX::kPinCodeDigestLength),
              expectedProof(login, right));
    peer.send(logInSuccess(second->id));
    ASSERT_TRUE(recorder.waitFor("loggedIn"));
    EXPECT_EQ(client.getClientId(), 17);
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedIn);
}

TEST_F(ClientTest, ASecondConnectIsRefusedAndTheSessionGoesOn) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    logInWithoutCode(peer);
    const size_t before = recorder.size();
    ASSERT_EQ(client.connect("127.0.0.1", peer.port()), 0);
    ASSERT_TRUE(recorder.waitFor("connectionFailed:-994"));
    EXPECT_EQ(recorder.linesFrom(before), (Lines{"willConnectTo", "connectionFailed:-994"}));
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedIn);

    // The live channel still carries the session: LogOut, then ByeBye on the wire.
    ASSERT_EQ(client.disconnect(), 0);
    expectNext(peer, "LogOut");
    expectNext(peer, "ByeBye");
    ASSERT_TRUE(recorder.waitFor("disconnected", 2));
    EXPECT_EQ(recorder.linesFrom(before + 2), (Lines{"loggedOut", "willDisconnect", "disconnected", "disconnected"}));
}

// The receiver may answer with an error object instead of a result: the wait it answers ends as a failure.
TEST_F(ClientTest, ErrorAnswersEndTheLogInAndTheStreamOpen) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    size_t before = recorder.size();
    ASSERT_EQ(client.logIn("Alice", nullptr, 0), 0);
    std::optional<Received> login = nextMessage(peer);
    ASSERT_TRUE(login);
    peer.send(built([&](char* b, int c) { return PLX::buildOpenStreamError(login->id, -975, nullptr, b, c); }));
    ASSERT_TRUE(recorder.waitFor("loginFailed:-975"));
    EXPECT_EQ(recorder.linesFrom(before), (Lines{"loginFailed:-975"}));
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedOut);

    logInWithoutCode(peer);
    before = recorder.size();
    ASSERT_EQ(client.openStream(1, "SCREEN0", 1920, 1080, 1, 44100, 2, 16, 512, 1, 1, nullptr, nullptr), 0);
    const Received open = expectNext(peer, "OpenStream");
    peer.send(built([&](char* b, int c) { return PLX::buildOpenStreamError(open.id, -986, "busy", b, c); }));
    ASSERT_TRUE(recorder.waitForSize(before + 1));
    const Lines lines = recorder.linesFrom(before);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("openStreamFailed:", 0), 0u);
    EXPECT_NE(lines[0].find("/1/-986"), std::string::npos) << lines[0];
}

TEST_F(ClientTest, UnansweredLogInTimesOutWithoutANewChallenge) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    const size_t before = recorder.size();
    ASSERT_EQ(client.logIn("Alice", nullptr, 0), 0);
    ASSERT_TRUE(nextMessage(peer));
    PLX::advanceUptimeMs(PLX::CommandChannel::kRequestTimeoutMs + 1000);
    ASSERT_TRUE(recorder.waitFor("loginFailed:-992"));
    EXPECT_EQ(recorder.linesFrom(before), (Lines{"loginFailed:-992"}));
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedOut);
}

TEST_F(ClientTest, SilenceEndsTheSessionAfterItsLimit) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    // Before log-in the limit is 180 s: a read time-out at 11 s changes nothing.
    size_t before = recorder.size();
    PLX::advanceUptimeMs(11000);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recorder.size(), before);
    PLX::advanceUptimeMs(PLX::Client::kLoggedOutSilenceMs);
    ASSERT_TRUE(recorder.waitFor("disconnected", 2));
    EXPECT_EQ(recorder.linesFrom(before),
              (Lines{"loginFailed:-992", "error:-992", "willDisconnect", "disconnected", "disconnected"}));
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateClosed);
}

TEST_F(ClientTest, KickOutStopsLogOutByeByeAndKeepAlive) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    const size_t before = recorder.size();
    // Lock needs no log-in; a moderator report before log-in is dropped.
    peer.send(built([](char* b, int c) { return PLX::buildBareNotification(PLX::eRpcMethodLock, b, c); }));
    peer.send(
        built([](char* b, int c) { return PLX::buildIntNotification(PLX::eRpcMethodNotifyRemoteViewCount, 3, b, c); }));
    peer.send(built([](char* b, int c) { return PLX::buildIntNotification(PLX::eRpcMethodKickOut, 2, b, c); }));
    ASSERT_TRUE(recorder.waitFor("kickOut:2"));
    EXPECT_EQ(recorder.linesFrom(before), (Lines{"locked", "kickOut:2"}));

    ASSERT_EQ(client.disconnect(), 0);
    ASSERT_TRUE(recorder.waitFor("disconnected", 2));
    EXPECT_EQ(recorder.linesFrom(before + 2), (Lines{"loggedOut", "willDisconnect", "disconnected", "disconnected"}));
    // Neither LogOut nor ByeBye went out after the kick.
    while (std::optional<Received> sent = nextMessage(peer, 1500ms)) {
        EXPECT_NE(sent->method, "LogOut");
        EXPECT_NE(sent->method, "ByeBye");
    }
}

// A session that ends before its first keep-alive went out: the clock's next ticks find it closed and send nothing,
// so the end is reported once.
TEST_F(ClientTest, AnEndedSessionSendsNoKeepAlive) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    const size_t before = recorder.size();
    ASSERT_EQ(client.disconnect(), 0);
    ASSERT_TRUE(recorder.waitFor("disconnected", 2));
    const Lines ended = recorder.linesFrom(before);
    PLX::advanceUptimeMs(3 * PLX::Client::kTickMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * PLX::Client::kWaitMs));
    EXPECT_EQ(recorder.linesFrom(before), ended);
}

// A HID channel the receiver never lets in: tried again after 1, 2, 4, 8, 16 and 30 s of the session clock, then
// given up; never sooner, never in a loop.
TEST_F(ClientTest, UnreachableHIDChannelIsRetriedWithGrowingDelaysThenGivenUp) {
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
    store->setInt32(PLX::kKeyAppType, PLX::eAppTypeClient, true);
    CommandPeer peer(testsupport::TestKeys::shared());
    FirstConnectionRelay relay(peer.port());
    connectTo(peer, challenge(1, 0, 1), 0, relay.port());
    store->setInt32(PLX::kKeyAppType, 1, true);
    logInWithoutCode(peer);
    ASSERT_TRUE(testsupport::eventually([&] { return relay.refused() == 1; }, 5s));
    PLX::HIDMouseEvent mouse;
    EXPECT_EQ(client.sendMouseEvent(&mouse), PLX::eErrorCodeTryAgain);

    // The session clock moves in steps, each after a KeepAlive from the receiver, so the session itself stays alive.
    const auto advance = [&](uint32_t milliseconds) { clienttest::advanceWithKeepAlives(peer, milliseconds); };
    uint32_t delay = PLX::Client::kChannelRetryFirstDelayMs;
    for (int attempt = 2; attempt <= PLX::Client::kChannelRetryLimit + 1; ++attempt) {
        // Let the failure of the last attempt be scheduled before the clock moves.
        std::this_thread::sleep_for(500ms);
        // Half of a long delay: a margin no loaded machine's own seconds can use up.
        if (attempt == 6) {
            advance(delay / 2);
            std::this_thread::sleep_for(1500ms);
            EXPECT_EQ(relay.refused(), attempt - 1) << "too early";
            advance(delay - delay / 2);
        } else {
            advance(delay);
        }
        ASSERT_TRUE(testsupport::eventually([&] { return relay.refused() == attempt; }, 5s)) << attempt;
        delay = std::min(delay * 2, PLX::Client::kChannelRetryMaxDelayMs);
    }
    std::this_thread::sleep_for(200ms);
    advance(120000);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(relay.refused(), PLX::Client::kChannelRetryLimit + 1);
    EXPECT_EQ(client.sendMouseEvent(&mouse), PLX::eErrorCodeInvalid);
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedIn);
}

} // namespace
