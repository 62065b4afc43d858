// The command channel against a scripted receiver over the real handshake and TLS: what each received message
// turns into, how answers find their requests, the request time-out, and opening and closing.
#include "source/transport/CommandChannel.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcCodec.h"
#include "tests/support/CommandPeer.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::CommandPeer;
using testsupport::TestKeys;

std::string number(uint64_t value) {
    return std::to_string(value);
}

// Every listener call as one line of text, in order.
class Events : public PLX::CommandChannel::Listener {
public:
    using C = PLX::CommandChannel;

    void onCommandChannelRequestTimeout(C*, int id, const char* method) override {
        add("RequestTimeout " + number(id) + " " + method);
    }
    void onCommandChannelErrorResponse(C*, int id, const char* method, int code, const char* message) override {
        add("ErrorResponse " + number(id) + " " + method + " " + std::to_string(code) + " " +
            (message != nullptr ? message : "-"));
    }
    void onCommandChannelResponse(C*, int id, const char* method, PLX::JsonMessage* message) override {
        const auto& result = message->getResult();
        add("Response " + number(id) + " " + method + " " + (result.IsInt() ? std::to_string(result.GetInt()) : "?"));
    }
    void onCommandChannelReadTimeout(C*) override { add("ReadTimeout"); }
    void onCommandChannelError(C*, int error) override { add("Error " + std::to_string(error)); }
    void onCommandChannelHandshakeFailed(C*, int error) override { add("HandshakeFailed " + std::to_string(error)); }
    void onCommandChannelHandshakeDone(C*) override { add("HandshakeDone"); }
    void onCommandChannelConnectionFailed(C*, int error) override { add("ConnectionFailed " + std::to_string(error)); }
    void onCommandChannelConnected(C*) override { add("Connected"); }
    void onCommandChannelDisconnected(C*) override { add("Disconnected"); }
    void onCommandChannelSetCapabilities(C*, const PLX::ServerSetCapabilitiesParams* p, const char* opt) override {
        add("SetCapabilities " + number(p->features) + " " + number(p->width) + "x" + number(p->height) + " " + opt);
    }
    void onCommandChannelUpdateServerInformations(C*, const PLX::UpdateServerInformationsParams* p) override {
        add(std::string("UpdateServerInformations ") + p->hostname + " " + p->mac);
    }
    void onCommandChannelSetPinCodeConfig(C*, const PLX::SetPinCodeConfigParams* p) override {
        add("SetPinCodeConfig " + std::to_string(p->pinCodeType) + " " + std::to_string(p->pinCodeLen));
    }
    void onCommandChannelLogInResult(C*, const PLX::LogInResultParams* p) override {
        add("LogInResult " + std::to_string(p->result) + " " + number(p->clientId));
    }
    void onCommandChannelOpenStreamResult(C*, int id, const PLX::OpenStreamResultParams* p) override {
        add("OpenStreamResult " + number(id) + " " + std::to_string(p->result) + " " + number(p->streamId));
    }
    void onCommandChannelStartStreamResult(C*, int id, const PLX::StartStreamResultParams* p) override {
        add("StartStreamResult " + number(id) + " " + std::to_string(p->errorCode) + " " + number(p->streamId));
    }
    void onCommandChannelResumeStreamResult(C*, int id, const PLX::ResumeStreamResultParams* p) override {
        add("ResumeStreamResult " + number(id) + " " + std::to_string(p->errorCode) + " " + number(p->streamId));
    }
    void onCommandChannelUnmuteStreamResult(C*, int id, int streamId, int errorCode) override {
        add("UnmuteStreamResult " + number(id) + " " + std::to_string(errorCode) + " " + std::to_string(streamId));
    }
    void onCommandChannelStreamLayoutChanged(C*, const PLX::StreamLayoutChangedParams* p) override {
        add("StreamLayoutChanged " + number(p->streamId) + " " + std::to_string(p->position));
    }
    void onCommandChannelKeepAlive(C*, const PLX::ServerKeepAliveParams* p) override {
        add("KeepAlive " + number(p->sync) + " " + number(p->ack));
    }
    void onCommandChannelStreamReady(C*, int streamId) override { add("StreamReady " + std::to_string(streamId)); }
    void onCommandChannelStreamError(C*, int streamId, int error) override {
        add("StreamError " + std::to_string(streamId) + " " + std::to_string(error));
    }
    void onCommandChannelLock(C*) override { add("Lock"); }
    void onCommandChannelUnlock(C*) override { add("Unlock"); }
    void onCommandChannelSetRemoteViewEnable(C*, bool enabled) override {
        add(std::string("SetRemoteViewEnable ") + (enabled ? "true" : "false"));
    }
    void onCommandChannelKickOut(C*, int reason) override { add("KickOut " + std::to_string(reason)); }
    void onCommandChannelReqMuteStream(C*, int id) override { add("ReqMuteStream " + std::to_string(id)); }
    void onCommandChannelReqUnmuteStream(C*, int id) override { add("ReqUnmuteStream " + std::to_string(id)); }
    void onCommandChannelReqStartStream(C*, int id, int position) override {
        add("ReqStartStream " + std::to_string(id) + " " + std::to_string(position));
    }
    void onCommandChannelReqStopStream(C*, int id) override { add("ReqStopStream " + std::to_string(id)); }
    void onCommandChannelReqPauseStream(C*, int id) override { add("ReqPauseStream " + std::to_string(id)); }
    void onCommandChannelReqResumeStream(C*, int id) override { add("ReqResumeStream " + std::to_string(id)); }
    void onCommandChannelReqKeyFrame(C*, int id) override { add("ReqKeyFrame " + std::to_string(id)); }
    void onCommandChannelReqSetStreamLayoutPosition(C*, int id, int position) override {
        add("ReqSetStreamLayoutPosition " + std::to_string(id) + " " + std::to_string(position));
    }
    void onCommandChannelNotifyRemoteViewCount(C*, int count) override {
        add("NotifyRemoteViewCount " + std::to_string(count));
    }
    void onCommandChannelNotifyModeratorInformations(C*, const PLX::ModeratorInformations* i) override {
        add("NotifyModeratorInformations " + std::to_string(i->streams.size()) + " " +
            std::to_string(i->remoteViewCount));
    }
    void onCommandChannelNotifyClientLogIn(C*, const PLX::ModeratorStream* s) override { stream("ClientLogIn", s); }
    void onCommandChannelNotifyClientLogOut(C*, const PLX::ModeratorStream* s) override { stream("ClientLogOut", s); }
    void onCommandChannelNotifyStreamOpened(C*, const PLX::ModeratorStream* s) override { stream("StreamOpened", s); }
    void onCommandChannelNotifyStreamClosed(C*, const PLX::ModeratorStream* s) override { stream("StreamClosed", s); }
    void onCommandChannelNotifyStreamStarted(C*, const PLX::ModeratorStream* s) override { stream("StreamStarted", s); }
    void onCommandChannelNotifyStreamStopped(C*, const PLX::ModeratorStream* s) override { stream("StreamStopped", s); }
    void onCommandChannelNotifyStreamPaused(C*, const PLX::ModeratorStream* s) override { stream("StreamPaused", s); }
    void onCommandChannelNotifyStreamResumed(C*, const PLX::ModeratorStream* s) override { stream("StreamResumed", s); }
    void onCommandChannelNotifyStreamMuted(C*, const PLX::ModeratorStream* s) override { stream("StreamMuted", s); }
    void onCommandChannelNotifyStreamUnmuted(C*, const PLX::ModeratorStream* s) override { stream("StreamUnmuted", s); }
    void onCommandChannelNotifyStreamLayoutChanged(C*, const PLX::ModeratorStream* s) override {
        stream("StreamLayoutChanged", s);
    }
    void onCommandChannelForwardServerMessage(C*, const char* message) override {
        add(std::string("ForwardServerMessage ") + message);
    }
    void onCommandChannelVCAvailable(C*, const PLX::VCAvailableParams* p) override {
        add("VCAvailable " + std::to_string(p->uvc) + std::to_string(p->uac) + std::to_string(p->speaker));
    }
    void onCommandChannelVCUnavailable(C*) override { add("VCUnavailable"); }
    void onCommandChannelNotifyChannelReset(C*, const PLX::NotifyChannelResetParams* p) override {
        add("NotifyChannelReset " + number(p->streamId) + " " + std::to_string(p->reason) + " " +
            std::to_string(p->channelType));
    }

