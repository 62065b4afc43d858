#include "source/transport/StreamMessages.h"

#include "source/Utils/ErrorCode.h"
#include "source/transport/RpcCodec.h"
#include "tests/transport/RpcTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace PLX;
using namespace rpctest;

constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();

OpenStreamParams screenStream() {
    OpenStreamParams params;
    zero(&params);
    params.type = 1;
    std::strcpy(params.name, "SCREEN0");
    params.encryptionType = 1;
    params.videoCodec = 1;
    params.width = 1920;
    params.height = 1080;
    params.audioCodec = 0;
    params.sampleRate = 44100;
    params.numOfChannels = 2;
    params.bitsPerChannel = 16;
    params.framesPerChunk = 512;
    params.position = 0;
    params.videoNonce = 11;
    params.audioNonce = 12;
    return params;
}

template <typename Build> std::string request(Build build, int id) {
    return built([&](char* b, int c) { return build(id, b, c); });
}

TEST(StreamMessages, BuildersWriteTheProtocolTexts) {
    const OpenStreamParams open = screenStream();
    const OpenStreamResultParams opened = {0, 3, 21, 22};
    const OpenStreamResultParams notOpened = {-986, 3, 21, 22};
    SetStreamNameParams name;
    zero(&name);
    name.streamId = 3;
    std::strcpy(name.name, "Remote");
    const StreamReadyParams ready = {3};
    const StreamErrorParams error = {3, -988};
    const CloseStreamParams close = {3, 0};
    const StopStreamParams stop = {3};
    const PauseStreamParams pause = {3};
    const MuteStreamParams mute = {3};
    const FullScreenParams fullScreen = {3};
    const AutoLayoutParams autoLayout = {3};
    const SetStreamLayoutPositionParams place = {3, 12};
    const StartStreamParams start = {3, 1};
    const ResumeStreamParams resume = {3, 2};
    const UnmuteStreamParams unmute = {3};
    const StartStreamResultParams started = {0, 3};
    const ResumeStreamResultParams notResumed = {-994, 3};
    const UnmuteStreamResultParams unmuted = {0, 3};
    const StreamLayoutChangedParams layout = {3, 5, 0, 540, 960, 540, 2, 30};
    const ReqKeyFrameParams keyFrame = {3};
    const ServerReqKeyFrameParams serverKeyFrame = {4};

    rpctest::expectExactTexts({
        {built([&](char* b, int c) { return buildOpenStreamRequest(&open, 7, b, c); }),
         R"({"METHOD":"OpenStream","ID":7,"PARAMS":{"TYPE":1,"NAME":"U0NSRUVOMA==","ENCRYPTION_TYPE":1,)"
         R"("VIDEO_CODEC":1,"WIDTH":1920,"HEIGHT":1080,"AUDIO_CODEC":0,"SAMPLE_RATE":44100,"NUM_OF_CHANNELS":2,)"
         R"("BITS_PER_CHANNEL":16,"FRAMES_PER_CHUNK":512,"POSITION":0,"VIDEO_NONCE":11,"AUDIO_NONCE":12}})"},
        {built([&](char* b, int c) { return buildOpenStreamResult(&opened, 7, b, c); }),
         R"({"ID":7,"RESULT":{"STREAM_ID":3,"VIDEO_NONCE":21,"AUDIO_NONCE":22}})"},
        {built([&](char* b, int c) { return buildOpenStreamResult(&notOpened, 7, b, c); }), R"({"ID":7,"ERROR":-986})"},
        {built([](char* b, int c) { return buildOpenStreamError(8, -995, "abcdefghij", b, c); }),
         R"({"ID":8,"ERROR":{"CODE":-995,"MESSAGE":"YWJjZGVmZ2hpag=="}})"},
        {built([](char* b, int c) { return buildOpenStreamError(8, -995, std::string(256, 'm').c_str(), b, c); }),
         R"({"ID":8,"ERROR":-995})"},
        {built([](char* b, int c) { return buildOpenStreamError(8, -995, nullptr, b, c); }),
         R"({"ID":8,"ERROR":-995})"},
        {built([&](char* b, int c) { return buildSetStreamNameNotification(&name, b, c); }),
         R"({"METHOD":"SetStreamName","PARAMS":{"STREAM_ID":3,"NAME":"UmVtb3Rl"}})"},
        {built([&](char* b, int c) { return buildStreamReadyNotification(&ready, b, c); }),
         R"({"METHOD":"StreamReady","PARAMS":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildStreamErrorNotification(&error, b, c); }),
         R"({"METHOD":"StreamError","PARAMS":{"STREAM_ID":3,"ERROR_CODE":-988}})"},
        {built([&](char* b, int c) { return buildCloseStreamNotification(&close, b, c); }),
         R"({"METHOD":"CloseStream","PARAMS":{"STREAM_ID":3,"REASON":0}})"},
        {built([&](char* b, int c) { return buildStopStreamNotification(&stop, b, c); }),
         R"({"METHOD":"StopStream","PARAMS":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildPauseStreamNotification(&pause, b, c); }),
         R"({"METHOD":"PauseStream","PARAMS":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildMuteStreamNotification(&mute, b, c); }),
         R"({"METHOD":"MuteStream","PARAMS":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildFullScreenNotification(&fullScreen, b, c); }),
         R"({"METHOD":"FullScreen","PARAMS":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildAutoLayoutNotification(&autoLayout, b, c); }),
         R"({"METHOD":"AutoLayout","PARAMS":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildSetStreamLayoutPositionNotification(&place, b, c); }),
         R"({"METHOD":"SetStreamLayoutPostition","PARAMS":{"STREAM_ID":3,"POSITION":12}})"},
        {request([&](int id, char* b, int c) { return buildStartStreamRequest(&start, id, b, c); }, 9),
         R"({"METHOD":"StartStream","ID":9,"PARAMS":{"STREAM_ID":3,"POSITION":1}})"},
        {request([&](int id, char* b, int c) { return buildResumeStreamRequest(&resume, id, b, c); }, 10),
         R"({"METHOD":"ResumeStream","ID":10,"PARAMS":{"STREAM_ID":3,"POSITION":2}})"},
        {request([&](int id, char* b, int c) { return buildUnmuteStreamRequest(&unmute, id, b, c); }, 11),
         R"({"METHOD":"UnmuteStream","ID":11,"PARAMS":{"STREAM_ID":3}})"},
        {request([&](int id, char* b, int c) { return buildStartStreamResult(&started, id, b, c); }, 9),
         R"({"ID":9,"RESULT":{"STREAM_ID":3}})"},
        {request([&](int id, char* b, int c) { return buildResumeStreamResult(&notResumed, id, b, c); }, 10),
         R"({"ID":10,"RESULT":{"STREAM_ID":3,"ERROR_CODE":-994}})"},
        {request([&](int id, char* b, int c) { return buildUnmuteStreamResult(&unmuted, id, b, c); }, 11),
         R"({"ID":11,"RESULT":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildStreamLayoutChangedNotification(&layout, b, c); }),
         R"({"METHOD":"StreamLayoutChanged","PARAMS":{"STREAM_ID":3,"POSITION":5,"X":0,"Y":540,"WIDTH":960,)"
         R"("HEIGHT":540,"NUM_OF_PROJECTINGS":2,"FPS_MAXIMUM":30}})"},
        {built([&](char* b, int c) { return buildReqKeyFrameNotification(&keyFrame, b, c); }),
         R"({"METHOD":"ReqKeyFrame","PARAMS":{"STREAM_ID":3}})"},
        {built([&](char* b, int c) { return buildServerReqKeyFrameNotification(&serverKeyFrame, b, c); }),
         R"({"METHOD":"ReqKeyFrame","PARAMS":{"STREAM_ID":4}})"},
    });
}

