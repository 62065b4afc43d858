// The receiver's command channel service behind the TCP server, with our sending TCPClient as the peer over mutual
// TLS on key material the openssl command line made: admission and refusal of client certificates, the watchdog on
// a TLS accept that never completes, the dispatch of received messages to the listener, and the service's own
// requests with their answers and time-outs.
#include "source/server/CommandChannelService.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/server/TCPServer.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/TCPClient.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/CommandClient.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using servertest::ChannelCollector;
using servertest::CommandRecorder;
using testsupport::CommandClient;
using testsupport::CommandClientOptions;
using testsupport::TestKeys;

const TestKeys& keys() {
    return TestKeys::shared();
}

std::string pem(const std::string& name) {
    return testsupport::readFile(keys().path(name));
}

std::string password(const std::string& name) {
    std::string text = pem(name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Client certificates the receiver must refuse, made once with the openssl command line: one signed by itself, one
// from a CA the receiver does not trust.
void makeRefusedCertificates() {
    static const bool made = [] {
        const std::string script = "set -e; cd " + testsupport::quote(keys().folder()) + R"(
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -noenc -keyout self-client.key -out self-client.pem \
    -subj "/CN=Nimbra Development Client" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -noenc -keyout other-ca.key -out other-ca.pem \
    -subj "/CN=Other CA" -addext basicConstraints=critical,CA:TRUE 2>/dev/null
openssl req -new -newkey rsa:2048 -noenc -keyout other-client.key -subj "/CN=Other Client" \
    -out other-client.csr 2>/dev/null
openssl x509 -req -in other-client.csr -CA other-ca.pem -CAkey other-ca.key -sha256 -days 30 \
    -out other-client.pem 2>/dev/null
)";
        return testsupport::run(script).exitCode == 0;
    }();
    ASSERT_TRUE(made);
}

class CommandChannelServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string receiverPassword = password("receiver.key.pass");
        ASSERT_EQ(mServer.createSSLContext(pem("ca.pem").c_str(), pem("receiver.pem").c_str(),
                                           pem("receiver.key").c_str(), receiverPassword.c_str(),
                                           pem("dh.pem").c_str()),
                  0);
        ASSERT_EQ(mServer.open("127.0.0.1", &mChannels), 0);
    }

    // Connects the client and starts the service the server hands over.
    void connect(const CommandClientOptions& options = {}) {
        ASSERT_EQ(mClient.connect(mServer.getPort(), options), 0);
        mService = mChannels.takeAs<PLX::CommandChannelService>();
        ASSERT_TRUE(mService);
        ASSERT_EQ(mService->start(&mRecorder), 0);
    }

    // Sends a text and then a sentinel the service always reports, so that a dropped text shows as the sentinel
    // coming first.
    std::string reportOf(const std::string& json) {
        EXPECT_EQ(mClient.send(json), 0);
        EXPECT_EQ(mClient.send(R"({"METHOD":"Req2StopAll"})"), 0);
        const std::optional<std::string> first = mRecorder.calls.next();
        if (first && *first != "Req2StopAll") {
            EXPECT_EQ(mRecorder.calls.next(), "Req2StopAll");
        }
        return first.value_or("(nothing)");
    }

    void TearDown() override {
        mService.reset();
        mChannels.release();
        mServer.close();
    }

    ChannelCollector mChannels;
    PLX::TCPServer mServer{0};
    CommandRecorder mRecorder;
    CommandClient mClient{keys()};
    std::unique_ptr<PLX::CommandChannelService> mService;
};

TEST_F(CommandChannelServiceTest, ASenderConnectsWithMutualTlsAndBothWaysCarryMessages) {
    CommandClientOptions options;
    options.appType = 3;
    options.id1 = 17;
    options.id2 = 23;
    connect(options);
    EXPECT_EQ(mService->getType(), PLX::eChannelTypeCommand);
    EXPECT_EQ(mService->getAppType(), 3);
    EXPECT_EQ(mService->getClientId(), 17u);
    EXPECT_EQ(mService->getStreamId(), 23u);

    PLX::SetCapabilitiesParams capabilities{};
    capabilities.features = 0x1234;
    capabilities.flags = 5;
    capabilities.osType = 3;
    capabilities.version = 2;
    capabilities.nonce = 77;
    capabilities.timestamp = 1700000000000;
    char text[PLX::kRpcMessageCapacity];
    ASSERT_GT(PLX::buildSetCapabilitiesNotification(&capabilities, text, sizeof(text)), 0);
    ASSERT_EQ(mClient.send(text), 0);
    EXPECT_EQ(mRecorder.calls.next(), "SetCapabilities 4660 5 3 2 77 1700000000000");

    const std::string answer = R"({"METHOD":"Lock"})";
    ASSERT_EQ(mService->send(answer.c_str()), 0);
    EXPECT_EQ(mClient.receive(), answer);
}

