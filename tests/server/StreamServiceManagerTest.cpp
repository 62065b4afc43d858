// The stream-service manager in this process, behind a real Server on loopback, with scripted senders over the
// sending transport: its open and posting checks, the moderator's texts (the documented examples, and valid JSON
// whatever the names hold), HID input from a sender's HID channel, the idle time-out and a kick-out soak on the
// test clock, button-client names, and a shutdown with live sessions, streams and channels.
#include "source/server/StreamServiceManager.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Socket.h"
#include "source/server/Server.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/HIDChannel.h"
#include "source/transport/OutputStream.h"
#include "tests/server/SenderScript.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using PLX::StreamServiceManager;
using servertest::CallLog;
using servertest::line;
using servertest::SenderScript;
using testsupport::eventually;
using testsupport::TestKeys;

// What jq -e prints for the filter: compact JSON, or with raw strings as they are ("jq failed" when the text is no
// JSON or the filter finds nothing).
std::string jq(const std::string& text, const std::string& filter, bool raw = false) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "text", text);
    const auto result = testsupport::run(std::string("jq -e ") + (raw ? "-j " : "-c ") + testsupport::quote(filter) +
                                         " " + testsupport::quote(dir / "text"));
    if (result.exitCode != 0) {
        return "jq failed";
    }
    return raw ? result.output : result.output.substr(0, result.output.find_last_not_of('\n') + 1);
}

class Recorder : public StreamServiceManager::Listener, public StreamServiceManager::Delegate {
public:
    CallLog calls;
    std::atomic<bool> full{false};

    void onStreamServiceManagerClientServiceAdded(StreamServiceManager*, PLX::ClientService* c) override {
        calls.add(line("added", c->getClientId()));
    }
    void onStreamServiceManagerClientServiceRemoved(StreamServiceManager*, PLX::ClientService* c, int r) override {
        calls.add(line("removed", c->getClientId(), r));
    }
    void onStreamServiceManagerClientInformationsUpdated(StreamServiceManager*, PLX::ClientService*,
                                                         const PLX::UpdateClientInformationsParams*) override {}
    void onStreamServiceManagerClientLoggedIn(StreamServiceManager*, PLX::ClientService* c) override {
        calls.add(line("login", c->getClientId(), c->getName()));
    }
    void onStreamServiceManagerClientLoggedOut(StreamServiceManager*, PLX::ClientService* c) override {
        calls.add(line("logout", c->getClientId()));
    }
    void onStreamServiceManagerClientByeBye(StreamServiceManager*, PLX::ClientService*, int) override {}
    void onStreamServiceManagerForwardMessage(StreamServiceManager*, PLX::ClientService*, const char*) override {}
    void onStreamServiceManagerStreamOpened(StreamServiceManager*, PLX::ClientService* c,
                                            PLX::StreamService* s) override {
        calls.add(line("stream-opened", c->getClientId(), s->getStreamId()));
    }
    void onStreamServiceManagerStreamNameChanged(StreamServiceManager*, PLX::ClientService*,
                                                 PLX::StreamService*) override {}
    void onStreamServiceManagerStreamClosed(StreamServiceManager*, PLX::ClientService* c, PLX::StreamService* s,
                                            int r) override {
        calls.add(line("stream-closed", c->getClientId(), s->getStreamId(), r));
    }
    void onStreamServiceManagerStreamStarted(StreamServiceManager*, PLX::ClientService*, PLX::StreamService*) override {
    }
    void onStreamServiceManagerStreamStopped(StreamServiceManager*, PLX::ClientService*, PLX::StreamService*) override {
    }
    void onStreamServiceManagerStreamPaused(StreamServiceManager*, PLX::ClientService*, PLX::StreamService*) override {}
    void onStreamServiceManagerStreamResumed(StreamServiceManager*, PLX::ClientService*, PLX::StreamService*) override {
    }
    void onStreamServiceManagerStreamMuted(StreamServiceManager*, PLX::ClientService*, PLX::StreamService*) override {}
    void onStreamServiceManagerStreamUnmuted(StreamServiceManager*, PLX::ClientService*, PLX::StreamService*) override {
    }
    void onStreamServiceManagerHIDMouseEvent(StreamServiceManager*, PLX::ClientService* c,
                                             const PLX::HIDMouseEvent* e) override {
        calls.add(line("mouse", c->getClientId(), e->flags, e->x, e->y));
    }
    void onStreamServiceManagerHIDTouchEvent(StreamServiceManager*, PLX::ClientService*,
                                             const PLX::HIDTouchEvent*) override {}
    void onStreamServiceManagerModeratorLoggedIn(StreamServiceManager*, PLX::ClientService* c) override {
        calls.add(line("moderator", c->getClientId()));
    }
    void onStreamServiceManagerModeratorLoggedOut(StreamServiceManager*, PLX::ClientService*) override {}
    void onStreamServiceManagerReqStopNativeClient(StreamServiceManager*, uint32_t, int32_t) override {}
    void onStreamServiceManagerReqMuteNativeClient(StreamServiceManager*, uint32_t, int32_t) override {}
    void onStreamServiceManagerReqUnmuteNativeClient(StreamServiceManager*, uint32_t, int32_t) override {}
    void onStreamServiceManagerReqSetNativeClientLayoutPosition(StreamServiceManager*, uint32_t, int32_t,
                                                                int32_t) override {}
    void onStreamServiceManagerReqSetRemoteView(StreamServiceManager*, int) override {}
    void onStreamServiceManagerReqSwapStreamLayoutPosition(StreamServiceManager*, uint32_t, uint32_t, uint32_t,
                                                           uint32_t) override {}

