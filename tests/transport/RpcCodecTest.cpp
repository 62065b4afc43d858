#include "source/transport/RpcCodec.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Json.h"
#include "source/Utils/JsonMessage.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/RpcKeys.h"
#include "source/transport/RpcMethod.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamMessages.h"
#include "tests/transport/RpcTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

using rpctest::built;
using rpctest::received;

TEST(RpcMethod, NamesAndNumbersMapBothWays) {
    std::set<std::string> names;
    for (int method = 0; method < PLX::kRpcMethodCount; ++method) {
        const char* name = PLX::rpcMethodName(method);
        ASSERT_NE(name, nullptr);
        names.insert(name);
        EXPECT_EQ(PLX::rpcMethodFromName(name), method) << name;
    }
    EXPECT_EQ(names.size(), 69u);
    EXPECT_STREQ(PLX::rpcMethodName(PLX::eRpcMethodNop), "Nop");
    EXPECT_STREQ(PLX::rpcMethodName(PLX::eRpcMethodSetStreamLayoutPosition), "SetStreamLayoutPostition");
    EXPECT_STREQ(PLX::rpcMethodName(PLX::eRpcMethodReqSetStreamLayoutPosition), "ReqSetStreamLayoutPosition");
    EXPECT_STREQ(PLX::rpcMethodName(PLX::eRpcMethodNotifyChannelReset), "NotifyChannelReset");
    EXPECT_EQ(PLX::rpcMethodName(-1), nullptr);
    EXPECT_EQ(PLX::rpcMethodName(PLX::kRpcMethodCount), nullptr);
    for (const char* stranger : {"SetStreamLayoutPosition", "logIn", "LogIn ", "", "Req3StopAll"}) {
        EXPECT_EQ(PLX::rpcMethodFromName(stranger), PLX::eErrorCodeNotExist) << stranger;
    }
    EXPECT_EQ(PLX::rpcMethodFromName(nullptr), PLX::eErrorCodeNotExist);

    EXPECT_STREQ(PLX::kRpcKeys[0], "APP_NAME");
    EXPECT_STREQ(PLX::kRpcKeys[30], "HID_CHANNEL_ON");
    EXPECT_STREQ(PLX::kRpcKeys[PLX::kRpcKeyCount - 1], "CHANNEL_TYPE");
}

TEST(RpcCodec, GenericBuildersWriteTheProtocolTexts) {
    using namespace PLX;
    rpctest::expectExactTexts({
        {built([](char* b, int c) {
             return buildJsonParamsNotification(eRpcMethodNotifyModeratorInformations,
                                                R"({"streams":[],"rv":{"st":1,"ct":0}})", b, c);
         }),
         R"({"METHOD":"NotifyModeratorInformations","PARAMS":{"streams":[],"rv":{"st":1,"ct":0}}})"},
        {built([](char* b, int c) {
             return buildClientStreamNotification(eRpcMethodReq2MuteStream, 7, 4294967295u, b, c);
         }),
         R"({"METHOD":"Req2MuteStream","PARAMS":{"CLIENT_ID":7,"STREAM_ID":4294967295}})"},
        {built([](char* b, int c) { return buildClientNotification(eRpcMethodNotifyClientLogIn, 12, b, c); }),
         R"({"METHOD":"NotifyClientLogIn","PARAMS":{"CLIENT_ID":12}})"},
        {built([](char* b, int c) { return buildStreamNotification(eRpcMethodReqMuteStream, 3, b, c); }),
         R"({"METHOD":"ReqMuteStream","PARAMS":{"STREAM_ID":3}})"},
        {built([](char* b, int c) {
             return buildClientStreamPositionNotification(eRpcMethodReq2SetStreamLayoutPosition, 1, 2, 12, b, c);
         }),
         R"({"METHOD":"Req2SetStreamLayoutPosition","PARAMS":{"CLIENT_ID":1,"STREAM_ID":2,"POSITION":12}})"},
        {built([](char* b, int c) { return buildStreamPositionNotification(eRpcMethodReqStartStream, 5, 0, b, c); }),
         R"({"METHOD":"ReqStartStream","PARAMS":{"STREAM_ID":5,"POSITION":0}})"},
        {built([](char* b, int c) { return buildBareNotification(eRpcMethodLock, b, c); }), R"({"METHOD":"Lock"})"},
        {built([](char* b, int c) { return buildIntNotification(eRpcMethodKickOut, 2, b, c); }),
         R"({"METHOD":"KickOut","PARAMS":2})"},
        {built([](char* b, int c) { return buildIntNotification(eRpcMethodByeBye, 0, b, c); }),
         R"({"METHOD":"ByeBye","PARAMS":0})"},
        {built([](char* b, int c) { return buildIntNotification(eRpcMethodReq2KickOutAll, -5, b, c); }),
         R"({"METHOD":"Req2KickOutAll","PARAMS":-5})"},
        {built([](char* b, int c) { return buildBoolNotification(eRpcMethodSetRemoteViewEnable, true, b, c); }),
         R"({"METHOD":"SetRemoteViewEnable","PARAMS":true})"},
        {built([](char* b, int c) { return buildBoolNotification(eRpcMethodSetRemoteViewEnable, false, b, c); }),
         R"({"METHOD":"SetRemoteViewEnable","PARAMS":false})"},
        {built([](char* b, int c) { return buildIntResult(9, -986, b, c); }), R"({"ID":9,"RESULT":-986})"},
    });
}