TEST_F(CommandChannelServiceTest, SendsFailOnceTheSenderHasGone) {
    connect();
    mClient.client().close();
    EXPECT_EQ(mRecorder.calls.nextWith("Error"), servertest::line("Error", PLX::eErrorCodeEof));
    int result = 0;
    for (int i = 0; i < 50 && result == 0; ++i) {
        result = mService->send(R"({"METHOD":"Lock"})");
    }
    EXPECT_LT(result, 0);
}

TEST_F(CommandChannelServiceTest, ClientCertificatesTheTrustListDidNotSignAreRefused) {
    makeRefusedCertificates();
    for (const char* name : {"self-client", "other-client"}) {
        SCOPED_TRACE(name);
        CommandClient client(keys());
        CommandClientOptions options;
        options.certificate = std::string(name) + ".pem";
        options.key = std::string(name) + ".key";
        options.passwordFile.clear();
        // Under TLS 1.3 the client finishes its handshake before the receiver has looked at its certificate, so the
        // refusal may come as the end of the connection instead.
        if (client.connect(mServer.getPort(), options) == 0) {
            EXPECT_NE(client.waitEnded(), 0);
        }
        EXPECT_EQ(mChannels.take(300ms), nullptr);
    }
}

TEST_F(CommandChannelServiceTest, TheWatchdogEndsATlsAcceptThatNeverCompletes) {
    // The handshake only: a client without a TLS context never starts TLS.
    PLX::TCPClient client;
    const char extension[2] = {2, '\0'};
    ASSERT_EQ(client.connect("127.0.0.1", mServer.getPort(), PLX::kChannelTypeCodeCommand, 1, 1, false, extension, 1),
              0);
    PLX::advanceUptimeMs(PLX::CommandChannelService::kWatchdogMs);
    uint8_t byte;
    EXPECT_EQ(client.recv(&byte, 1, 10000), PLX::eErrorCodeEof);
    EXPECT_EQ(mChannels.take(100ms), nullptr);
}

