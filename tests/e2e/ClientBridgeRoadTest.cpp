// test-labels: e2e
// The client listener bridge against the test receiver in another process: a receiver that needs no login code is
// logged in at once and the projection stream "SCREEN0" is opened with the receivers' parameters; play, pause,
// resume, stop and disconnect move the device through its states, each seen as "DeviceStateChanged", and the device
// ends locked and muted. A receiver that asks for a code is not logged in until the code comes; a refused code
// quiets the errors of that receiver only; a kick-out stops the projection source before it is posted; the
// receiver's forwarded moderation messages become "ForwardMessage".
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_ClientListener.h"
#include "app/core/StreamRegistry.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/CountingSource.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/e2e/ClientRoad.h"
#include "tests/support/AcceptingStreamManagerPeer.h"
#include "tests/support/FacadeFixture.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using clientroad::words;
using coretest::CountingProvider;
using coretest::CountingSource;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;

class ClientBridgeRoad : public testsupport::FacadeFixture {
protected:
    void SetUp() override {
        // The stream manager asks this stand-in, not the application, for its answers.
        ASSERT_NO_FATAL_FAILURE(startFacade(&application));
        facade->setDisplayName("Alice");
        bridge = QV_ClientListener::SharedInstance();
        ASSERT_NE(bridge, nullptr);
        StreamRegistry::SharedInstance()->setSourceProvider(&provider);
    }
    // The sessions still open are released first, so their last reports reach the bridges before these end.
    void TearDown() override {
        for (const std::string& uid : sessions) {
            rg->releaseClient(uid.c_str());
        }
        if (StreamRegistry* registry = StreamRegistry::SharedInstance()) {
            registry->setSourceProvider(nullptr);
        }
        stopFacade();
    }

    // Waits for the notice (of the UID, when one is given) and gives it.
    static NoticeRecorder::Notice waitNotice(NoticeRecorder& notices, const char* name, const std::string& uid = {}) {
        NoticeRecorder::Notice found;
        EXPECT_TRUE(notices.waitFor(
            [&](const NoticeRecorder::Notice& n) { return n.name == name && (uid.empty() || uidOf(n) == uid); },
            &found))
            << name << " " << uid;
        return found;
    }
    static std::string uidOf(const NoticeRecorder::Notice& notice) {
        const platform::Value* uid = notice.payload.find(Names::kKeyUID);
        return uid != nullptr && uid->string() != nullptr ? *uid->string() : std::string();
    }
    static int64_t intOf(const NoticeRecorder::Notice& notice, const char* key) {
        const platform::Value* value = notice.payload.find(key);
        return value != nullptr ? value->intValue().value_or(-1) : -1;
    }

    // The UID of a session the notice is about, released at the end.
    std::string sessionOf(const NoticeRecorder::Notice& notice) {
        sessions.push_back(uidOf(notice));
        return sessions.back();
    }

    // The search enters the receiver by address and connects.
    void connect(const std::string& address, const testsupport::TestReceiverProcess& to) {
        facade->postNotificationSearchEnter(address + ":" + std::to_string(to.port()));
    }

    QV_ClientListener* bridge = nullptr;
    std::vector<std::string> sessions;
    CountingProvider provider{{640.7, 360.2}};
    testsupport::TestReceiverProcess receiver;
    testsupport::AcceptingStreamManagerPeer application;
};

