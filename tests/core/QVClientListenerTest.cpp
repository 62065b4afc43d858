// The client listener and stream manager listener bridges on a started core, with registered sessions that never
// connect: the closing race releases a source once, a login failure quiets only its own receiver's errors, the
// login-code configuration, the kick-out and the forwarded moderation message.
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_ClientListener.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/QV_StreamManagerListener.h"
#include "app/core/StreamRegistry.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/CountingSource.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/AcceptingStreamManagerPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using coretest::CountingProvider;
using coretest::CountingSource;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;

class QVClientListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        // The stream manager asks this stand-in, not the application, for its answers.
        QV_StreamManagerDelegate::setStandInForTesting(&application);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        rg = facade->getRG();
        bridge = QV_ClientListener::SharedInstance();
        streams = StreamRegistry::SharedInstance();
        ASSERT_NE(bridge, nullptr);
        ASSERT_NE(streams, nullptr);
        ASSERT_NE(QV_StreamManagerListener::SharedInstance(), nullptr);
        // The start registered the bridge as the sessions' listener.
        ASSERT_NE(rg->getClientListener(), nullptr);
        streams->setSourceProvider(&provider);
        // The start completed the stream manager with the stand-in.
        ASSERT_NE(rg->getStreamManager(), nullptr);
    }
    void TearDown() override {
        for (const char* uid : {"RX-A", "RX-B"}) {
            rg->releaseClient(uid);
        }
        streams->setSourceProvider(nullptr);
        QV::stop();
        QV_StreamManagerDelegate::setStandInForTesting(nullptr);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    }

    // A registered session that never connects.
    uint32_t session(const char* uid) {
        EXPECT_NE(rg->openClient(uid), nullptr);
        return rg->findUCID(uid);
    }

    QV* facade = nullptr;
    PLX::RG* rg = nullptr;
    QV_ClientListener* bridge = nullptr;
    StreamRegistry* streams = nullptr;
    CountingProvider provider;
    static inline testsupport::AcceptingStreamManagerPeer application;
};

// The session's two reports and the stream manager's race; each round the source is stopped and released once
// and one "ClientStreamClosed" is posted.
TEST_F(QVClientListenerTest, ClosingReportedThreeTimesReleasesTheSourceOnce) {
    const uint32_t ucid = session("RX-A");
    QV_StreamManagerListener* manager = QV_StreamManagerListener::SharedInstance();
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t sid = 100 + static_cast<uint32_t>(round);
        NoticeRecorder notices({Names::kClientStreamClosed});
        auto source = std::make_shared<CountingSource>();
        ASSERT_TRUE(streams->insertStream(sid, nullptr, 1, ucid));
        streams->addSource(sid, source);
        const int releasesBefore = provider.releases.load();
        std::atomic<bool> go{false};
        std::vector<std::thread> reporters;
        reporters.emplace_back([&] {
            while (!go) {
            }
            bridge->clientStreamWillBeClosed(ucid, sid);
        });
        reporters.emplace_back([&] {
            while (!go) {
            }
            bridge->clientStreamClosed(ucid, sid);
        });
        reporters.emplace_back([&] {
            while (!go) {
            }
            manager->onStreamManagerStreamClosed(sid);
        });
        go = true;
        for (std::thread& reporter : reporters) {
            reporter.join();
        }
        const std::vector<NoticeRecorder::Notice> heard = notices.take();
        ASSERT_EQ(heard.size(), 1u) << "round " << round;
        EXPECT_EQ(heard[0].payload.find(Names::kKeyStreamId)->uintValue(), sid);
        EXPECT_EQ(*heard[0].payload.find(Names::kKeyUID)->string(), "RX-A");
        EXPECT_EQ(source->stops.load(), 1);
        EXPECT_EQ(provider.releases.load(), releasesBefore + 1);
        EXPECT_EQ(streams->streamType(sid), 0);
    }
    EXPECT_EQ(streams->sourceCount(), 0u);
}