    bool isMaximumConnectionsReached(StreamServiceManager*) override { return full.load(); }
    int startStream(StreamServiceManager*, PLX::StreamService*, int, PLX::StreamService::VideoDataListener** video,
                    PLX::StreamService::AudioDataListener** audio) override {
        *video = nullptr;
        *audio = nullptr;
        return 0;
    }
    void stopStream(StreamServiceManager*, PLX::StreamService*) override {}
    void pauseStream(StreamServiceManager*, PLX::StreamService*) override {}
    int resumeStream(StreamServiceManager*, PLX::StreamService*, int) override { return 0; }
    void muteStream(StreamServiceManager*, PLX::StreamService*) override {}
    int unmuteStream(StreamServiceManager*, PLX::StreamService*) override { return 0; }
    void setStreamLayoutPosition(StreamServiceManager*, PLX::StreamService*, int) override {}
};

class ServerErrors : public PLX::Server::Listener {
public:
    void onServerError(PLX::Server*, int) override {}
};

// A manager behind a listening server on 127.0.0.1, the way a receiver application sets them up and takes them
// down: manager first up, server first... down after the manager.
class ManagerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        TestKeys::shared();
        ASSERT_EQ(manager.open(&recorder, &recorder), 0);
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            PLX::Socket probe;
            ASSERT_EQ(probe.open(AF_INET, SOCK_STREAM, 0), 0);
            ASSERT_EQ(probe.bind("127.0.0.1", 0), 0);
            const uint16_t candidate = probe.getPort();
            probe.close();
            const PLX::KeyMaterial& keys = TestKeys::shared().material();
            server.setCACertificate(keys.trustList().c_str(), static_cast<int>(keys.trustList().size()));
            server.setCertificate(keys.receiverCertificate().c_str(),
                                  static_cast<int>(keys.receiverCertificate().size()));
            server.setPrivateKey(keys.receiverKey().c_str(), static_cast<int>(keys.receiverKey().size()));
            server.setPrivateKeyPassword(keys.receiverKeyPassword().c_str(),
                                         static_cast<int>(keys.receiverKeyPassword().size()));
            std::vector<std::string> addresses{"127.0.0.1"};
            if (server.open(addresses, candidate, &errors, &manager) == 0) {
                port = candidate;
            }
        }
        ASSERT_NE(port, 0);
        server.setServerInformations("Receiver", "02:00:00:00:00:09", "Model", "Vendor");
    }

    void TearDown() override {
        manager.close();
        server.close();
        PLX::resetUptimeOffset();
    }

    // A sender that has connected, greeted and logged in; its client id.
    uint32_t logIn(SenderScript& sender, const std::string& name, char appType = 2, const std::string& code = "") {
        if (sender.connect(port, appType) != 0 || !sender.greet(appType)) {
            return 0;
        }
        const auto answer = sender.logIn(name, code);
        return answer && answer->result == 0 ? answer->clientId : 0;
    }

    Recorder recorder;
    ServerErrors errors;
    StreamServiceManager manager;
    PLX::Server server;
    uint16_t port = 0;
};