TEST(StreamMessages, EveryMessageReadsBackAsItWasBuilt) {
    OpenStreamParams open = screenStream();
    open.type = 4;
    for (size_t i = 0; i < 255; ++i) {
        open.name[i] = static_cast<char>(1 + i);
    }
    open.encryptionType = 2;
    open.videoCodec = 2;
    open.width = kI32Max;
    open.height = kI32Min;
    open.audioCodec = 1;
    open.position = 12;
    open.videoNonce = kU64Max;
    open.audioNonce = 0;
    expectRoundTrip(
        open, [](const auto* p, char* b, int c) { return buildOpenStreamRequest(p, 1, b, c); }, parseOpenStreamRequest,
        kRequest, "OpenStream");

    const OpenStreamResultParams opened = {0, 0xFFFFFFFF, kU64Max, 1};
    expectRoundTrip(
        opened, [](const auto* p, char* b, int c) { return buildOpenStreamResult(p, 2, b, c); }, parseOpenStreamResult,
        kResponse, nullptr);
    OpenStreamResultParams refused;
    zero(&refused);
    refused.result = -986;
    expectRoundTrip(
        refused, [](const auto* p, char* b, int c) { return buildOpenStreamResult(p, 3, b, c); }, parseOpenStreamResult,
        kError, nullptr);

    SetStreamNameParams name;
    zero(&name);
    name.streamId = 65535;
    std::strcpy(name.name, "Bob's \"desk\" \\ \xc3\xa9");
    expectRoundTrip(name, buildSetStreamNameNotification, parseSetStreamNameNotification, kNotification,
                    "SetStreamName");

    expectRoundTrip(StreamReadyParams{0xFFFFFFFF}, buildStreamReadyNotification, parseStreamReadyNotification,
                    kNotification, "StreamReady");
    expectRoundTrip(StreamErrorParams{1, kI32Min}, buildStreamErrorNotification, parseStreamErrorNotification,
                    kNotification, "StreamError");
    expectRoundTrip(CloseStreamParams{2, kI32Max}, buildCloseStreamNotification, parseCloseStreamNotification,
                    kNotification, "CloseStream");
    expectRoundTrip(StopStreamParams{3}, buildStopStreamNotification, parseStopStreamNotification, kNotification,
                    "StopStream");
    expectRoundTrip(PauseStreamParams{4}, buildPauseStreamNotification, parsePauseStreamNotification, kNotification,
                    "PauseStream");
    expectRoundTrip(MuteStreamParams{5}, buildMuteStreamNotification, parseMuteStreamNotification, kNotification,
                    "MuteStream");
    expectRoundTrip(FullScreenParams{6}, buildFullScreenNotification, parseFullScreenNotification, kNotification,
                    "FullScreen");
    expectRoundTrip(AutoLayoutParams{7}, buildAutoLayoutNotification, parseAutoLayoutNotification, kNotification,
                    "AutoLayout");
    expectRoundTrip(SetStreamLayoutPositionParams{8, 12}, buildSetStreamLayoutPositionNotification,
                    parseSetStreamLayoutPositionNotification, kNotification, "SetStreamLayoutPostition");

    expectRoundTrip(
        StartStreamParams{9, 0}, [](const auto* p, char* b, int c) { return buildStartStreamRequest(p, 4, b, c); },
        parseStartStreamRequest, kRequest, "StartStream");
    expectRoundTrip(
        ResumeStreamParams{10, 12}, [](const auto* p, char* b, int c) { return buildResumeStreamRequest(p, 5, b, c); },
        parseResumeStreamRequest, kRequest, "ResumeStream");
    expectRoundTrip(
        UnmuteStreamParams{11}, [](const auto* p, char* b, int c) { return buildUnmuteStreamRequest(p, 6, b, c); },
        parseUnmuteStreamRequest, kRequest, "UnmuteStream");
    expectRoundTrip(
        StartStreamResultParams{-994, 12},
        [](const auto* p, char* b, int c) { return buildStartStreamResult(p, 4, b, c); }, parseStartStreamResult,
        kResponse, nullptr);
    expectRoundTrip(
        ResumeStreamResultParams{0, 13},
        [](const auto* p, char* b, int c) { return buildResumeStreamResult(p, 5, b, c); }, parseResumeStreamResult,
        kResponse, nullptr);
    expectRoundTrip(
        UnmuteStreamResultParams{-987, 14},
        [](const auto* p, char* b, int c) { return buildUnmuteStreamResult(p, 6, b, c); }, parseUnmuteStreamResult,
        kResponse, nullptr);

    expectRoundTrip(StreamLayoutChangedParams{15, 12, kI32Min, kI32Max, -1, 0, 4, 60},
                    buildStreamLayoutChangedNotification, parseStreamLayoutChangedNotification, kNotification,
                    "StreamLayoutChanged");
    expectRoundTrip(ReqKeyFrameParams{16}, buildReqKeyFrameNotification, parseReqKeyFrameNotification, kNotification,
                    "ReqKeyFrame");
    expectRoundTrip(ServerReqKeyFrameParams{17}, buildServerReqKeyFrameNotification, parseServerReqKeyFrameNotification,
                    kNotification, "ReqKeyFrame");
}