// keepAudio follows whether other sources remain; the screen stream entry of the first stream stays when another
// stream of the session closes.
TEST_F(QVClientListenerTest, ClosingOneOfTwoKeepsTheSoundAndTheOtherScreenStream) {
    const uint32_t ucid = session("RX-A");
    ASSERT_TRUE(streams->insertStream(7, nullptr, 1, ucid));
    ASSERT_TRUE(streams->insertStream(8, nullptr, 2, ucid));
    ASSERT_FALSE(streams->insertStream(7, nullptr, 1, ucid));
    streams->addSource(7, std::make_shared<CountingSource>());
    streams->addSource(9, std::make_shared<CountingSource>());
    bridge->clientStreamClosed(ucid, 8);
    {
        auto lock = rg->lockTables();
        EXPECT_EQ(rg->mClientStreamIds.at(ucid), 7u);
    }
    bridge->clientStreamClosed(ucid, 7);
    EXPECT_EQ(provider.releases.load(), 1);
    EXPECT_TRUE(provider.lastKeepAudio.load());
    auto lock = rg->lockTables();
    EXPECT_EQ(rg->mClientStreamIds.count(ucid), 0u);
}

// A login failure holds back the errors of that receiver for a moment, never those of another receiver.
TEST_F(QVClientListenerTest, LoginFailureQuietsOnlyItsOwnReceiver) {
    const uint32_t a = session("RX-A");
    const uint32_t b = session("RX-B");
    NoticeRecorder notices({Names::kClientLoginFailed, Names::kClientError});
    bridge->clientLoginFaild(a, -990);
    bridge->clientError(a, -991, 2);
    bridge->clientError(b, -992, 2);
    std::vector<NoticeRecorder::Notice> heard = notices.take();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].name, Names::kClientLoginFailed);
    EXPECT_EQ(heard[1].name, Names::kClientError);
    EXPECT_EQ(*heard[1].payload.find(Names::kKeyUID)->string(), "RX-B");
    EXPECT_EQ(heard[1].payload.find(Names::kKeyError)->intValue(), -992);

    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return !bridge->isHandlingLoginFailure("RX-A"); }, 10s));
    bridge->clientError(a, -993, 2);
    heard = notices.take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(*heard[0].payload.find(Names::kKeyUID)->string(), "RX-A");
}

TEST_F(QVClientListenerTest, PinCodeConfigurationAsksForTheCodeOnlyWhenOneIsNeeded) {
    const uint32_t ucid = session("RX-A");
    NoticeRecorder notices({Names::kNeedPinCode});
    bridge->clientSetPinCodeConfig(ucid, PLX::SetPinCodeConfigParams{1, 0, 0, 0});
    EXPECT_TRUE(notices.take().empty());
    bridge->clientSetPinCodeConfig(ucid, PLX::SetPinCodeConfigParams{2, 4, 0, 0});
    const std::vector<NoticeRecorder::Notice> heard = notices.take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].payload.find(Names::kKeyType)->intValue(), 2);
    EXPECT_EQ(heard[0].payload.find(Names::kKeyLength)->intValue(), 4);
}

// The kick-out stops the session's projection source (not another session's) and tells the windows the reason.
TEST_F(QVClientListenerTest, KickOutStopsTheProjectionSource) {
    const uint32_t a = session("RX-A");
    const uint32_t b = session("RX-B");
    auto mine = std::make_shared<CountingSource>();
    auto other = std::make_shared<CountingSource>();
    ASSERT_TRUE(streams->insertStream(11, nullptr, 1, a));
    ASSERT_TRUE(streams->insertStream(12, nullptr, 1, b));
    streams->addSource(11, mine);
    streams->addSource(12, other);
    NoticeRecorder notices({Names::kKickOut});
    bridge->clientKickOut(a, 2);
    EXPECT_EQ(mine->stops.load(), 1);
    EXPECT_EQ(other->stops.load(), 0);
    const std::vector<NoticeRecorder::Notice> heard = notices.take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].payload.find(Names::kKeyReason)->intValue(), 2);
}

TEST(QVClientListenerMessage, ForwardedModerationMode) {
    const struct {
        const char* message;
        bool on;
    } cases[] = {
        {R"({"on":true})", true}, {R"({"on":1})", true},      {R"({"on":2.5})", true},    {R"({"on":false})", false},
        {R"({"on":0})", false},   {R"({"off":true})", false}, {R"([true])", false},       {"not json", false},
        {"{\"on\":true", false},  {"\xff\xfe", false},        {R"({"on":"yes"})", false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QV_ClientListener::moderationModeOf(c.message), c.on) << (c.message ? c.message : "null");
    }
}

} // namespace