TEST(StreamServiceManager, OpenRefusesMissingPartsAndASecondOpenAndPostsFailWhenClosed) {
    Recorder recorder;
    StreamServiceManager manager;
    EXPECT_EQ(manager.open(nullptr, &recorder), PLX::eErrorCodeInvalid);
    EXPECT_EQ(manager.open(&recorder, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(manager.kickOutClient(1, 0), PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(manager.open(&recorder, &recorder), 0);
    EXPECT_EQ(manager.open(&recorder, &recorder), PLX::eErrorCodeBusy);
    EXPECT_EQ(manager.onServerSetPinCode(nullptr, reinterpret_cast<const uint8_t*>("x"), 33), PLX::eErrorCodeInvalid);
    EXPECT_EQ(manager.onServerSetPinCodeConfig(nullptr, 2, 33), PLX::eErrorCodeInvalid);
    EXPECT_EQ(manager.forwardServerMessage(std::string(1024, 'x').c_str()), PLX::eErrorCodeInvalid);
    manager.close();
    char text[64] = "kept";
    EXPECT_EQ(manager.getStreamList(nullptr, text, sizeof(text)), PLX::eErrorCodeNotInitialized);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(manager.setVCAvailable(true, false, true), PLX::eErrorCodeNotInitialized);
}

TEST(StreamServiceManager, TheModeratorTextsOfAnEmptyReceiverReadAsDocumented) {
    Recorder recorder;
    StreamServiceManager manager;
    ASSERT_EQ(manager.open(&recorder, &recorder), 0);
    char text[PLX::kRpcLargeMessageCapacity];
    ASSERT_EQ(manager.getStreamList(nullptr, text, sizeof(text)), 0);
    EXPECT_STREQ(text, R"({"streams":[],"rv":{"st":1,"ct":0}})");
    ASSERT_EQ(manager.getStreamInformation(nullptr, 7, 0xFFFFFFFF, text, sizeof(text)), 0);
    EXPECT_STREQ(text, R"({"stream":{"cid":7,"sid":4294967295}})");

    // A native client under a hostile name: the texts stay JSON and carry the name back (a byte that is not UTF-8
    // as "?").
    const std::string hostile = "Q\"uo\\te\n\x01<\xff>";
    ASSERT_EQ(manager.addNativeClient(0xFFFF01, hostile.c_str(), 5), 0);
    ASSERT_EQ(manager.getStreamList(nullptr, text, sizeof(text)), 0);
    EXPECT_EQ(jq(text, ".streams[0] | [.cid, .sid, .name, .st, .at, .ps]"),
              R"([16776961,1,"Q\"uo\\te\n\u0001<?>",3,5,0])");
    EXPECT_EQ(jq(text, ".streams[0] | keys_unsorted"), R"(["cid","sid","name","st","ts","at","ps"])");
    ASSERT_EQ(manager.getStreamInformation(nullptr, 0xFFFF01, 0xFFFFFFFF, text, sizeof(text)), 0);
    EXPECT_EQ(jq(text, ".stream | keys_unsorted"), R"(["name","st","ts","at","ps","cid","sid"])");
    EXPECT_EQ(jq(text, ".stream.name"), R"("Q\"uo\\te\n\u0001<?>")");
    manager.close();
}

TEST_F(ManagerRoad, TheModeratorHearsOfSendersAndStreamsInValidJsonWhateverTheirNames) {
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->setData(PLX::ClientService::kModeratorPasswordKey, "mod-secret", 10, true), 0);
    SenderScript moderator(TestKeys::shared());
    const uint32_t moderatorId = logIn(moderator, "Mod", 4, "mod-secret");
    ASSERT_NE(moderatorId, 0u);
    EXPECT_TRUE(recorder.calls.nextWith("moderator " + std::to_string(moderatorId)));

    const std::vector<std::string> names = {"Ann", "\"quoted\" \\back\\", "tab\tnew\nline\x01", "{\"stream\":1}"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        SenderScript sender(TestKeys::shared());
        const uint32_t clientId = logIn(sender, name);
        ASSERT_NE(clientId, 0u);
        const auto notice = moderator.next("NotifyClientLogIn");
        ASSERT_TRUE(notice);
        EXPECT_EQ(jq(*notice, ".PARAMS.stream.name", true), name);
        EXPECT_EQ(jq(*notice, ".PARAMS.stream | keys_unsorted"),
                  R"(["name","st","ts","as","ps","at","ot","av","cid","sid"])");
        EXPECT_EQ(jq(*notice, ".PARAMS.stream | [.cid, .sid, .st, .as, .at, .av]"),
                  "[" + std::to_string(clientId) + R"(,4294967295,0,2,2,"2.1.0.3"])");

        // The stream it opens is reported under its own name, and the list carries both.
        PLX::OpenStreamParams params{};
        params.type = 1;
        std::strncpy(params.name, name.c_str(), sizeof(params.name) - 1);
        params.encryptionType = 1;
        params.videoCodec = 1;
        const auto opened = sender.openStream(params);
        ASSERT_TRUE(opened && opened->result == 0);
        PLX::OutputStream stream;
        const std::vector<uint8_t> key = sender.sessionKey();
        class : public PLX::Stream::Listener {
            void onStreamEvent(PLX::Stream*, int) override {}
        } events;
        ASSERT_EQ(stream.preOpen(clientId, 1, key.data(), &params), 0);
        ASSERT_EQ(stream.open("127.0.0.1", port, opened->streamId, opened->videoNonce, opened->audioNonce, &events,
                              nullptr, nullptr),
                  0);
        const auto streamOpened = moderator.next("NotifyStreamOpened");
        ASSERT_TRUE(streamOpened);
        EXPECT_EQ(jq(*streamOpened, ".PARAMS.stream | [.cid, .sid, .st]"),
                  "[" + std::to_string(clientId) + "," + std::to_string(opened->streamId) + ",1]");
        ASSERT_EQ(moderator.send(R"({"METHOD":"RefreshModeratorInformations"})"), 0);
        const auto list = moderator.next("NotifyModeratorInformations");
        ASSERT_TRUE(list);
        EXPECT_EQ(jq(*list, ".PARAMS.streams[-1].name", true), name);
        EXPECT_EQ(jq(*list, ".PARAMS.streams[-1] | keys_unsorted"),
                  R"(["cid","sid","name","st","ts","as","at","ot","av","ps"])");
        EXPECT_EQ(jq(*list, ".PARAMS.rv"), R"({"st":1,"ct":0})");
        stream.close();
    }
}

// A stream list too long for one message is not sent, and the moderator's session goes on.
TEST_F(ManagerRoad, AStreamListTooLongForAMessageLeavesTheModeratorLoggedIn) {
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
    ASSERT_EQ(store->setData(PLX::ClientService::kModeratorPasswordKey, "mod-secret", 10, true), 0);
    SenderScript moderator(TestKeys::shared());
    ASSERT_NE(logIn(moderator, "Mod", 4, "mod-secret"), 0u);
    const std::string longName(StreamServiceManager::kMaxNativeNameLength, 'n');
    for (uint32_t id = 0xFFFF01; id < 0xFFFF01 + 80; ++id) {
        ASSERT_EQ(manager.addNativeClient(id, longName.c_str(), 5), 0);
    }
    ASSERT_EQ(moderator.send(R"({"METHOD":"RefreshModeratorInformations"})"), 0);
    EXPECT_FALSE(moderator.next("NotifyModeratorInformations", 2s));

    SenderScript sender(TestKeys::shared());
    const uint32_t clientId = logIn(sender, "Ann");
    ASSERT_NE(clientId, 0u);
    // The native clients' own notices come first.
    bool heard = false;
    while (!heard) {
        const auto notice = moderator.next("NotifyClientLogIn");
        ASSERT_TRUE(notice);
        heard = notice->find("\"cid\":" + std::to_string(clientId) + ",") != std::string::npos;
    }
}

// The mouse input a sender's HID channel carries reaches the host, on a channel keyed with the session key and the
// HID nonces of the log-in.
TEST_F(ManagerRoad, ASendersHIDChannelPassesMouseInputOn) {
    SenderScript sender(TestKeys::shared());
    ASSERT_EQ(sender.connect(port), 0);
    ASSERT_TRUE(sender.greet());
    const auto answer = sender.logIn("Ann", "");
    ASSERT_TRUE(answer && answer->result == 0);
    class Quiet : public PLX::HIDChannel::Listener {
        void onHIDChannelHandshakeFailed(PLX::HIDChannel*, int) override {}
        void onHIDChannelHandshakeDone(PLX::HIDChannel*) override {}
        void onHIDChannelConnectionFailed(PLX::HIDChannel*, int) override {}
        void onHIDChannelConnected(PLX::HIDChannel*) override {}
        void onHIDChannelDisconnected(PLX::HIDChannel*) override {}
        void onHIDChannelRawData(PLX::HIDChannel*, uint64_t, const uint8_t*, int) override {}
        void onHIDChannelMouseEvent(PLX::HIDChannel*, const PLX::HIDMouseEvent*) override {}
        void onHIDChannelTouchEvent(PLX::HIDChannel*, const PLX::HIDTouchEvent*) override {}
        void onHIDChannelDataEnded(PLX::HIDChannel*) override {}
        void onHIDChannelReadTimeout(PLX::HIDChannel*) override {}
        void onHIDChannelError(PLX::HIDChannel*, int) override {}
    } quiet;
    PLX::DataChannelParams params;
    params.encryptionType = 1;
    const std::vector<uint8_t> key = sender.sessionKey();
    std::memcpy(params.key, key.data(), key.size());
    params.sendCounter = answer->hidNonce;
    params.receiveCounter = sender.logInRecord().hidNonce;
    params.maximumPacketSize = PLX::HIDChannel::kMaximumPacketSize;
    PLX::HIDChannel channel;
    ASSERT_EQ(channel.open(&quiet, "127.0.0.1", port, answer->clientId, PLX::kHandshakeHidStreamId, &params), 0);
    PLX::HIDMouseEvent event;
    event.flags = PLX::kHIDMouseLeftDown;
    event.x = 0.25f;
    event.y = 0.75f;
    EXPECT_TRUE(eventually(
        [&] {
            channel.sendMouseEvent(&event);
            return recorder.calls.nextWith("mouse ", 100ms).has_value();
        },
        20s));
    channel.close();
}

// Without keep-alives a logged-in session ends once 30 s have passed on the library clock; the sender's connection
// is closed and the client leaves with -992.
TEST_F(ManagerRoad, ASilentSessionTimesOutOnTheTestClock) {
    SenderScript sender(TestKeys::shared());
    const uint32_t clientId = logIn(sender, "Ann");
    ASSERT_NE(clientId, 0u);
    PLX::advanceUptimeMs(PLX::ClientService::kLoggedInTimeoutMs + 1000);
    const auto removed = recorder.calls.nextWith("removed ");
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, line("removed", clientId, PLX::eErrorCodeTimeout));
    EXPECT_NE(sender.client().waitEnded(), 0);
}