TEST(StreamMessages, OpenStreamReadersKeepWhatTheyCouldRead) {
    // AUDIO_CODEC 2 is out of range: refused, but every other field (the nonces included) is stored.
    auto message =
        received(R"({"METHOD":"OpenStream","ID":1,"PARAMS":{"TYPE":1,"ENCRYPTION_TYPE":1,"VIDEO_CODEC":1,"WIDTH":1,)"
                 R"("HEIGHT":2,"AUDIO_CODEC":2,"SAMPLE_RATE":3,"NUM_OF_CHANNELS":4,"BITS_PER_CHANNEL":5,)"
                 R"("FRAMES_PER_CHUNK":6,"POSITION":7,"VIDEO_NONCE":8,"AUDIO_NONCE":9}})");
    OpenStreamParams params;
    initOpenStreamParams(&params);
    params.audioCodec = -1;
    EXPECT_EQ(parseOpenStreamRequest(message.get(), &params), -998);
    EXPECT_EQ(params.audioCodec, -1);
    EXPECT_EQ(params.framesPerChunk, 6);
    EXPECT_EQ(params.videoNonce, 8u);
    EXPECT_EQ(params.audioNonce, 9u);
    EXPECT_STREQ(params.name, "");

    // Without NAME (and with everything else) it is accepted with an empty name.
    message =
        received(R"({"METHOD":"OpenStream","ID":1,"PARAMS":{"TYPE":1,"ENCRYPTION_TYPE":1,"VIDEO_CODEC":1,"WIDTH":1,)"
                 R"("HEIGHT":2,"AUDIO_CODEC":1,"SAMPLE_RATE":3,"NUM_OF_CHANNELS":4,"BITS_PER_CHANNEL":5,)"
                 R"("FRAMES_PER_CHUNK":6,"POSITION":7,"VIDEO_NONCE":8,"AUDIO_NONCE":9}})");
    initOpenStreamParams(&params);
    EXPECT_EQ(parseOpenStreamRequest(message.get(), &params), 0);
    EXPECT_STREQ(params.name, "");

    // An error response gives its code, whether bare or with a message, and leaves the stream ID alone.
    for (const char* text : {R"({"ID":1,"ERROR":-986})", R"({"ID":1,"ERROR":{"CODE":-986,"MESSAGE":"bQ=="}})"}) {
        SCOPED_TRACE(text);
        OpenStreamResultParams result = {5, 77, 0, 0};
        EXPECT_EQ(parseOpenStreamResult(received(text).get(), &result), 0);
        EXPECT_EQ(result.result, -986);
        EXPECT_EQ(result.streamId, 77u);
    }
    OpenStreamResultParams result = {5, 77, 0, 0};
    EXPECT_EQ(parseOpenStreamResult(received(R"({"ID":1,"RESULT":{"STREAM_ID":3,"VIDEO_NONCE":1}})").get(), &result),
              -998);
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(result.streamId, 3u);
}

