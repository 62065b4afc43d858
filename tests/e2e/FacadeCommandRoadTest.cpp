// test-labels: e2e
// The facade's commands against the test receiver in another process: the search enters the receiver by address
// and connects, the facade logs in with the login code, plays, pauses, resumes, mutes and stops the projection and
// disconnects, and each request shows in the receiver's event log. When the receiver's MAC becomes its UID the
// session follows, and the commands go on under the new UID.
#include "app/core/QV.h"
#include "app/core/QV_DeviceManager.h"

#include "source/Utils/ErrorCode.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/e2e/ClientRoad.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/FacadeFixture.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using clientroad::words;
using namespace std::chrono_literals;

constexpr const char* kCode = "4711";
constexpr const char* kMac = "02:00:00:00:00:7A";

class FacadeCommandRoad : public testsupport::FacadeFixture {
protected:
    void SetUp() override {
        // The stream manager asks this stand-in, not the application, for its answers.
        ASSERT_NO_FATAL_FAILURE(startFacade(&application));
        facade->setDisplayName("Alice");
        // Stands in for the client listener bridge: a session that failed or ended is released.
        recorder.setHook([this](PLX::Client* client, const std::string& line) {
            if (client != nullptr && (line.rfind("connectionFailed", 0) == 0 || line == "disconnected")) {
                rg->releaseClient(client);
            }
        });
        ASSERT_EQ(rg->setClientListener(&recorder), PLX::eErrorCodeSuccess);
    }
    void TearDown() override { stopFacade(); }

    // Runs the command and waits for the receiver's event line "<event> <client> <stream>".
    void expectEvent(const std::function<void()>& command, const std::string& event) {
        const size_t mark = receiver.events().size();
        command();
        EXPECT_TRUE(receiver.waitEvent(event + " " + clientId + " " + streamId, 20s, mark))
            << event << "\n"
            << testing::PrintToString(receiver.events());
    }

    testsupport::TestReceiverProcess receiver;
    testsupport::ClientRecorder recorder;
    testsupport::AcceptingStreamManagerPeer application;
    std::string clientId;
    std::string streamId;
};

TEST_F(FacadeCommandRoad, CommandsReachTheReceiver) {
    ASSERT_TRUE(receiver.start({"--code", kCode})) << receiver.output();
    const std::string address = "127.0.0.1";

    facade->postNotificationSearchEnter(address + ":" + std::to_string(receiver.port()));
    ASSERT_TRUE(recorder.waitFor("pinCodeConfig:2/4")) << testing::PrintToString(recorder.lines());
    const std::optional<std::string> added = receiver.waitEvent("client-added ");
    ASSERT_TRUE(added);
    clientId = words(*added).at(1);

    facade->logIn(address, kCode);
    ASSERT_TRUE(recorder.waitFor("loggedIn")) << testing::PrintToString(recorder.lines());
    EXPECT_TRUE(receiver.waitEvent("login " + clientId + " Alice"));

    // The receiver's MAC becomes its UID: the registry's session moves with it.
    const uint32_t ucid = facade->getUCIDByUID(address);
    ASSERT_NE(ucid, PLX::RG::kNoUCID);
    const PLX::DeviceServerInformations informations{"TestReceiver", kMac, "RX-7", "Quorvel"};
    ASSERT_EQ(rg->mDeviceManager->setServerInformations(address.c_str(), &informations), PLX::eErrorCodeSuccess);
    EXPECT_EQ(facade->getUCIDByUID(kMac), ucid);
    EXPECT_EQ(facade->getUCIDByUID(address), PLX::RG::kNoUCID);
    EXPECT_EQ(facade->getUIDByUCID(ucid), kMac);
    EXPECT_EQ(QV_DeviceManager::SharedInstance()->getDeviceNameByUID(kMac), "TestReceiver");

    // The projection stream, as the client listener bridge opens it once logged in.
    const size_t mark = recorder.size();
    ASSERT_TRUE(rg->withClient(ucid, [](PLX::Client* client) {
        ASSERT_EQ(client->openStream(1, "SCREEN0", 640, 360, 2, 44100, 1, 16, 512, 1, 1, nullptr, nullptr), 0);
    }));
    ASSERT_FALSE(recorder.waitForPrefix("streamOpened:", mark).empty());
    const std::optional<std::string> opened = receiver.waitEvent("stream-opened " + clientId + " ");
    ASSERT_TRUE(opened);
    streamId = words(*opened).at(2);

    facade->enableTouchBack(kMac);
    bool touchBack = false;
    rg->withClient(ucid, [&](PLX::Client* client) { touchBack = client->isTouchBackEnabled(); });
    EXPECT_TRUE(touchBack);

    expectEvent([&] { facade->play(kMac, 2); }, "stream-started");
    expectEvent([&] { facade->pause(kMac); }, "stream-paused");
    expectEvent([&] { facade->resume(kMac, 1); }, "stream-resumed");
    expectEvent([&] { facade->mute(kMac); }, "stream-muted");
    expectEvent([&] { facade->unmute(kMac); }, "stream-unmuted");
    expectEvent([&] { facade->stop(kMac); }, "stream-stopped");

    facade->disconnect(kMac);
    EXPECT_TRUE(receiver.waitEvent("client-removed " + clientId));
    EXPECT_TRUE(recorder.waitFor("disconnected"));
    EXPECT_TRUE(testsupport::eventually([&] { return facade->getUCIDByUID(kMac) == PLX::RG::kNoUCID; }, 20s));
}

} // namespace