// Senders that keep the receiver busy (keep-alives, stream opens, stream commands, each of which makes their
// client services wait for the manager) are kicked out by the host, closed through the server and ended by the idle
// time-out, round after round; nothing hangs and every client leaves.
TEST_F(ManagerRoad, KickOutsWhileSendersKeepTheReceiverBusyNeverHang) {
    constexpr int kRounds = 6;
    constexpr int kSenders = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<SenderScript>> senders;
        std::vector<uint32_t> ids;
        for (int i = 0; i < kSenders; ++i) {
            senders.push_back(std::make_unique<SenderScript>(TestKeys::shared()));
            ids.push_back(logIn(*senders.back(), "S" + std::to_string(i)));
            ASSERT_NE(ids.back(), 0u);
        }
        std::atomic<bool> busy{true};
        std::vector<std::thread> traffic;
        // In even rounds the last sender stays silent, so that the idle time-out ends its session.
        const size_t busySenders = round % 2 == 0 ? senders.size() - 1 : senders.size();
        for (size_t i = 0; i < busySenders; ++i) {
            traffic.emplace_back([&busy, &sender = senders[i]] {
                PLX::OpenStreamParams params{};
                params.type = 1;
                params.videoCodec = 1;
                for (int n = 0; busy.load(); ++n) {
                    PLX::KeepAliveParams alive{static_cast<uint64_t>(n), 0};
                    sender->sendBuilt([&](char* b, int c) { return PLX::buildKeepAliveNotification(&alive, b, c); });
                    sender->sendBuilt(
                        [&](char* b, int c) { return PLX::buildOpenStreamRequest(&params, sender->nextId(), b, c); });
                    PLX::StartStreamParams start{static_cast<uint32_t>(n % 5 + 1), 1};
                    sender->sendBuilt(
                        [&](char* b, int c) { return PLX::buildStartStreamRequest(&start, sender->nextId(), b, c); });
                    std::this_thread::sleep_for(1ms);
                }
            });
        }
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(manager.kickOutClient(ids[0], 3), 0);
        server.closeClient(ids[1]);
        if (round % 2 == 0) {
            PLX::advanceUptimeMs(PLX::ClientService::kLoggedInTimeoutMs + 1000);
        } else {
            manager.kickOutClient(ids[2], 4);
        }
        std::set<uint32_t> left(ids.begin(), ids.end());
        EXPECT_TRUE(eventually(
            [&] {
                while (auto removed = recorder.calls.nextWith("removed ", 10ms)) {
                    left.erase(static_cast<uint32_t>(std::stoul(removed->substr(8))));
                }
                if (left.count(ids[2]) != 0 && round % 2 == 0) {
                    PLX::advanceUptimeMs(1000);
                }
                return left.empty();
            },
            60s));
        busy = false;
        for (std::thread& thread : traffic) {
            thread.join();
        }
    }
}