TEST(RpcCodec, GenericReadersReadWhatTheBuildersWrite) {
    using namespace PLX;
    uint32_t clientId = 0, streamId = 0;
    int32_t position = -1;

    auto message = received(built([](char* b, int c) {
        return buildClientStreamPositionNotification(eRpcMethodReq2SetStreamLayoutPosition, 4294967295u, 65535, 12, b,
                                                     c);
    }));
    EXPECT_EQ(parseClientStreamPositionParams(message.get(), &clientId, &streamId, &position), 0);
    EXPECT_EQ(clientId, 4294967295u);
    EXPECT_EQ(streamId, 65535u);
    EXPECT_EQ(position, 12);

    message = received(built([](char* b, int c) { return buildClientStreamNotification(58, 9, 10, b, c); }));
    EXPECT_EQ(parseClientStreamParams(message.get(), &clientId, &streamId), 0);
    EXPECT_EQ(clientId, 9u);
    EXPECT_EQ(streamId, 10u);

    message = received(built([](char* b, int c) { return buildClientNotification(40, 11, b, c); }));
    EXPECT_EQ(parseClientParams(message.get(), &clientId), 0);
    EXPECT_EQ(clientId, 11u);

    message = received(built([](char* b, int c) { return buildStreamNotification(34, 21, b, c); }));
    EXPECT_EQ(parseStreamParams(message.get(), &streamId), 0);
    EXPECT_EQ(streamId, 21u);

    message = received(built([](char* b, int c) { return buildStreamPositionNotification(35, 22, 0, b, c); }));
    EXPECT_EQ(parseStreamPositionParams(message.get(), &streamId, &position), 0);
    EXPECT_EQ(streamId, 22u);
    EXPECT_EQ(position, 0);

    message = received(built([](char* b, int c) { return buildIntNotification(37, -7, b, c); }));
    EXPECT_EQ(getIntParams(message.get(), 0), -7);
    message = received(built([](char* b, int c) { return buildBoolNotification(26, true, b, c); }));
    EXPECT_TRUE(getBoolParams(message.get()));
    message = received(built([](char* b, int c) { return buildIntResult(3, 44, b, c); }));
    EXPECT_EQ(message->getType(), JsonMessage::eTypeResponse);
    EXPECT_EQ(message->getId(), 3);
    EXPECT_EQ(message->getResult().GetInt(), 44);
}

TEST(RpcCodec, GenericReadersRefuseWhatIsMissingMistypedOrOutOfRange) {
    struct Case {
        const char* params; // the PARAMS member's text, or nullptr for none
        int result;
        uint32_t clientId;
        uint32_t streamId;
        int32_t position;
    };
    // Every case starts from client 100, stream 200, position 7; what a case cannot read keeps those.
    const Case cases[] = {
        {R"({"CLIENT_ID":1,"STREAM_ID":2,"POSITION":12})", 0, 1, 2, 12},
        {R"({"CLIENT_ID":1,"STREAM_ID":2,"POSITION":13})", -998, 1, 2, 7},
        {R"({"CLIENT_ID":1,"STREAM_ID":2,"POSITION":-1})", -998, 1, 2, 7},
        {R"({"CLIENT_ID":1,"STREAM_ID":-1,"POSITION":0})", -998, 1, 200, 0},
        {R"({"CLIENT_ID":1,"STREAM_ID":"2","POSITION":0})", -998, 1, 200, 0},
        {R"({"CLIENT_ID":1,"STREAM_ID":4294967296,"POSITION":0})", -998, 1, 200, 0},
        {R"({"CLIENT_ID":1.5,"STREAM_ID":2,"POSITION":0})", -998, 100, 2, 0},
        {R"({"CLIENT_ID":1,"STREAM_ID":2})", -998, 1, 2, 7},
        {R"({"POSITION":3.0})", -998, 100, 200, 7},
        {"5", -998, 100, 200, 7},
        {"[1,2,3]", -998, 100, 200, 7},
        {nullptr, -998, 100, 200, 7},
    };
    for (const auto& c : cases) {
        const std::string text =
            c.params == nullptr ? std::string(R"({"METHOD":"Req2SetStreamLayoutPosition"})")
                                : std::string(R"({"METHOD":"Req2SetStreamLayoutPosition","PARAMS":)") + c.params + "}";
        SCOPED_TRACE(text);
        auto message = received(text);
        uint32_t clientId = 100, streamId = 200;
        int32_t position = 7;
        EXPECT_EQ(PLX::parseClientStreamPositionParams(message.get(), &clientId, &streamId, &position), c.result);
        EXPECT_EQ(clientId, c.clientId);
        EXPECT_EQ(streamId, c.streamId);
        EXPECT_EQ(position, c.position);
    }
    uint32_t id = 0;
    EXPECT_EQ(PLX::parseStreamParams(nullptr, &id), -998);
    EXPECT_EQ(PLX::parseStreamParams(received(R"({"METHOD":"X","PARAMS":{"STREAM_ID":1}})").get(), nullptr), -998);
}

