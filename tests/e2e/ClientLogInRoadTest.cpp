// test-labels: e2e
// Connect and log in against the test receiver in another process: the listener's exact sequence without and with
// a login code, a wrong code answered with a renewed challenge, LogOut then ByeBye on the wire at a disconnect, and
// 30 s of silence from a logged-in receiver ending the session.
#include "tests/e2e/ClientRoad.h"

namespace {

using namespace clientroad;

TEST_F(ClientRoad, WithoutCodeFromConnectToLoggedInAndDisconnect) {
    startReceiver();
    connect("1/0");
    EXPECT_EQ(recorder.lines(),
              (Lines{"willConnectTo", "connected", "setCapabilities", "serverInformations", "pinCodeConfig:1/0"}));
    ASSERT_NE(client(), nullptr);
    EXPECT_TRUE(client()->hasPinCodeConfig());
    EXPECT_STREQ(client()->getServerInformations()->mac, kUid);

    logIn();
    EXPECT_EQ(recorder.linesFrom(5), (Lines{"loggedIn", "unlocked", "vcUnavailable"}));
    EXPECT_EQ(client()->getState(), PLX::Client::eClientStateLoggedIn);
    EXPECT_TRUE(client()->isMediaChannelOpened());
    const std::optional<std::string> informations = receiver.waitEvent("informations ");
    ASSERT_TRUE(informations);
    EXPECT_EQ(words(*informations).at(2), "2"); // the application type

    rg.disconnect(kUid);
    ASSERT_TRUE(recorder.waitFor("disconnected", 2));
    EXPECT_EQ(recorder.linesFrom(8), (Lines{"loggedOut", "willDisconnect", "disconnected", "disconnected"}));
    ASSERT_TRUE(receiver.waitEvent("byebye "));
    Lines wire;
    for (const std::string& line : receiver.events()) {
        if (line.rfind("logout ", 0) == 0 || line.rfind("byebye ", 0) == 0) {
            wire.push_back(line);
        }
    }
    EXPECT_EQ(wire, (Lines{"logout " + receiverClientId, "byebye " + receiverClientId + " 0"}));
    EXPECT_EQ(rg.findUCID(kUid), PLX::RG::kNoUCID);
}

TEST_F(ClientRoad, WrongCodeIsRefusedWithARenewedChallenge) {
    startReceiver({"--code", "4711"});
    connect("2/4");
    EXPECT_EQ(recorder.lines(),
              (Lines{"willConnectTo", "connected", "setCapabilities", "serverInformations", "pinCodeConfig:2/4"}));
    const uint64_t firstNonce = recorder.lastChallenge().nonce;

    rg.logIn(kUid, "Alice", reinterpret_cast<const uint8_t*>("1234"), 4);
    ASSERT_TRUE(recorder.waitForSize(7));
    const Lines refused = recorder.linesFrom(5);
    EXPECT_EQ(refused.at(0).rfind("loginFailed:-", 0), 0u) << refused.at(0);
    EXPECT_EQ(refused.at(1), "pinCodeConfig:2/4");
    EXPECT_NE(recorder.lastChallenge().nonce, firstNonce);
    EXPECT_EQ(client()->getState(), PLX::Client::eClientStateLoggedOut);

    logIn("4711");
    EXPECT_EQ(recorder.linesFrom(7), (Lines{"loggedIn", "unlocked", "vcUnavailable"}));
}

// The receiver process is frozen: the connection stays open and says nothing. The session clock is moved on past
// the logged-in limit, so a read time-out ends the session.
TEST_F(ClientRoad, ThirtySecondsOfSilenceEndTheSession) {
    startReceiver();
    connect("1/0");
    logIn();
    const pid_t pid = receiverPid();
    ASSERT_GT(pid, 0);
    const size_t mark = recorder.size();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    // A keep-alive answer the receiver sent before it stopped may still be on its way, and once read it starts the
    // silence again; the stopped receiver sends nothing after it, so the clock is moved on again until the end.
    bool ended = false;
    for (int step = 1; step <= 3 && !ended; ++step) {
        PLX::advanceUptimeMs(PLX::Client::kLoggedInSilenceMs + 1000);
        ended = recorder.waitFor("disconnected", 2, step < 3 ? std::chrono::seconds(5) : std::chrono::seconds(20));
    }
    kill(pid, SIGCONT);
    ASSERT_TRUE(ended) << testing::PrintToString(recorder.lines());
    EXPECT_EQ(recorder.linesFrom(mark), (Lines{"error:-992", "willDisconnect", "disconnected", "disconnected"}));
    EXPECT_EQ(rg.findUCID(kUid), PLX::RG::kNoUCID);
    EXPECT_TRUE(receiver.waitEvent("client-removed "));
}

} // namespace