TEST_F(ClientBridgeRoad, DeviceStatesFollowTheSession) {
    ASSERT_TRUE(receiver.start({})) << receiver.output();
    NoticeRecorder states({Names::kDeviceStateChanged});
    NoticeRecorder pinCode({Names::kNeedPinCode});
    NoticeRecorder notices({Names::kNeedPinCode, Names::kClientStreamOpened, Names::kClientStreamStarted,
                            Names::kClientStreamPaused, Names::kClientStreamResumed, Names::kClientStreamStopped});

    connect("127.0.0.1", receiver);
    const std::string uid = sessionOf(waitNotice(notices, Names::kClientStreamOpened));
    ASSERT_FALSE(uid.empty());
    const std::optional<std::string> login = receiver.waitEvent("login ");
    ASSERT_TRUE(login);
    EXPECT_EQ(words(*login).at(2), "Alice");
    const std::optional<std::string> opened = receiver.waitEvent("stream-opened ");
    ASSERT_TRUE(opened);
    EXPECT_EQ(words(*opened).at(4), "SCREEN0") << *opened;
    // TYPE ENCRYPTION_TYPE VIDEO_CODEC WIDTH HEIGHT AUDIO_CODEC SAMPLE_RATE NUM_OF_CHANNELS BITS_PER_CHANNEL
    // FRAMES_PER_CHUNK POSITION, the size truncated from the provider's 640.7 x 360.2.
    const std::optional<std::string> parameters = receiver.waitEvent("open-stream ");
    ASSERT_TRUE(parameters);
    const std::vector<std::string> received = words(*parameters);
    EXPECT_EQ(std::vector<std::string>(received.begin() + 3, received.end()),
              (std::vector<std::string>{"1", "1", "2", "640", "360", "1", "44100", "1", "16", "512", "1"}))
        << *parameters;

    facade->play(uid, 1);
    waitNotice(notices, Names::kClientStreamStarted);
    facade->pause(uid);
    waitNotice(notices, Names::kClientStreamPaused);
    facade->resume(uid, 1);
    waitNotice(notices, Names::kClientStreamResumed);
    facade->stop(uid);
    waitNotice(notices, Names::kClientStreamStopped);
    facade->disconnect(uid);
    std::vector<int64_t> sequence;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((sequence.empty() || sequence.back() != PLX::ePLXDeviceStateStandby) &&
           std::chrono::steady_clock::now() < deadline) {
        for (const NoticeRecorder::Notice& notice : states.take()) {
            sequence.push_back(intOf(notice, Names::kKeyState));
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sequence, (std::vector<int64_t>{3, 4, 5, 6, 5, 4, 1, 2}));
    EXPECT_TRUE(pinCode.take().empty());
    EXPECT_TRUE(rg->mDeviceManager->isLocked(uid.c_str()));
    EXPECT_TRUE(rg->mDeviceManager->isMuted(uid.c_str()));
}

// A core stopped while a receiver projects ends that session itself; no session reports to a bridge that is gone.
TEST_F(ClientBridgeRoad, StoppingTheCoreEndsAnOpenSession) {
    ASSERT_TRUE(receiver.start({})) << receiver.output();
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kClientStreamStarted});
    connect("127.0.0.1", receiver);
    const std::string uid = uidOf(waitNotice(notices, Names::kClientStreamOpened));
    ASSERT_FALSE(uid.empty());
    facade->play(uid, 1);
    waitNotice(notices, Names::kClientStreamStarted);
    ASSERT_TRUE(receiver.waitEvent("stream-started "));

    QV::stop();
    EXPECT_TRUE(receiver.waitEvent("client-removed ")) << receiver.output();
    EXPECT_EQ(QV::SharedInstance(), nullptr);
}

// Login-code type 2 with a 4-character code: the windows are asked for it, and nothing logs in until it comes.
TEST_F(ClientBridgeRoad, CodeOfTypeTwoIsAskedForBeforeLoggingIn) {
    ASSERT_TRUE(receiver.start({"--code", "4711"})) << receiver.output();
    NoticeRecorder notices({Names::kNeedPinCode, Names::kClientStreamOpened});
    connect("127.0.0.1", receiver);
    const NoticeRecorder::Notice asked = waitNotice(notices, Names::kNeedPinCode);
    EXPECT_EQ(intOf(asked, Names::kKeyType), 2);
    EXPECT_EQ(intOf(asked, Names::kKeyLength), 4);
    const std::string uid = sessionOf(asked);
    ASSERT_FALSE(uid.empty());
    EXPECT_TRUE(receiver.waitEvent("client-added "));
    EXPECT_EQ(receiver.countEvents("login "), 0u);

    facade->logIn(uid, "4711");
    waitNotice(notices, Names::kClientStreamOpened, uid);
    EXPECT_EQ(receiver.countEvents("login "), 1u);
}

