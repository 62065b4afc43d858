#include "source/transport/ControlMessages.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcCodec.h"
#include "tests/transport/RpcTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace PLX;
using rpctest::built;
using rpctest::expectRoundTrip;
using rpctest::received;

constexpr int kNotification = JsonMessage::eTypeNotification;

TEST(ControlMessages, BuildersWriteTheProtocolTexts) {
    const ReqSwapStreamLayoutPositionParams swap = {1, 2, 3, 4};
    const Req2KickOutParams kick = {7, 1};
    const VCAvailableParams devices = {1, 0, 2};
    const NotifyChannelResetParams reset = {0xFFFFFFFF, -989, 4};
    rpctest::expectExactTexts({
        {built([&](char* b, int c) { return buildReqSwapStreamLayoutPositionNotification(&swap, b, c); }),
         R"({"METHOD":"ReqSwapStreamLayoutPosition","PARAMS":{"FROM_CLIENT_ID":1,"FROM_STREAM_ID":2,)"
         R"("TO_CLIENT_ID":3,"TO_STREAM_ID":4}})"},
        {built([&](char* b, int c) { return buildReq2KickOutNotification(&kick, b, c); }),
         R"({"METHOD":"Req2KickOut","PARAMS":{"CLIENT_ID":7,"REASON":1}})"},
        {built([](char* b, int c) { return buildForwardMessageNotification(R"({"to":"all","n":[1,2]})", b, c); }),
         R"({"METHOD":"ForwardMessage","PARAMS":{"FORWARD_MESSAGE":{"to":"all","n":[1,2]}}})"},
        {built([](char* b, int c) { return buildForwardServerMessageNotification("{}", b, c); }),
         R"({"METHOD":"ForwardServerMessage","PARAMS":{"FORWARD_MESSAGE":{}}})"},
        {built([&](char* b, int c) { return buildVCAvailableNotification(&devices, b, c); }),
         R"({"METHOD":"VCAvailable","PARAMS":{"UVC":true,"UAC":false,"SPEAKER":true}})"},
        {built([&](char* b, int c) { return buildNotifyChannelResetNotification(&reset, b, c); }),
         R"({"METHOD":"NotifyChannelReset","PARAMS":{"STREAM_ID":4294967295,"REASON":-989,"CHANNEL_TYPE":4}})"},
        {built([](char* b, int c) { return buildBareNotification(eRpcMethodUnlock, b, c); }), R"({"METHOD":"Unlock"})"},
        {built([](char* b, int c) { return buildBareNotification(eRpcMethodVCUnavailable, b, c); }),
         R"({"METHOD":"VCUnavailable"})"},
        {built([](char* b, int c) { return buildBareNotification(eRpcMethodRefreshModeratorInformations, b, c); }),
         R"({"METHOD":"RefreshModeratorInformations"})"},
        {built([](char* b, int c) { return buildIntNotification(eRpcMethodNotifyRemoteViewCount, 3, b, c); }),
         R"({"METHOD":"NotifyRemoteViewCount","PARAMS":3})"},
        {built([](char* b, int c) { return buildIntNotification(eRpcMethodReqSetRemoteView, 1, b, c); }),
         R"({"METHOD":"ReqSetRemoteView","PARAMS":1})"},
        {built([](char* b, int c) { return buildBareNotification(eRpcMethodReq2StopAll, b, c); }),
         R"({"METHOD":"Req2StopAll"})"},
    });
}