TEST_F(CommandChannelServiceTest, ReceivedMessagesReachTheListenerAsTheTableSays) {
    connect();
    struct Case {
        const char* json;
        const char* report; // "(nothing)" when the service drops it
    };
    const Case cases[] = {
        {R"({"METHOD":"StartStream","ID":4,"PARAMS":{"STREAM_ID":7,"POSITION":3}})", "StartStream 4 7 3"},
        {R"({"METHOD":"StartStream","ID":5,"PARAMS":{"STREAM_ID":7,"POSITION":13}})", "(nothing)"},
        {R"({"METHOD":"ResumeStream","ID":6,"PARAMS":{"STREAM_ID":7,"POSITION":2}})", "ResumeStream 6 7 2"},
        {R"({"METHOD":"UnmuteStream","ID":8,"PARAMS":{"STREAM_ID":7}})", "UnmuteStream 8 7"},
        {R"({"METHOD":"StopStream","PARAMS":{"STREAM_ID":7}})", "StopStream 7"},
        {R"({"METHOD":"PauseStream","PARAMS":{"STREAM_ID":7}})", "PauseStream 7"},
        {R"({"METHOD":"MuteStream","PARAMS":{"STREAM_ID":7}})", "MuteStream 7"},
        {R"({"METHOD":"CloseStream","PARAMS":{"STREAM_ID":7,"REASON":2}})", "CloseStream 7 2"},
        {R"({"METHOD":"FullScreen","PARAMS":{"STREAM_ID":7}})", "SetStreamLayoutPosition 7 2"},
        {R"({"METHOD":"AutoLayout","PARAMS":{"STREAM_ID":7}})", "SetStreamLayoutPosition 7 1"},
        {R"({"METHOD":"SetStreamLayoutPostition","PARAMS":{"STREAM_ID":7,"POSITION":5}})",
         "SetStreamLayoutPosition 7 5"},
        {R"({"METHOD":"KeepAlive","PARAMS":{"SYNC":11,"ACK":10}})", "KeepAlive 11 10"},
        {R"({"METHOD":"ByeBye","PARAMS":{"REASON":3}})", "ByeBye 0"},
        {R"({"METHOD":"ByeBye","PARAMS":3})", "ByeBye 3"},
        {R"({"METHOD":"ForwardMessage","PARAMS":{"FORWARD_MESSAGE":{"a":[1,"b"]}}})",
         R"(ForwardMessage {"a":[1,"b"]})"},
        {R"({"METHOD":"RefreshModeratorInformations"})", "RefreshModeratorInformations"},
        {R"({"METHOD":"ReqSetRemoteView","PARAMS":0})", "ReqSetRemoteView 0"},
        {R"({"METHOD":"ReqSetRemoteView"})", "ReqSetRemoteView 1"},
        {R"({"METHOD":"ReqSwapStreamLayoutPosition","PARAMS":{"FROM_CLIENT_ID":1,"FROM_STREAM_ID":2,)"
         R"("TO_CLIENT_ID":3,"TO_STREAM_ID":4}})",
         "ReqSwapStreamLayoutPosition 1 2 3 4"},
        {R"({"METHOD":"Req2KickOut","PARAMS":{"CLIENT_ID":9,"REASON":1}})", "Req2KickOut 9 1"},
        {R"({"METHOD":"Req2StartStream","PARAMS":{"STREAM_ID":7,"POSITION":0}})", "Req2StartStream 7 1"},
        {R"({"METHOD":"Req2StartStream","PARAMS":{"STREAM_ID":7,"POSITION":12}})", "Req2StartStream 7 12"},
        {R"({"METHOD":"Req2StopStream","PARAMS":{"STREAM_ID":7}})", "Req2StopStream 7"},
        {R"({"METHOD":"Req2PauseStream","PARAMS":{"STREAM_ID":7}})", "Req2PauseStream 7"},
        {R"({"METHOD":"Req2ResumeStream","PARAMS":{"STREAM_ID":7}})", "Req2ResumeStream 7"},
        {R"({"METHOD":"Req2MuteStream","PARAMS":{"CLIENT_ID":2,"STREAM_ID":7}})", "Req2MuteStream 2 7"},
        {R"({"METHOD":"Req2UnmuteStream","PARAMS":{"CLIENT_ID":2,"STREAM_ID":7}})", "Req2UnmuteStream 2 7"},
        {R"({"METHOD":"Req2SetStreamLayoutPosition","PARAMS":{"CLIENT_ID":2,"STREAM_ID":7,"POSITION":0}})",
         "Req2SetStreamLayoutPosition 2 7 1"},
        {R"({"METHOD":"Req2KickOutAll"})", "Req2KickOutAll 1"},
        {R"({"METHOD":"Req2MuteAll"})", "Req2MuteAll"},
        {R"({"METHOD":"Req2UnmuteAll"})", "Req2UnmuteAll"},
        {R"({"METHOD":"Req2StopStream","PARAMS":{}})", "(nothing)"},
        {R"({"METHOD":"ReqKeyFrame","PARAMS":{"STREAM_ID":7}})", "(nothing)"},
        {R"({"METHOD":"Lock"})", "(nothing)"},
        {R"({"METHOD":"VCAvailable","PARAMS":{"UVC":true,"UAC":false,"SPEAKER":true}})", "(nothing)"},
        {R"({"METHOD":"NotifyClientLogIn","ID":12,"PARAMS":{}})", "(nothing)"},
        {R"({"METHOD":"NoSuchMethod","ID":13})", "(nothing)"},
    };
    for (const Case& c : cases) {
        const std::string report = reportOf(c.json);
        EXPECT_EQ(report, c.report == std::string("(nothing)") ? "Req2StopAll" : c.report) << c.json;
    }
    // Nothing was answered, not even the requests for methods the receiver does not serve.
    EXPECT_EQ(mClient.receive(300ms), std::nullopt);
}