// A button client's name is given by the receiver, and its proof covers that name.
TEST_F(ManagerRoad, ButtonClientsAreNamedPodOneAndPodTwo) {
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->setData(PLX::ClientService::kAccessTokenKey, "token", 5, true), 0);
    SenderScript first(TestKeys::shared());
    const uint32_t firstId = logIn(first, "Pod1", 3, "token");
    ASSERT_NE(firstId, 0u);
    EXPECT_EQ(recorder.calls.nextWith("login "), line("login", firstId, "Pod1"));
    SenderScript second(TestKeys::shared());
    const uint32_t secondId = logIn(second, "Pod2", 3, "token");
    ASSERT_NE(secondId, 0u);
    EXPECT_EQ(recorder.calls.nextWith("login "), line("login", secondId, "Pod2"));
}

// Closing the manager with sessions, a stream with both channels and a HID channel still open ends every sender's
// connection and leaves nothing behind (the address sanitizer's leak check runs at exit).
TEST_F(ManagerRoad, CloseEndsEverySessionAndReleasesEverything) {
    SenderScript sender(TestKeys::shared());
    const uint32_t clientId = logIn(sender, "Ann");
    ASSERT_NE(clientId, 0u);
    SenderScript other(TestKeys::shared());
    ASSERT_NE(logIn(other, "Bob"), 0u);
    PLX::OpenStreamParams params{};
    params.type = 1;
    params.encryptionType = 2;
    params.videoCodec = 1;
    params.audioCodec = 1;
    const auto opened = sender.openStream(params);
    ASSERT_TRUE(opened && opened->result == 0);
    const std::vector<uint8_t> key = sender.sessionKey();
    class : public PLX::Stream::Listener {
        void onStreamEvent(PLX::Stream*, int) override {}
    } events;
    PLX::OutputStream stream;
    ASSERT_EQ(stream.preOpen(clientId, 1, key.data(), &params), 0);
    ASSERT_EQ(stream.open("127.0.0.1", port, opened->streamId, opened->videoNonce, opened->audioNonce, &events, nullptr,
                          nullptr),
              0);
    ASSERT_TRUE(recorder.calls.nextWith("stream-opened "));
    manager.close();
    EXPECT_NE(sender.client().waitEnded(), 0);
    EXPECT_NE(other.client().waitEnded(), 0);
    stream.close();
}