    // Waits until the given line has been recorded (count times), then returns everything recorded and clears it.
    std::vector<std::string> until(const std::string& last, long count = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 20s, [&] { return std::count(lines.begin(), lines.end(), last) >= count; });
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
        changed.notify_all();
    }
    void stream(const char* name, const PLX::ModeratorStream* s) {
        add(std::string("Notify") + name + " " + number(s->clientId) + "/" + number(s->streamId) + " " + s->name);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

// A text built by one of the codec's builders.
template <typename Build> std::string built(Build build) {
    char buffer[PLX::kRpcMessageCapacity];
    EXPECT_GT(build(buffer, PLX::kRpcMessageCapacity), 0);
    return buffer;
}

class CommandChannelTest : public testing::Test {
protected:
    CommandChannelTest()
        : keys(TestKeys::shared()), ca(testsupport::readFile(keys.path("ca.pem"))),
          certificate(testsupport::readFile(keys.path("client.pem"))),
          key(testsupport::readFile(keys.path("client.key"))),
          channel(ca.c_str(), certificate.c_str(), key.c_str(), keys.material().clientKeyPassword().c_str(), nullptr,
                  true) {
        PLX::initSetCapabilitiesParams(&capabilities);
        PLX::initUpdateClientInformationsParams(&information);
        information.appType = 2;
    }
    void TearDown() override { PLX::resetUptimeOffset(); }

    int open(CommandPeer& peer) {
        return channel.open(&events, "127.0.0.1", peer.port(), 0, 0, &capabilities, &information);
    }

    // Opens against a fresh peer and clears the open's own reports.
    void openOn(CommandPeer& peer) {
        ASSERT_EQ(open(peer), PLX::eErrorCodeSuccess);
        ASSERT_EQ(events.until("Connected"), (std::vector<std::string>{"HandshakeDone", "Connected"}));
    }

    // Adds and sends a request; the peer takes it.
    int request(CommandPeer& peer, const char* method) {
        const int id = channel.addRequest(method);
        EXPECT_GT(id, 0);
        EXPECT_EQ(channel.send(requestText(method, id).c_str()), PLX::eErrorCodeSuccess);
        EXPECT_TRUE(peer.receive().has_value());
        return id;
    }
    static std::string requestText(const char* method, int id) {
        return std::string(R"({"METHOD":")") + method + R"(","ID":)" + std::to_string(id) + "}";
    }

    const TestKeys& keys;
    const std::string ca;
    const std::string certificate;
    const std::string key;
    PLX::SetCapabilitiesParams capabilities;
    PLX::UpdateClientInformationsParams information;
    Events events;
    PLX::CommandChannel channel;
};

TEST_F(CommandChannelTest, OpensOverHandshakeAndTlsAndClosesOnce) {
    testsupport::ChannelPeerScript script;
    script.extensionCode = 3;
    script.extensionData = std::vector<uint8_t>{'o', 'k'};
    CommandPeer peer(keys, script);
    openOn(peer);
    EXPECT_TRUE(peer.tlsEstablished());
    EXPECT_EQ(channel.getType(), PLX::eChannelTypeCommand);
    EXPECT_EQ(channel.getHandshakeExtensionCode(), 3);
    ASSERT_EQ(channel.getHandshakeDataLength(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(channel.getHandshakeData()), 2), "ok");
    EXPECT_EQ(channel.open(&events, "127.0.0.1", peer.port(), 0, 0, &capabilities, &information), PLX::eErrorCodeBusy);

    EXPECT_EQ(channel.send(R"({"METHOD":"Nop"})"), PLX::eErrorCodeSuccess);
    EXPECT_EQ(peer.receive(), std::optional<std::string>(R"({"METHOD":"Nop"})"));

    channel.close();
    channel.close();
    EXPECT_EQ(events.take(), std::vector<std::string>{"Disconnected"});
    EXPECT_EQ(channel.getHandshakeExtensionTimestamp(), UINT64_MAX);
    EXPECT_EQ(channel.send("{}"), PLX::eErrorCodeNotInitialized);
    // The receiver heard the application type as one raw byte.
    const testsupport::ChannelPeerRecord record = peer.handshake();
    EXPECT_EQ(record.request.flags, 0xC000);
    EXPECT_EQ(record.extensionData, std::vector<uint8_t>{2});
}

TEST_F(CommandChannelTest, ReceivedMessagesBecomeListenerCalls) {
    CommandPeer peer(keys);
    openOn(peer);
    PLX::ServerSetCapabilitiesParams server;
    PLX::initServerSetCapabilitiesParams(&server);
    server.features = PLX::kServerFeatureMediaChannel;
    server.width = 1920;
    server.height = 1080;
    PLX::UpdateServerInformationsParams informations;
    PLX::initUpdateServerInformationsParams(&informations);
    std::snprintf(informations.hostname, sizeof(informations.hostname), "Room 1");
    std::snprintf(informations.mac, sizeof(informations.mac), "00:11:22:33:44:55");
    std::snprintf(informations.model, sizeof(informations.model), "P1");
    std::snprintf(informations.vendor, sizeof(informations.vendor), "V");
    PLX::SetPinCodeConfigParams pin;
    PLX::initSetPinCodeConfigParams(&pin);
    pin.pinCodeType = 2;
    pin.pinCodeLen = 4;
    PLX::ServerKeepAliveParams keepAlive{5, 6};
    PLX::StreamErrorParams streamError{7, -3};
    PLX::StreamLayoutChangedParams layout;
    PLX::initStreamLayoutChangedParams(&layout);
    layout.streamId = 8;
    layout.position = 3;
    PLX::VCAvailableParams vc{1, 0, 1};
    PLX::NotifyChannelResetParams reset{9, 1, 4};

    struct Case {
        std::string text;
        const char* expected; // null: nothing is called
    };
    using namespace PLX;
    const Case cases[] = {
        {built([&](char* b, int c) { return buildServerSetCapabilitiesNotification(&server, R"({"a":1})", b, c); }),
         R"(SetCapabilities 2 1920x1080 {"a":1})"},
        {built([&](char* b, int c) { return buildUpdateServerInformationsNotification(&informations, b, c); }),
         "UpdateServerInformations Room 1 00:11:22:33:44:55"},
        {built([&](char* b, int c) { return buildSetPinCodeConfigNotification(&pin, b, c); }), "SetPinCodeConfig 2 4"},
        {built([&](char* b, int c) { return buildServerKeepAliveNotification(&keepAlive, b, c); }), "KeepAlive 5 6"},
        {built([&](char* b, int c) { return buildStreamNotification(eRpcMethodStreamReady, 7, b, c); }),
         "StreamReady 7"},
        {built([&](char* b, int c) { return buildStreamErrorNotification(&streamError, b, c); }), "StreamError 7 -3"},
        {built([&](char* b, int c) { return buildStreamLayoutChangedNotification(&layout, b, c); }),
         "StreamLayoutChanged 8 3"},
        {R"({"METHOD":"Lock"})", "Lock"},
        {R"({"METHOD":"Unlock"})", "Unlock"},
        {R"({"METHOD":"SetRemoteViewEnable","PARAMS":true})", "SetRemoteViewEnable true"},
        {R"({"METHOD":"SetRemoteViewEnable","PARAMS":false})", "SetRemoteViewEnable false"},
        {R"({"METHOD":"SetRemoteViewEnable","PARAMS":1})", "SetRemoteViewEnable false"},
        {R"({"METHOD":"SetRemoteViewEnable"})", "SetRemoteViewEnable false"},
        {R"({"METHOD":"KickOut","PARAMS":2})", "KickOut 2"},
        {R"({"METHOD":"KickOut","PARAMS":"soon"})", "KickOut 1"},
        {R"({"METHOD":"ReqMuteStream","PARAMS":{"STREAM_ID":4}})", "ReqMuteStream 4"},
        {R"({"METHOD":"ReqUnmuteStream","PARAMS":{"STREAM_ID":4}})", "ReqUnmuteStream 4"},
        {R"({"METHOD":"ReqStopStream","PARAMS":{"STREAM_ID":4}})", "ReqStopStream 4"},
        {R"({"METHOD":"ReqPauseStream","PARAMS":{"STREAM_ID":4}})", "ReqPauseStream 4"},
        {R"({"METHOD":"ReqResumeStream","PARAMS":{"STREAM_ID":4}})", "ReqResumeStream 4"},
        {R"({"METHOD":"ReqKeyFrame","PARAMS":{"STREAM_ID":4}})", "ReqKeyFrame 4"},
        {R"({"METHOD":"ReqKeyFrame","PARAMS":{}})", nullptr},
        {R"({"METHOD":"ReqStartStream","PARAMS":{"STREAM_ID":4,"POSITION":12}})", "ReqStartStream 4 12"},
        {R"({"METHOD":"ReqStartStream","PARAMS":{"STREAM_ID":4,"POSITION":13}})", nullptr},
        {R"({"METHOD":"ReqSetStreamLayoutPosition","PARAMS":{"STREAM_ID":4,"POSITION":0}})",
         "ReqSetStreamLayoutPosition 4 0"},
        {R"({"METHOD":"NotifyRemoteViewCount","PARAMS":3})", "NotifyRemoteViewCount 3"},
        {R"({"METHOD":"NotifyRemoteViewCount"})", "NotifyRemoteViewCount 0"},
        {R"({"METHOD":"NotifyModeratorInformations","PARAMS":{"streams":[{"cid":1,"sid":2}],"rv":{"st":1,"ct":4}}})",
         "NotifyModeratorInformations 1 4"},
        {R"({"METHOD":"NotifyClientLogIn","PARAMS":{"stream":{"cid":1,"sid":2,"name":"A"}}})",
         "NotifyClientLogIn 1/2 A"},
        {R"({"METHOD":"NotifyStreamLayoutChanged","PARAMS":{"stream":{"cid":1,"sid":3,"name":"B"}}})",
         "NotifyStreamLayoutChanged 1/3 B"},
        {R"({"METHOD":"ForwardServerMessage","PARAMS":{"FORWARD_MESSAGE":{"x":[1,2]}}})",
         R"(ForwardServerMessage {"x":[1,2]})"},
        {R"({"METHOD":"ForwardServerMessage","PARAMS":{"FORWARD_MESSAGE":7}})", nullptr},
        {built([&](char* b, int c) { return buildVCAvailableNotification(&vc, b, c); }), "VCAvailable 101"},
        {R"({"METHOD":"VCUnavailable"})", "VCUnavailable"},
        {built([&](char* b, int c) { return buildNotifyChannelResetNotification(&reset, b, c); }),
         "NotifyChannelReset 9 1 4"},
        {R"({"METHOD":"NoSuchNotification"})", nullptr},
        {R"({"METHOD":"NoSuchRequest","ID":5})", nullptr},
        {R"({"METHOD":"OpenStream","ID":6,"PARAMS":{}})", nullptr},
        {R"({"METHOD":"UpdateClientInformations","PARAMS":{}})", nullptr},
        {R"({"METHOD":"Nop"})", nullptr},
    };
    int mark = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        peer.send(c.text);
        // A count nobody else sends marks the point where everything before it has been handled.
        const std::string marker = "NotifyRemoteViewCount " + std::to_string(++mark);
        peer.send(R"({"METHOD":"NotifyRemoteViewCount","PARAMS":)" + std::to_string(mark) + "}");
        std::vector<std::string> expected;
        if (c.expected != nullptr) {
            expected.push_back(c.expected);
        }
        expected.push_back(marker);
        EXPECT_EQ(events.until(marker), expected);
    }
    // Nothing was ever answered, not even the requests it cannot serve.
    EXPECT_EQ(peer.receive(200ms), std::nullopt);
}

TEST_F(CommandChannelTest, AnswersFindTheirRequests) {
    CommandPeer peer(keys);
    openOn(peer);
    struct Case {
        const char* method;
        std::string answer; // "%d" stands for the request's id
        std::string expected;
    };
    const Case cases[] = {
        {"LogIn",
         R"({"ID":%d,"RESULT":{"RESULT":0,"CLIENT_ID":77,"NONCE":1,"TIMESTAMP":2,"HID_NONCE":3,"MEDIA_NONCE":4}})",
         "LogInResult 0 77"},
        {"LogIn", R"({"ID":%d,"RESULT":{"CLIENT_ID":"x"}})", "LogInResult -998 0"},
        {"OpenStream", R"({"ID":%d,"RESULT":{"STREAM_ID":12,"VIDEO_NONCE":1,"AUDIO_NONCE":2}})",
         "OpenStreamResult %d 0 12"},
        {"OpenStream", R"({"ID":%d,"RESULT":{"STREAM_ID":12}})", "OpenStreamResult %d -998 12"},
        {"StartStream", R"({"ID":%d,"RESULT":{"STREAM_ID":12}})", "StartStreamResult %d 0 12"},
        {"StartStream", R"({"ID":%d,"RESULT":{"STREAM_ID":12,"ERROR_CODE":-5}})", "StartStreamResult %d -5 12"},
        {"StartStream", R"({"ID":%d,"RESULT":17})", "StartStreamResult %d -998 0"},
        {"ResumeStream", R"({"ID":%d,"RESULT":{"STREAM_ID":13}})", "ResumeStreamResult %d 0 13"},
        {"ResumeStream", R"({"ID":%d,"RESULT":{}})", "ResumeStreamResult %d -998 0"},
        {"UnmuteStream", R"({"ID":%d,"RESULT":{"STREAM_ID":14}})", "UnmuteStreamResult %d 0 14"},
        {"UnmuteStream", R"({"ID":%d,"RESULT":{"STREAM_ID":-1}})", "UnmuteStreamResult %d -998 0"},
        {"CloseStream", R"({"ID":%d,"RESULT":42})", "Response %d CloseStream 42"},
        {"LogIn", R"({"ID":%d,"ERROR":{"CODE":-7,"MESSAGE":"no"}})", "ErrorResponse %d LogIn -7 no"},
        {"OpenStream", R"({"ID":%d,"ERROR":-9})", "ErrorResponse %d OpenStream -9 -"},
        {"Nop", R"({"ID":%d,"ERROR":-9})", ""},
    };
    auto fill = [](std::string text, int id) {
        const size_t at = text.find("%d");
        return at == std::string::npos ? text : text.replace(at, 2, std::to_string(id));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const int id = request(peer, c.method);
        peer.send(fill(c.answer, id));
        // An answer to nothing pending marks the end of the handling.
        peer.send(R"({"ID":999999,"RESULT":0})");
        peer.send(R"({"METHOD":"Lock"})");
        std::vector<std::string> expected;
        if (!c.expected.empty()) {
            expected.push_back(fill(c.expected, id));
        }
        expected.push_back("Lock");
        EXPECT_EQ(events.until("Lock"), expected);
        EXPECT_EQ(channel.removeRequest(id), nullptr);
    }
}

TEST_F(CommandChannelTest, UnansweredRequestsFailAfterTenSecondsOfTheClock) {
    CommandPeer peer(keys);
    openOn(peer);
    const int logIn = request(peer, "LogIn");
    const int open = request(peer, "OpenStream");
    const int start = request(peer, "StartStream");
    const int close = request(peer, "CloseStream");
    PLX::advanceUptimeMs(PLX::CommandChannel::kRequestTimeoutMs + 1);
    const std::vector<std::string> expected = {
        "LogInResult -992 0",
        "OpenStreamResult " + std::to_string(open) + " -992 0",
        "StartStreamResult " + std::to_string(start) + " -992 0",
        "RequestTimeout " + std::to_string(close) + " CloseStream",
    };
    // The same jump of the clock is ten seconds of silence for the read loop too.
    auto withoutReadTimeouts = [](std::vector<std::string> lines) {
        lines.erase(std::remove(lines.begin(), lines.end(), "ReadTimeout"), lines.end());
        return lines;
    };
    EXPECT_EQ(withoutReadTimeouts(events.until(expected.back())), expected);
    // A late answer then belongs to nothing.
    peer.send(R"({"ID":)" + std::to_string(logIn) + R"(,"RESULT":{"RESULT":0}})");
    peer.send(R"({"METHOD":"Lock"})");
    EXPECT_EQ(withoutReadTimeouts(events.until("Lock")), std::vector<std::string>{"Lock"});
}

TEST_F(CommandChannelTest, BrokenInputEndsReading) {
    struct Case {
        const char* name;
        std::vector<uint8_t> raw; // sent as they are when text is empty
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<uint8_t> badChecksum = {0x00, 0x02, 0x84, 0x81, 0x7B, 0x7D};
    const Case cases[] = {
        {"checksum error", badChecksum, "", {"Error -998", "Error -998"}},
        {"not JSON", {}, "{\"METHOD\":", {"Error -998"}},
        {"session notification with bad parameters",
         {},
         R"({"METHOD":"KeepAlive","PARAMS":{"SYNC":"x"}})",
         {"Error -998"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandPeer peer(keys);
        openOn(peer);
        if (c.text.empty()) {
            peer.sendRaw(c.raw);
        } else {
            peer.send(c.text);
        }
        EXPECT_EQ(events.until(c.expected.back(), static_cast<long>(c.expected.size())), c.expected);
        // Reading has ended: later messages are not handled.
        peer.send(R"({"METHOD":"Lock"})");
        std::this_thread::sleep_for(100ms);
        channel.close();
        EXPECT_EQ(events.take(), std::vector<std::string>{"Disconnected"});
    }
}

TEST_F(CommandChannelTest, OpenFailuresAndRefusals) {
    EXPECT_EQ(channel.open(nullptr, "127.0.0.1", 1, 0, 0, &capabilities, &information), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&events, "", 1, 0, 0, &capabilities, &information), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&events, "127.0.0.1", 0, 0, 0, &capabilities, &information), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&events, "127.0.0.1", 1, 0, 0, nullptr, &information), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.open(&events, "127.0.0.1", 1, 0, 0, &capabilities, nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.send(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.addRequest("NoSuchMethod"), PLX::eErrorCodeInvalid);
    channel.close();
    EXPECT_TRUE(events.take().empty());

    // Nobody listens on a port just released.
    PLX::Socket probe;
    ASSERT_EQ(probe.open(AF_INET, SOCK_STREAM, 0), 0);
    ASSERT_EQ(probe.bind("127.0.0.1", 0), 0);
    const uint16_t port = probe.getPort();
    probe.close();
    const int refused = channel.open(&events, "127.0.0.1", port, 0, 0, &capabilities, &information);
    EXPECT_LT(refused, 0);
    EXPECT_EQ(events.take(), (std::vector<std::string>{"HandshakeFailed " + std::to_string(refused),
                                                       "ConnectionFailed " + std::to_string(refused)}));

    // Our own key under a wrong password never reaches the network.
    const std::string wrong = "wrong";
    PLX::CommandChannel badKey(ca.c_str(), certificate.c_str(), key.c_str(), wrong.c_str(), nullptr, true);
    EXPECT_EQ(badKey.open(&events, "127.0.0.1", port, 0, 0, &capabilities, &information), PLX::eErrorCodeFault);
    EXPECT_EQ(events.take(), std::vector<std::string>{"ConnectionFailed -985"});
}

TEST_F(CommandChannelTest, TooLongTextIsRefusedWhole) {
    CommandPeer peer(keys);
    openOn(peer);
    const std::string tooLong = R"({"METHOD":"Nop","PARAMS":")" + std::string(16400, 'x') + "\"}";
    EXPECT_EQ(channel.send(tooLong.c_str()), PLX::eErrorCodeInvalid);
    EXPECT_EQ(channel.send(R"({"METHOD":"Nop"})"), PLX::eErrorCodeSuccess);
    EXPECT_EQ(peer.receive(), std::optional<std::string>(R"({"METHOD":"Nop"})"));
}

} // namespace