TEST_F(CommandChannelServiceTest, ClientInformationsCarryTheConnectionsPeerAddress) {
    connect();
    PLX::UpdateClientInformationsParams params{};
    std::snprintf(params.appName, sizeof(params.appName), "Nimbra");
    std::snprintf(params.appVersion, sizeof(params.appVersion), "1.0.7");
    std::snprintf(params.model, sizeof(params.model), "PC");
    std::snprintf(params.vendor, sizeof(params.vendor), "Debian");
    params.osType = 5;
    params.version = 2;
    params.appType = 2;
    char text[PLX::kRpcMessageCapacity];
    ASSERT_GT(PLX::buildUpdateClientInformationsNotification(&params, text, sizeof(text)), 0);
    ASSERT_EQ(mClient.send(text), 0);
    char address[64];
    uint16_t port = 0;
    ASSERT_EQ(mService->getPeerAddress(address, sizeof(address), &port), 0);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_NE(port, mServer.getPort());
    EXPECT_EQ(mRecorder.calls.next(), servertest::line("UpdateClientInformations", "Nimbra", "1.0.7", "PC", "Debian", 5,
                                                       2, 2, "127.0.0.1", port));
}

TEST_F(CommandChannelServiceTest, AnUnreadableSessionMessageEndsReading) {
    connect();
    ASSERT_EQ(mClient.send(R"({"METHOD":"SetCapabilities","PARAMS":{"FEATURES":1}})"), 0);
    EXPECT_EQ(mRecorder.calls.next(), servertest::line("Error", PLX::eErrorCodeInvalid));
    ASSERT_EQ(mClient.send(R"({"METHOD":"Req2StopAll"})"), 0);
    EXPECT_EQ(mRecorder.calls.next(300ms), std::nullopt);
}

TEST_F(CommandChannelServiceTest, APacketWithABadChecksumEndsReading) {
    connect();
    // "{}" with its checksum's last byte changed.
    ASSERT_EQ(mClient.sendRaw({0x00, 0x02, 0x84, 0x81, 0x7B, 0x7D}), 6);
    EXPECT_EQ(mRecorder.calls.next(), servertest::line("Error", PLX::eErrorCodeInvalid));
}

TEST_F(CommandChannelServiceTest, TheServicesRequestsAreMatchedWithTheirAnswersOrTimedOut) {
    connect();
    const int answered = mService->addRequest("ReqStartStream");
    const int refused = mService->addRequest("ReqStopStream");
    const int ignored = mService->addRequest("Nop");
    const int late = mService->addRequest("ReqPauseStream");
    ASSERT_GT(answered, 0);
    EXPECT_EQ(refused, answered + 1);
    EXPECT_EQ(mService->addRequest("NoSuchMethod"), PLX::eErrorCodeInvalid);

    ASSERT_EQ(mClient.send(R"({"ID":)" + std::to_string(answered) + R"(,"RESULT":0})"), 0);
    EXPECT_EQ(mRecorder.calls.next(), servertest::line("Response", answered, "ReqStartStream"));
    ASSERT_EQ(mClient.send(R"({"ID":)" + std::to_string(refused) + R"(,"ERROR":-987})"), 0);
    EXPECT_EQ(mRecorder.calls.next(), servertest::line("ErrorResponse", refused, "ReqStopStream", -987, "-"));
    // An answer to Nop, and one to an id nobody asked for, are only logged.
    ASSERT_EQ(mClient.send(R"({"ID":)" + std::to_string(ignored) + R"(,"RESULT":0})"), 0);
    ASSERT_EQ(mClient.send(R"({"ID":9999,"RESULT":0})"), 0);

    PLX::advanceUptimeMs(PLX::CommandChannelService::kRequestTimeoutMs + 1);
    EXPECT_EQ(mRecorder.calls.nextWith("RequestTimeout", 5s),
              servertest::line("RequestTimeout", late, "ReqPauseStream"));
    EXPECT_EQ(mService->removeRequest(late), nullptr);
    EXPECT_EQ(mRecorder.calls.nextWith("RequestTimeout", 1500ms), std::nullopt);
}

} // namespace