// Only the owner, or the logged-in moderator, may close or rename a stream.
TEST_F(ManagerRoad, ASenderClosesAndRenamesOnlyItsOwnStreamsUnlessItIsTheModerator) {
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->setData(PLX::ClientService::kModeratorPasswordKey, "mod-secret", 10, true), 0);
    SenderScript owner(TestKeys::shared());
    const uint32_t ownerId = logIn(owner, "Ann");
    ASSERT_NE(ownerId, 0u);
    PLX::OpenStreamParams params{};
    params.type = 1;
    std::strncpy(params.name, "Mine", sizeof(params.name) - 1);
    const auto opened = owner.openStream(params);
    ASSERT_TRUE(opened && opened->result == 0);
    const uint32_t streamId = opened->streamId;
    const auto streamExists = [&] {
        std::deque<uint64_t> ids;
        manager.getStreamIds(1, ids);
        return ids.size() == 1 && static_cast<uint32_t>(ids[0] >> 32) == streamId;
    };
    ASSERT_TRUE(streamExists());

    SenderScript other(TestKeys::shared());
    ASSERT_NE(logIn(other, "Eve"), 0u);
    const PLX::SetStreamNameParams rename{streamId, "Taken"};
    ASSERT_EQ(other.sendBuilt([&](char* b, int c) { return PLX::buildSetStreamNameNotification(&rename, b, c); }), 0);
    const PLX::CloseStreamParams close{streamId, 0};
    ASSERT_EQ(other.sendBuilt([&](char* b, int c) { return PLX::buildCloseStreamNotification(&close, b, c); }), 0);
    // A keep-alive answered after both shows they were handled; the stream is still there.
    const PLX::KeepAliveParams alive{1, 0};
    ASSERT_EQ(other.sendBuilt([&](char* b, int c) { return PLX::buildKeepAliveNotification(&alive, b, c); }), 0);
    ASSERT_TRUE(other.next("KeepAlive"));
    EXPECT_TRUE(streamExists());
    EXPECT_FALSE(recorder.calls.nextWith("stream-closed ", 200ms));

    SenderScript moderator(TestKeys::shared());
    ASSERT_NE(logIn(moderator, "Mod", 4, "mod-secret"), 0u);
    ASSERT_TRUE(recorder.calls.nextWith("moderator "));
    ASSERT_EQ(moderator.sendBuilt([&](char* b, int c) { return PLX::buildCloseStreamNotification(&close, b, c); }), 0);
    EXPECT_EQ(recorder.calls.nextWith("stream-closed "), line("stream-closed", ownerId, streamId, 0));
    EXPECT_TRUE(eventually([&] { return !streamExists(); }, 20s));
}

} // namespace