TEST(ControlMessages, DedicatedStreamRequestsWriteTheGenericTexts) {
    struct Case {
        int method;
        bool withPosition;
        std::string dedicated;
    };
    const Case cases[] = {
        {eRpcMethodReqMuteStream, false, built([](char* b, int c) {
             const ReqMuteStreamParams p = {7};
             return buildReqMuteStreamNotification(&p, b, c);
         })},
        {eRpcMethodReqUnmuteStream, false, built([](char* b, int c) {
             const ReqUnmuteStreamParams p = {7};
             return buildReqUnmuteStreamNotification(&p, b, c);
         })},
        {eRpcMethodReqStartStream, true, built([](char* b, int c) {
             const ReqStartStreamParams p = {7, 12};
             return buildReqStartStreamNotification(&p, b, c);
         })},
        {eRpcMethodReqStopStream, false, built([](char* b, int c) {
             const ReqStopStreamParams p = {7};
             return buildReqStopStreamNotification(&p, b, c);
         })},
        {eRpcMethodReqPauseStream, false, built([](char* b, int c) {
             const ReqPauseStreamParams p = {7};
             return buildReqPauseStreamNotification(&p, b, c);
         })},
        {eRpcMethodReqResumeStream, false, built([](char* b, int c) {
             const ReqResumeStreamParams p = {7};
             return buildReqResumeStreamNotification(&p, b, c);
         })},
        {eRpcMethodReqSetStreamLayoutPosition, true, built([](char* b, int c) {
             const ReqSetStreamLayoutPositionParams p = {7, 12};
             return buildReqSetStreamLayoutPositionNotification(&p, b, c);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rpcMethodName(c.method));
        const std::string generic = built([&](char* b, int cap) {
            return c.withPosition ? buildStreamPositionNotification(c.method, 7, 12, b, cap)
                                  : buildStreamNotification(c.method, 7, b, cap);
        });
        EXPECT_EQ(c.dedicated, generic);
    }
}

TEST(ControlMessages, EveryMessageReadsBackAsItWasBuilt) {
    expectRoundTrip(ReqMuteStreamParams{1}, buildReqMuteStreamNotification, parseReqMuteStreamNotification,
                    kNotification, "ReqMuteStream");
    expectRoundTrip(ReqUnmuteStreamParams{2}, buildReqUnmuteStreamNotification, parseReqUnmuteStreamNotification,
                    kNotification, "ReqUnmuteStream");
    expectRoundTrip(ReqStartStreamParams{3, 12}, buildReqStartStreamNotification, parseReqStartStreamNotification,
                    kNotification, "ReqStartStream");
    expectRoundTrip(ReqStopStreamParams{4}, buildReqStopStreamNotification, parseReqStopStreamNotification,
                    kNotification, "ReqStopStream");
    expectRoundTrip(ReqPauseStreamParams{5}, buildReqPauseStreamNotification, parseReqPauseStreamNotification,
                    kNotification, "ReqPauseStream");
    expectRoundTrip(ReqResumeStreamParams{6}, buildReqResumeStreamNotification, parseReqResumeStreamNotification,
                    kNotification, "ReqResumeStream");
    expectRoundTrip(ReqSetStreamLayoutPositionParams{7, 0}, buildReqSetStreamLayoutPositionNotification,
                    parseReqSetStreamLayoutPositionNotification, kNotification, "ReqSetStreamLayoutPosition");
    expectRoundTrip(ReqSwapStreamLayoutPositionParams{0xFFFFFFFF, 0, 1, 0xFFFFFFFE},
                    buildReqSwapStreamLayoutPositionNotification, parseReqSwapStreamLayoutPositionNotification,
                    kNotification, "ReqSwapStreamLayoutPosition");
    expectRoundTrip(Req2KickOutParams{0xFFFFFF, -2147483647 - 1}, buildReq2KickOutNotification,
                    parseReq2KickOutNotification, kNotification, "Req2KickOut");
    expectRoundTrip(VCAvailableParams{0, 1, 1}, buildVCAvailableNotification, parseVCAvailableNotification,
                    kNotification, "VCAvailable");
    expectRoundTrip(NotifyChannelResetParams{9, -989, 6}, buildNotifyChannelResetNotification,
                    parseNotifyChannelResetNotification, kNotification, "NotifyChannelReset");

    // Both pass-through directions give the object back as compact text.
    const std::string forwarded = R"({"cmd":"note","text":"say \"hi\" \\ \u00e9","list":[1,-2,true,null,{}]})";
    for (bool fromClient : {true, false}) {
        const std::string text = built([&](char* b, int c) {
            return fromClient ? buildForwardMessageNotification(forwarded.c_str(), b, c)
                              : buildForwardServerMessageNotification(forwarded.c_str(), b, c);
        });
        auto message = received(text);
        EXPECT_STREQ(message->getMethod(), fromClient ? "ForwardMessage" : "ForwardServerMessage");
        char output[kForwardMessageCapacity];
        EXPECT_EQ(parseForwardMessageNotification(message.get(), output, sizeof(output)), 0);
        EXPECT_STREQ(output, R"({"cmd":"note","text":"say \"hi\" \\ )"
                             "\xc3\xa9"
                             R"(","list":[1,-2,true,null,{}]})");
    }
}