// The main queue is not run until the end, so the refused receiver's quiet moment lasts while the other receiver
// vanishes; that receiver's error is still posted.
TEST_F(ClientBridgeRoad, RefusedCodeQuietsOnlyThatReceiver) {
    testsupport::TestReceiverProcess other;
    ASSERT_TRUE(receiver.start({"--code", "4711", "--mac", "02:00:00:00:00:0A"})) << receiver.output();
    ASSERT_TRUE(other.start({"--mac", "02:00:00:00:00:0B", "--listen", "127.0.0.2"})) << other.output();
    NoticeRecorder notices({Names::kNeedPinCode, Names::kClientStreamOpened, Names::kClientLoginFailed});
    NoticeRecorder errors({Names::kClientError});

    connect("127.0.0.2", other);
    const std::string otherUid = sessionOf(waitNotice(notices, Names::kClientStreamOpened));
    connect("127.0.0.1", receiver);
    const std::string uid = sessionOf(waitNotice(notices, Names::kNeedPinCode));
    ASSERT_FALSE(uid.empty());
    ASSERT_FALSE(otherUid.empty());
    ASSERT_NE(uid, otherUid);

    facade->logIn(uid, "0000");
    waitNotice(notices, Names::kClientLoginFailed, uid);
    ASSERT_TRUE(bridge->isHandlingLoginFailure(uid));
    other.sendSignal(SIGKILL);
    const NoticeRecorder::Notice error = waitNotice(errors, Names::kClientError);
    EXPECT_EQ(uidOf(error), otherUid);
    EXPECT_TRUE(bridge->isHandlingLoginFailure(uid));
    EXPECT_FALSE(bridge->isHandlingLoginFailure(otherUid));

    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return !bridge->isHandlingLoginFailure(uid); }, 10s));
    for (const NoticeRecorder::Notice& notice : errors.take()) {
        EXPECT_NE(uidOf(notice), uid);
    }
}

// Reason 2 (too many senders): the projection source is stopped before "KickOut" is posted, and the device keeps
// its state until the disconnection that follows.
TEST_F(ClientBridgeRoad, KickOutStopsTheProjectionSource) {
    ASSERT_TRUE(receiver.start({})) << receiver.output();
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kKickOut});
    connect("127.0.0.1", receiver);
    const NoticeRecorder::Notice opened = waitNotice(notices, Names::kClientStreamOpened);
    const std::string uid = sessionOf(opened);
    const std::optional<uint64_t> sid = opened.payload.find(Names::kKeyStreamId)->uintValue();
    ASSERT_TRUE(sid);
    // The stream manager delegate makes the source when the projection starts; here it is put in by hand.
    auto source = std::make_shared<CountingSource>();
    StreamRegistry::SharedInstance()->addSource(static_cast<uint32_t>(*sid), source);

    std::atomic<int> stopsWhenPosted{-1};
    std::atomic<int32_t> stateWhenPosted{-1};
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&observer, Names::kKickOut,
                                                              [&](const platform::Notification&) {
                                                                  stopsWhenPosted = source->stops.load();
                                                                  stateWhenPosted = facade->getState(uid);
                                                              });
    ASSERT_TRUE(receiver.command("kick latest 2"));
    const NoticeRecorder::Notice kicked = waitNotice(notices, Names::kKickOut);
    // The observers hear the notice one after the other: the recorder may have heard it before this one has.
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return stopsWhenPosted.load() != -1; }, 20s));
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(uidOf(kicked), uid);
    EXPECT_EQ(intOf(kicked, Names::kKeyReason), 2);
    EXPECT_EQ(stopsWhenPosted.load(), 1);
    EXPECT_EQ(stateWhenPosted.load(), PLX::ePLXDeviceStateConnected);
    // The disconnection closes the stream, which releases the source once.
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return provider.releases.load() == 1; }, 20s));
    EXPECT_EQ(StreamRegistry::SharedInstance()->sourceCount(), 0u);
}

TEST_F(ClientBridgeRoad, ForwardedModerationMessages) {
    ASSERT_TRUE(receiver.start({})) << receiver.output();
    NoticeRecorder notices({Names::kClientStreamOpened, Names::kForwardMessage});
    connect("127.0.0.1", receiver);
    const std::string uid = sessionOf(waitNotice(notices, Names::kClientStreamOpened));
    const struct {
        const char* json;
        bool on;
    } cases[] = {
        {R"({"on":true})", true}, {R"({"on":false})", false}, {R"({"on":3})", true},
        {R"({"on":0})", false},   {R"({"mode":1})", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(receiver.command(std::string("forward ") + c.json));
        const NoticeRecorder::Notice message = waitNotice(notices, Names::kForwardMessage);
        EXPECT_EQ(uidOf(message), uid) << c.json;
        const platform::Value* value = message.payload.find(Names::kKeyValue);
        ASSERT_NE(value, nullptr) << c.json;
        EXPECT_EQ(value->boolValue(), std::optional<bool>(c.on)) << c.json;
    }
}

} // namespace