TEST(RpcCodec, PlainParamsFallBackUnlessTheyAreOfTheirKind) {
    struct Case {
        const char* text;
        int32_t integer; // with fallback 1
        bool flag;
    };
    const Case cases[] = {
        {R"({"METHOD":"KickOut"})", 1, false},
        {R"({"METHOD":"KickOut","PARAMS":2})", 2, false},
        {R"({"METHOD":"KickOut","PARAMS":-2147483648})", -2147483648, false},
        {R"({"METHOD":"KickOut","PARAMS":2147483648})", 1, false},
        {R"({"METHOD":"KickOut","PARAMS":"2"})", 1, false},
        {R"({"METHOD":"KickOut","PARAMS":2.5})", 1, false},
        {R"({"METHOD":"KickOut","PARAMS":{"REASON":2}})", 1, false},
        {R"({"METHOD":"SetRemoteViewEnable","PARAMS":true})", 1, true},
        {R"({"METHOD":"SetRemoteViewEnable","PARAMS":false})", 1, false},
        {R"({"METHOD":"SetRemoteViewEnable","PARAMS":"true"})", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto message = received(c.text);
        EXPECT_EQ(PLX::getIntParams(message.get(), 1), c.integer);
        EXPECT_EQ(PLX::getBoolParams(message.get()), c.flag);
    }
    EXPECT_EQ(PLX::getIntParams(nullptr, 9), 9);
    EXPECT_FALSE(PLX::getBoolParams(nullptr));
}

TEST(RpcCodec, AMessageThatDoesNotFitFailsWholeInsteadOfBeingCut) {
    const std::string expected = R"({"METHOD":"ReqMuteStream","PARAMS":{"STREAM_ID":3}})";
    const int length = static_cast<int>(expected.size());
    for (int capacity = length - 3; capacity <= length + 3; ++capacity) {
        SCOPED_TRACE(capacity);
        std::string buffer(static_cast<size_t>(capacity), '~');
        const int result = PLX::buildStreamNotification(PLX::eRpcMethodReqMuteStream, 3, buffer.data(), capacity);
        if (capacity >= length + 2) {
            EXPECT_EQ(result, length);
            EXPECT_EQ(std::string(buffer.c_str()), expected);
        } else {
            EXPECT_EQ(result, PLX::eErrorCodeNoBuffers);
            EXPECT_EQ(buffer[0], '\0');
        }
    }

    // In the protocol's 1024-byte buffer a message may take 1022 characters, not one more.
    const std::string envelope = R"({"METHOD":"ForwardMessage","PARAMS":{"x":""}})";
    std::string filler(PLX::kRpcMessageCapacity - 2 - envelope.size(), 'a');
    std::string params = R"({"x":")" + filler + R"("})";
    char buffer[PLX::kRpcMessageCapacity];
    EXPECT_EQ(PLX::buildJsonParamsNotification(PLX::eRpcMethodForwardMessage, params.c_str(), buffer, sizeof(buffer)),
              1022);
    params = R"({"x":")" + filler + R"(a"})";
    EXPECT_EQ(PLX::buildJsonParamsNotification(PLX::eRpcMethodForwardMessage, params.c_str(), buffer, sizeof(buffer)),
              PLX::eErrorCodeNoBuffers);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(RpcCodec, ACallersJsonTextIsParsedAndWrittenAgainNeverSpliced) {
    struct Case {
        const char* json;
        int result;
        const char* params; // PARAMS as written, for a successful build
    };
    const Case cases[] = {
        {R"({ "a" : 1 , "b" : [ true , null ] })", 0, R"({"a":1,"b":[true,null]})"},
        {R"({"n":"\u0041\/\"q\""})", 0, R"({"n":"A/\"q\""})"},
        {R"({"a":1},"ID":5,"b":{"c":2})", -998, nullptr},
        {R"({"a":1})"
         "\n"
         R"({"b":2})",
         -998, nullptr},
        {"[1,2]", -998, nullptr},
        {"7", -998, nullptr},
        {"", -998, nullptr},
        {"{\"n\":\"\xff\xfe\"}", -998, nullptr},
        {nullptr, -998, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json == nullptr ? "(null)" : c.json);
        char buffer[PLX::kRpcMessageCapacity];
        std::memset(buffer, '~', sizeof(buffer));
        const int result =
            PLX::buildJsonParamsNotification(PLX::eRpcMethodNotifyStreamOpened, c.json, buffer, sizeof(buffer));
        if (c.result < 0) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(buffer[0], '\0');
            continue;
        }
        EXPECT_EQ(std::string(buffer), std::string(R"({"METHOD":"NotifyStreamOpened","PARAMS":)") + c.params + "}");
    }
    std::string deep(100, '[');
    deep = "{\"a\":" + deep + std::string(100, ']') + "}";
    char buffer[PLX::kRpcMessageCapacity];
    EXPECT_EQ(PLX::buildJsonParamsNotification(PLX::eRpcMethodNotifyStreamOpened, deep.c_str(), buffer, sizeof(buffer)),
              -998);
}