TEST(ControlMessages, PassThroughTextsMustBeOneObjectThatFits) {
    // A caller's text is never spliced in: anything but one object is refused.
    char buffer[kForwardServerMessageCapacity];
    for (const char* json : {R"("text")", "[]", R"({"a":1}},"x":{)", R"({"a":1} {"b":2})", "", "{"}) {
        SCOPED_TRACE(json);
        std::memset(buffer, '~', sizeof(buffer));
        EXPECT_EQ(buildForwardMessageNotification(json, buffer, sizeof(buffer)), -998);
        EXPECT_EQ(buffer[0], '\0');
    }
    EXPECT_EQ(buildForwardServerMessageNotification(nullptr, buffer, sizeof(buffer)), -998);

    // A text of 1023 characters travels whole in the receiver's 2048-byte buffer and reads back whole.
    const std::string longest = R"({"x":")" + std::string(1023 - 8, 'a') + R"("})";
    ASSERT_EQ(longest.size(), 1023u);
    const std::string text =
        built([&](char* b, int c) { return buildForwardServerMessageNotification(longest.c_str(), b, c); },
              kForwardServerMessageCapacity);
    char output[kForwardMessageCapacity];
    EXPECT_EQ(parseForwardMessageNotification(received(text).get(), output, sizeof(output)), 0);
    EXPECT_EQ(std::string(output), longest);

    struct Case {
        std::string params;
        int result;
        const char* output;
    };
    const Case cases[] = {
        {R"({"FORWARD_MESSAGE":{}})", 0, "{}"},
        {R"({"FORWARD_MESSAGE":"{}"})", -998, ""},
        {R"({"FORWARD_MESSAGE":[1]})", -998, ""},
        {R"({"OTHER":{}})", -998, ""},
        {R"({"FORWARD_MESSAGE":{"x":")" + std::string(1024 - 8, 'a') + R"("}})", -998, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.substr(0, 60));
        auto message = received(R"({"METHOD":"ForwardServerMessage","PARAMS":)" + c.params + "}");
        std::memset(output, '~', sizeof(output));
        EXPECT_EQ(parseForwardMessageNotification(message.get(), output, sizeof(output)), c.result);
        EXPECT_STREQ(output, c.output);
    }
}

TEST(ControlMessages, ConferencingDevicesMustBeTrueOrFalse) {
    auto message = received(R"({"METHOD":"VCAvailable","PARAMS":{"UVC":true,"UAC":false,"SPEAKER":1}})");
    VCAvailableParams devices = {7, 7, 7};
    EXPECT_EQ(parseVCAvailableNotification(message.get(), &devices), -998);
    EXPECT_EQ(devices.uvc, 1);
    EXPECT_EQ(devices.uac, 0);
    EXPECT_EQ(devices.speaker, 7);

    message = received(R"({"METHOD":"NotifyChannelReset","PARAMS":{"STREAM_ID":1,"CHANNEL_TYPE":3}})");
    NotifyChannelResetParams reset = {0, 5, 0};
    EXPECT_EQ(parseNotifyChannelResetNotification(message.get(), &reset), -998);
    EXPECT_EQ(reset.streamId, 1u);
    EXPECT_EQ(reset.reason, 5);
    EXPECT_EQ(reset.channelType, 3);

    message = received(R"({"METHOD":"Req2KickOut","PARAMS":{"CLIENT_ID":-1,"REASON":3}})");
    Req2KickOutParams kick = {9, 0};
    EXPECT_EQ(parseReq2KickOutNotification(message.get(), &kick), -998);
    EXPECT_EQ(kick.clientId, 9u);
    EXPECT_EQ(kick.reason, 3);
}

