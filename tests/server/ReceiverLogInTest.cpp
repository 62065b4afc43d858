// test-labels: e2e
// A sender's log-in against the test receiver (our receiver half in a process of its own), over the sending
// transport: without a code, with the code "1234", a wrong code answered with -998 and a fresh challenge, and a
// proof computed apart from the codec with the openssl command line. After a log-in the receiver, as one in its
// normal mode, unlocks the sender and tells it when remote view is on; started locked, it does neither.
#include "source/Utils/ErrorCode.h"
#include "tests/server/SenderScript.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

namespace {

using servertest::SenderScript;
using testsupport::TestKeys;
using testsupport::TestReceiverProcess;

TEST(ReceiverLogIn, WithoutACodeTheGreetingAsksForNoneAndTheLogInIsAnswered) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start()) << receiver.output();
    SenderScript sender(TestKeys::shared());
    ASSERT_EQ(sender.connect(receiver.port()), 0);
    ASSERT_TRUE(sender.greet());
    EXPECT_EQ(sender.greeting().challenge.pinCodeType, 1);
    EXPECT_EQ(sender.greeting().challenge.pinCodeLen, 0);
    EXPECT_EQ(sender.greeting().capabilities.version, 0x02060100u);
    EXPECT_STREQ(sender.greeting().informations.hostname, "TestReceiver");

    const auto answer = sender.logIn("Ann", "", true);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result, 0);
    EXPECT_GT(answer->clientId, 0u);
    const auto event = receiver.waitEvent("login ");
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, "login " + std::to_string(answer->clientId) + " Ann");
    EXPECT_EQ(receiver.stop(), 0);
}

TEST(ReceiverLogIn, TheCodeIsCheckedAndAWrongOneGetsAFreshChallenge) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--code", "1234"})) << receiver.output();
    SenderScript sender(TestKeys::shared());
    ASSERT_EQ(sender.connect(receiver.port()), 0);
    ASSERT_TRUE(sender.greet());
    EXPECT_EQ(sender.greeting().challenge.pinCodeType, 2);
    EXPECT_EQ(sender.greeting().challenge.pinCodeLen, 4);

    const PLX::SetPinCodeConfigParams first = sender.greeting().challenge;
    const auto refused = sender.logIn("Bob", "4321");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, PLX::eErrorCodeInvalid);
    EXPECT_EQ(refused->challenge.pinCodeType, 2);
    EXPECT_EQ(refused->challenge.pinCodeLen, 4);
    EXPECT_NE(refused->challenge.nonce, first.nonce);

    // The proof over the old challenge no longer counts; one over the fresh challenge does, whether the codec or
    // the openssl command line computed it.
    const auto accepted = sender.logIn("Bob", "1234", true);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->result, 0);
    EXPECT_TRUE(receiver.waitEvent("login " + std::to_string(accepted->clientId) + " Bob"));

    SenderScript second(TestKeys::shared());
    ASSERT_EQ(second.connect(receiver.port()), 0);
    ASSERT_TRUE(second.greet());
    const auto codec = second.logIn("Cid", "1234");
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->result, 0);
    EXPECT_NE(codec->clientId, accepted->clientId);
    EXPECT_EQ(receiver.stop(), 0);
}

TEST(ReceiverLogIn, TheCodeCanChangeWhileRunning) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start()) << receiver.output();
    receiver.command("code 987654");
    // The command is carried out asynchronously; a sender that greets afterwards sees the new challenge.
    bool asked = false;
    for (int attempt = 0; attempt < 50 && !asked; ++attempt) {
        SenderScript probe(TestKeys::shared());
        ASSERT_EQ(probe.connect(receiver.port()), 0);
        ASSERT_TRUE(probe.greet());
        asked = probe.greeting().challenge.pinCodeLen == 6;
        if (asked) {
            const auto answer = probe.logIn("Dee", "987654");
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->result, 0);
        }
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(receiver.stop(), 0);
}

// What the receiver tells a sender after its log-in, up to a marker the test asks for afterwards: the remote-view
// state set again to off, which the receiver sends to every sender in the order of its own work, so whatever it sent
// after the log-in comes before it.
TEST(ReceiverLogIn, AfterTheLogInItUnlocksTheSenderAndTellsOfRemoteView) {
    struct Case {
        std::vector<std::string> options;
        bool unlocked;
        bool remoteView;
    };
    const Case cases[] = {
        {{}, true, false},
        {{"--remote-view"}, true, true},
        {{"--locked"}, false, false},
        {{"--locked", "--remote-view"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        TestReceiverProcess receiver;
        ASSERT_TRUE(receiver.start(c.options)) << receiver.output();
        SenderScript sender(TestKeys::shared());
        ASSERT_EQ(sender.connect(receiver.port()), 0);
        ASSERT_TRUE(sender.greet());
        const auto answer = sender.logIn("Eve", "");
        ASSERT_TRUE(answer && answer->result == 0);
        ASSERT_TRUE(receiver.waitEvent("login "));
        ASSERT_TRUE(receiver.command("remote-view off"));

        std::vector<std::string> remoteView;
        for (;;) {
            const auto text = sender.next("SetRemoteViewEnable");
            ASSERT_TRUE(text) << "no marker";
            if (text->find("false") != std::string::npos) {
                break;
            }
            remoteView.push_back(*text);
        }
        EXPECT_EQ(remoteView.size(), c.remoteView ? 1u : 0u) << testing::PrintToString(remoteView);
        for (const std::string& text : remoteView) {
            EXPECT_NE(text.find("true"), std::string::npos) << text;
        }
        // Only what came before the marker: nothing more is waited for.
        EXPECT_EQ(sender.next("Unlock", std::chrono::milliseconds(0)).has_value(), c.unlocked);
        EXPECT_FALSE(sender.next("Lock", std::chrono::milliseconds(0)));
        EXPECT_EQ(receiver.stop(), 0);
    }
}

} // namespace
