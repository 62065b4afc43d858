// test-labels: e2e
// The client listener bridge against the test receiver in another process: a receiver that needs no login code is
// logged in at once, the projection stream "SCREEN0" is opened, and play, pause, resume, stop and disconnect move
// the device through its states, each seen as "DeviceStateChanged"; the device ends locked and muted.
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_ClientListener.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/StreamRegistry.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/AcceptingStreamManagerPeer.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;

class FixedSizeProvider : public StreamSourceProvider {
public:
    Size getStreamSize() override { return {640.7, 360.2}; }
    void releaseSource(std::shared_ptr<StreamSource>, bool) override {}
};

class ClientBridgeRoad : public ::testing::Test {
protected:
    void SetUp() override {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        // The stream manager asks this stand-in, not the application, for its answers.
        QV_StreamManagerDelegate::setStandInForTesting(&application);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        facade->setDisplayName("Alice");
        rg = facade->getRG();
        StreamRegistry::SharedInstance()->setSourceProvider(&provider);
    }
    void TearDown() override {
        StreamRegistry::SharedInstance()->setSourceProvider(nullptr);
        QV::stop();
        QV_StreamManagerDelegate::setStandInForTesting(nullptr);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    }

    // Waits for the notice and gives its UID.
    std::string waitNotice(NoticeRecorder& notices, const char* name) {
        NoticeRecorder::Notice found;
        EXPECT_TRUE(notices.waitFor([&](const NoticeRecorder::Notice& n) { return n.name == name; }, &found)) << name;
        const std::string* uid =
            found.payload.find(Names::kKeyUID) ? found.payload.find(Names::kKeyUID)->string() : nullptr;
        return uid != nullptr ? *uid : std::string();
    }

    QV* facade = nullptr;
    PLX::RG* rg = nullptr;
    FixedSizeProvider provider;
    testsupport::TestReceiverProcess receiver;
    testsupport::AcceptingStreamManagerPeer application;
};

TEST_F(ClientBridgeRoad, DeviceStatesFollowTheSession) {
    ASSERT_TRUE(receiver.start({})) << receiver.output();
    NoticeRecorder states({Names::kDeviceStateChanged});
    NoticeRecorder pinCode({Names::kNeedPinCode});
    NoticeRecorder notices({Names::kNeedPinCode, Names::kClientStreamOpened, Names::kClientStreamStarted,
                            Names::kClientStreamPaused, Names::kClientStreamResumed, Names::kClientStreamStopped});

    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    const std::string uid = waitNotice(notices, Names::kClientStreamOpened);
    ASSERT_FALSE(uid.empty());
    EXPECT_TRUE(receiver.waitEvent("login ")) << testing::PrintToString(receiver.events());
    const std::optional<std::string> opened = receiver.waitEvent("stream-opened ");
    ASSERT_TRUE(opened);
    EXPECT_NE(opened->find(" 1 SCREEN0"), std::string::npos) << *opened;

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
            sequence.push_back(notice.payload.find(Names::kKeyState)->intValue().value_or(-1));
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sequence, (std::vector<int64_t>{3, 4, 5, 6, 5, 4, 1, 2}));
    EXPECT_TRUE(pinCode.take().empty());
    EXPECT_TRUE(rg->mDeviceManager->isLocked(uid.c_str()));
    EXPECT_TRUE(rg->mDeviceManager->isMuted(uid.c_str()));
}

} // namespace