TEST(ControlMessages, ModeratorStreamReportsFillWhatTheyCarry) {
    // The receiver writes names with their quotes and backslashes escaped once more; the reader keeps them as sent.
    const std::string params = R"({"stream":{"name":"Ann \\\"A\\\"","st":3,"ts":1700000000000,"as":1,"ps":2,)"
                               R"("at":2,"ot":5,"av":"2.0.1.25","cid":7,"sid":4294967295}})";
    auto message = received(built([&](char* b, int c) {
        return buildJsonParamsNotification(eRpcMethodNotifyStreamStarted, params.c_str(), b, c);
    }));
    ModeratorStream stream;
    EXPECT_EQ(parseModeratorStream(message.get(), &stream), 0);
    EXPECT_EQ(stream.clientId, 7u);
    EXPECT_EQ(stream.streamId, 4294967295u);
    EXPECT_EQ(stream.name, "Ann \\\"A\\\"");
    EXPECT_EQ(stream.state, 3);
    EXPECT_EQ(stream.audioState, 1);
    EXPECT_EQ(stream.position, 2);
    EXPECT_EQ(stream.appType, 2);
    EXPECT_EQ(stream.osType, 5);
    EXPECT_EQ(stream.appVersion, "2.0.1.25");
    EXPECT_EQ(stream.timestamp, 1700000000000u);

    // Mistyped members keep their fields; a cid of -1 is no u32 here.
    message = received(R"({"METHOD":"NotifyStreamStopped","PARAMS":{"stream":{"cid":-1,"sid":2,"st":"3","name":5}}})");
    EXPECT_EQ(parseModeratorStream(message.get(), &stream), 0);
    EXPECT_EQ(stream.clientId, 7u);
    EXPECT_EQ(stream.streamId, 2u);
    EXPECT_EQ(stream.state, 3);
    EXPECT_EQ(stream.name, "Ann \\\"A\\\"");

    for (const char* text : {R"({"METHOD":"NotifyStreamStarted"})", R"({"METHOD":"NotifyStreamStarted","PARAMS":{}})",
                             R"({"METHOD":"NotifyStreamStarted","PARAMS":{"stream":[1]}})"}) {
        SCOPED_TRACE(text);
        ModeratorStream untouched;
        untouched.clientId = 9;
        EXPECT_EQ(parseModeratorStream(received(text).get(), &untouched), 0);
        EXPECT_EQ(untouched.clientId, 9u);
        EXPECT_EQ(untouched.name, "");
    }
    EXPECT_EQ(parseModeratorStream(nullptr, &stream), -998);
}

TEST(ControlMessages, ModeratorInformationsKeepTheFirstRecordOfEachStream) {
    const std::string params =
        R"({"streams":[{"cid":2,"sid":1,"name":"B","st":3},7,{"cid":1,"sid":5,"name":"A","st":2,"ts":9},)"
        R"({"cid":2,"sid":1,"name":"B again"},{"cid":-1,"sid":1,"name":"native","st":3},"x",{"sid":8}],)"
        R"("rv":{"st":2,"ct":1}})";
    auto message = received(built(
        [&](char* b, int c) {
            return buildJsonParamsNotification(eRpcMethodNotifyModeratorInformations, params.c_str(), b, c);
        },
        kRpcLargeMessageCapacity));
    ModeratorInformations informations;
    EXPECT_EQ(parseModeratorInformations(message.get(), &informations), 0);
    EXPECT_EQ(informations.remoteViewState, 2);
    EXPECT_EQ(informations.remoteViewCount, 1);
    ASSERT_EQ(informations.streams.size(), 4u);
    auto it = informations.streams.begin();
    EXPECT_EQ(it->first, std::make_pair(0u, 8u));
    ++it;
    EXPECT_EQ(it->first, std::make_pair(1u, 5u));
    EXPECT_EQ(it->second.name, "A");
    EXPECT_EQ(it->second.timestamp, 9u);
    ++it;
    EXPECT_EQ(it->first, std::make_pair(2u, 1u));
    EXPECT_EQ(it->second.name, "B");
    ++it;
    EXPECT_EQ(it->first, std::make_pair(0xFFFFFFFFu, 1u));
    EXPECT_EQ(it->second.name, "native");

    // A malformed part only leaves that part empty.
    ModeratorInformations partial;
    partial.remoteViewState = 5;
    message = received(R"({"METHOD":"NotifyModeratorInformations","PARAMS":{"streams":{},"rv":{"st":"1","ct":4}}})");
    EXPECT_EQ(parseModeratorInformations(message.get(), &partial), 0);
    EXPECT_TRUE(partial.streams.empty());
    EXPECT_EQ(partial.remoteViewState, 5);
    EXPECT_EQ(partial.remoteViewCount, 4);
}

} // namespace