TEST(StreamMessages, StreamRequestsAndResultsFollowTheirOwnRules) {
    struct Case {
        const char* params;
        int startResult;
        int32_t startPosition; // starting from 9
        int resumeResult;
        int32_t resumePosition;
    };
    const Case cases[] = {
        {R"({"STREAM_ID":3,"POSITION":12})", 0, 12, 0, 12},
        {R"({"STREAM_ID":3,"POSITION":13})", -998, 9, 0, 1},
        {R"({"STREAM_ID":3,"POSITION":-1})", -998, 9, 0, 1},
        {R"({"STREAM_ID":3})", -998, 9, 0, 1},
        {R"({"POSITION":4})", -998, 4, -998, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto message = received(std::string(R"({"METHOD":"StartStream","ID":1,"PARAMS":)") + c.params + "}");
        StartStreamParams start = {0, 9};
        EXPECT_EQ(parseStartStreamRequest(message.get(), &start), c.startResult);
        EXPECT_EQ(start.position, c.startPosition);
        ResumeStreamParams resume = {0, 9};
        EXPECT_EQ(parseResumeStreamRequest(message.get(), &resume), c.resumeResult);
        EXPECT_EQ(resume.position, c.resumePosition);
    }

    struct ResultCase {
        const char* text;
        int result;
        int32_t errorCode; // starting from 5
        uint32_t streamId; // starting from 77
    };
    const ResultCase results[] = {
        {R"({"ID":1,"RESULT":{"STREAM_ID":3}})", 0, 0, 3},
        {R"({"ID":1,"RESULT":{"STREAM_ID":3,"ERROR_CODE":-994}})", 0, -994, 3},
        {R"({"ID":1,"RESULT":{"ERROR_CODE":-994}})", -998, -994, 77},
        {R"({"ID":1,"RESULT":{"STREAM_ID":3,"ERROR_CODE":"x"}})", 0, 0, 3},
        {R"({"ID":1,"ERROR":-992})", 0, -992, 77},
        {R"({"ID":1,"RESULT":5})", -998, 0, 77},
    };
    for (const auto& c : results) {
        SCOPED_TRACE(c.text);
        auto message = received(c.text);
        StartStreamResultParams start = {5, 77};
        EXPECT_EQ(parseStartStreamResult(message.get(), &start), c.result);
        EXPECT_EQ(start.errorCode, c.errorCode);
        EXPECT_EQ(start.streamId, c.streamId);
        UnmuteStreamResultParams unmute = {5, 77};
        EXPECT_EQ(parseUnmuteStreamResult(message.get(), &unmute), c.result);
        EXPECT_EQ(unmute.errorCode, c.errorCode);
    }
}

TEST(StreamMessages, LayoutChangesNeedAllButTheFrameRate) {
    auto message = received(
        R"({"METHOD":"StreamLayoutChanged","PARAMS":{"STREAM_ID":3,"POSITION":5,"X":1,"Y":2,"WIDTH":3,"HEIGHT":4,"NUM_OF_PROJECTINGS":2}})");
    StreamLayoutChangedParams layout;
    initStreamLayoutChangedParams(&layout);
    layout.fpsMaximum = 25;
    EXPECT_EQ(parseStreamLayoutChangedNotification(message.get(), &layout), 0);
    EXPECT_EQ(layout.fpsMaximum, 25);
    EXPECT_EQ(layout.numOfProjectings, 2);

    message = received(
        R"({"METHOD":"StreamLayoutChanged","PARAMS":{"STREAM_ID":3,"POSITION":5,"X":1,"Y":2,"WIDTH":3,"HEIGHT":4,"FPS_MAXIMUM":60}})");
    initStreamLayoutChangedParams(&layout);
    EXPECT_EQ(parseStreamLayoutChangedNotification(message.get(), &layout), -998);
    const StreamLayoutChangedParams expected = {3, 5, 1, 2, 3, 4, 0, 60};
    EXPECT_TRUE(rpctest::sameRecord(expected, layout));
}

} // namespace