// A caller's object is written inside the message, one or two levels deeper than in its own text. Whatever a
// builder accepts must stay within the depth the receiving parser takes; at the limit it is refused instead.
TEST(RpcCodec, CallersObjectsAreRefusedWhereTheReceiverWouldRefuseTheMessage) {
    using Builder = std::function<int(const char*, char*, int)>;
    PLX::ServerSetCapabilitiesParams capabilities{};
    struct Case {
        const char* name;
        int wrapping; // objects around the caller's in the built message
        Builder build;
    };
    const Case cases[] = {
        {"PARAMS", 1,
         [](const char* json, char* b, int c) {
             return PLX::buildJsonParamsNotification(PLX::eRpcMethodNotifyStreamOpened, json, b, c);
         }},
        {"FORWARD_MESSAGE", 2,
         [](const char* json, char* b, int c) { return PLX::buildForwardMessageNotification(json, b, c); }},
        {"OPT", 2,
         [&](const char* json, char* b, int c) {
             return PLX::buildServerSetCapabilitiesNotification(&capabilities, json, b, c);
         }},
    };
    for (const Case& c : cases) {
        for (int depth = PLX::Json::kMaxDepth - 3; depth <= PLX::Json::kMaxDepth; ++depth) {
            SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(depth));
            std::string json = "{}";
            for (int level = 1; level < depth; ++level) {
                json = "{\"a\":" + json + "}";
            }
            char buffer[PLX::kForwardServerMessageCapacity];
            const int result = c.build(json.c_str(), buffer, sizeof(buffer));
            if (depth + c.wrapping <= PLX::Json::kMaxDepth) {
                ASSERT_GT(result, 0);
                PLX::JsonMessage message;
                EXPECT_EQ(message.parse(buffer), PLX::eErrorCodeSuccess);
            } else {
                EXPECT_EQ(result, PLX::eErrorCodeInvalid);
                EXPECT_EQ(buffer[0], '\0');
            }
        }
    }
}

TEST(RpcCodec, BuildersRefuseMissingBuffersAndUnknownMethods) {
    char buffer[64];
    EXPECT_EQ(PLX::buildBareNotification(PLX::eRpcMethodLock, nullptr, 64), -998);
    EXPECT_EQ(PLX::buildBareNotification(PLX::eRpcMethodLock, buffer, 0), -998);
    for (int method : {-1, PLX::kRpcMethodCount}) {
        std::memset(buffer, '~', sizeof(buffer));
        EXPECT_EQ(PLX::buildStreamNotification(method, 1, buffer, sizeof(buffer)), -998);
        EXPECT_EQ(buffer[0], '\0');
    }
    // The peer would refuse a request numbered -1 as malformed.
    const PLX::StartStreamParams start = {1, 1};
    char request[PLX::kRpcMessageCapacity];
    EXPECT_EQ(PLX::buildStartStreamRequest(&start, -1, request, sizeof(request)), -998);
    EXPECT_GT(PLX::buildStartStreamRequest(&start, -2, request, sizeof(request)), 0);
}

} // namespace
