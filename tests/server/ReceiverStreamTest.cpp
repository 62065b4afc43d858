// test-labels: e2e
// A sender's stream against the test receiver in a process of its own: the stream opened over the command channel,
// its video and audio channels connected by the sending side's OutputStream, frames and sound written out by the
// receiver exactly as sent, key-frame requests, a channel reset that the sender answers by connecting the video
// channel again (and the frames after it still arrive), data channels that name someone else's stream refused,
// and the connection limit.
#include "source/Utils/ErrorCode.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/InputStream.h"
#include "source/transport/OutputStream.h"
#include "source/transport/VideoChannel.h"
#include "tests/server/SenderScript.h"
#include "tests/support/TestReceiverProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using servertest::SenderScript;
using testsupport::eventually;
using testsupport::TestKeys;
using testsupport::TestReceiverProcess;

class NoStreamEvents : public PLX::Stream::Listener {
public:
    void onStreamEvent(PLX::Stream*, int) override {}
};

class QuietVideoChannel : public PLX::VideoChannel::Listener {
public:
    std::atomic<int> failures{0};
    void onVideoChannelHandshakeFailed(PLX::VideoChannel*, int) override { ++failures; }
    void onVideoChannelHandshakeDone(PLX::VideoChannel*) override {}
    void onVideoChannelConnectionFailed(PLX::VideoChannel*, int) override { ++failures; }
    void onVideoChannelConnected(PLX::VideoChannel*) override {}
    void onVideoChannelDisconnected(PLX::VideoChannel*) override { ++failures; }
    void onVideoChannelConfigChanged(PLX::VideoChannel*, uint32_t, uint32_t, uint32_t) override {}
    void onVideoChannelData(PLX::VideoChannel*, uint64_t, bool, const uint8_t*, int) override {}
    void onVideoChannelDataEnded(PLX::VideoChannel*) override {}
    void onVideoChannelReadTimeout(PLX::VideoChannel*) override {}
    void onVideoChannelError(PLX::VideoChannel*, int) override { ++failures; }
    void onVideoChannelAckTimeout(PLX::VideoChannel*, uint32_t) override {}
    void onVideoChannelAckReady(PLX::VideoChannel*, uint32_t) override {}
};

PLX::OpenStreamParams screenStream() {
    PLX::OpenStreamParams params{};
    params.type = 1;
    std::strncpy(params.name, "SCREEN0", sizeof(params.name) - 1);
    params.encryptionType = 1;
    params.videoCodec = 1;
    params.width = 1280;
    params.height = 720;
    params.audioCodec = 1;
    params.sampleRate = 44100;
    params.numOfChannels = 2;
    params.bitsPerChannel = 16;
    params.framesPerChunk = 512;
    params.position = 1;
    params.videoNonce = 0x0102030405060708ull;
    params.audioNonce = 0x1112131415161718ull;
    return params;
}

std::string frameBytes(int number, size_t size) {
    std::string frame(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        frame[i] = static_cast<char>((number * 31 + static_cast<int>(i)) & 0xFF);
    }
    return frame;
}

std::string fileText(const TestReceiverProcess& receiver, const std::string& name) {
    return std::filesystem::exists(receiver.path(name)) ? testsupport::readFile(receiver.path(name)) : std::string();
}

// A logged-in sender with one open stream (its channels connected by an OutputStream) and the receiver's ids.
struct OpenedStream {
    explicit OpenedStream(const TestReceiverProcess& process) : receiver(process), sender(TestKeys::shared()) {}

    bool open() {
        if (sender.connect(receiver.port()) != 0 || !sender.greet()) {
            return false;
        }
        const auto login = sender.logIn("Ann", "");
        if (!login || login->result != 0) {
            return false;
        }
        clientId = login->clientId;
        const PLX::OpenStreamParams params = screenStream();
        const auto opened = sender.openStream(params);
        if (!opened || opened->result != 0) {
            return false;
        }
        streamId = opened->streamId;
        videoNonce = opened->videoNonce;
        const std::vector<uint8_t> key = sender.sessionKey();
        return stream.preOpen(clientId, 1, key.data(), &params) == 0 &&
               stream.open("127.0.0.1", receiver.port(), streamId, opened->videoNonce, opened->audioNonce, &events,
                           nullptr, nullptr) == 0 &&
               sender.next("StreamReady").has_value();
    }

    bool start() {
        const int id = sender.nextId();
        const PLX::StartStreamParams start{streamId, 1};
        if (sender.sendBuilt([&](char* b, int c) { return PLX::buildStartStreamRequest(&start, id, b, c); }) != 0) {
            return false;
        }
        const auto answer = sender.next("");
        PLX::StartStreamResultParams result{};
        return answer && PLX::parseStartStreamResult(SenderScript::message(*answer).get(), &result) == 0 &&
               result.errorCode == 0 && result.streamId == streamId && stream.start() == 0;
    }

    std::string stem() const { return std::to_string(clientId) + "-" + std::to_string(streamId); }

    const TestReceiverProcess& receiver;
    SenderScript sender;
    NoStreamEvents events;
    PLX::OutputStream stream;
    uint32_t clientId = 0;
    uint32_t streamId = 0;
    // The receiver's nonce of the video channel: the first counter of what is sent on it.
    uint64_t videoNonce = 0;
};

PLX::DataChannelParams channelParams(OpenedStream& opened) {
    const std::vector<uint8_t> key = opened.sender.sessionKey();
    PLX::DataChannelParams params;
    params.encryptionType = 1;
    std::memcpy(params.key, key.data(), key.size());
    params.maximumPacketSize = PLX::VideoChannel::kMaximumPacketSize;
    params.sendCounter = opened.videoNonce;
    params.receiveCounter = screenStream().videoNonce;
    return params;
}

// A video channel to host naming clientId and the opened stream, keyed as the owner's: the receiver closes it, and
// whatever is sent before that is not taken.
void expectChannelRefused(const TestReceiverProcess& receiver, OpenedStream& opened, const char* host,
                          uint32_t clientId) {
    QuietVideoChannel listener;
    PLX::VideoChannel channel;
    const PLX::DataChannelParams params = channelParams(opened);
    if (channel.open(&listener, host, receiver.port(), clientId, opened.streamId, &params) == 0) {
        const std::string frame = frameBytes(9, 300);
        EXPECT_TRUE(eventually(
            [&] {
                channel.sendVideoData(9, true, 640, 360, 1, reinterpret_cast<const uint8_t*>(frame.data()),
                                      static_cast<int>(frame.size()), 0);
                return listener.failures.load() > 0;
            },
            20s));
        EXPECT_EQ(fileText(receiver, "video-" + opened.stem() + ".h264").find(frame), std::string::npos);
    }
    channel.close();
}

// The owner's stream carries its next frame.
void expectStreamStillRuns(const TestReceiverProcess& receiver, OpenedStream& opened) {
    const std::string frame = frameBytes(10, 400);
    ASSERT_EQ(opened.stream.sendVideoData(10, true, 1280, 720, reinterpret_cast<const uint8_t*>(frame.data()),
                                          static_cast<int>(frame.size()), 0),
              0);
    EXPECT_TRUE(eventually(
        [&] { return fileText(receiver, "video-" + opened.stem() + ".h264").find(frame) != std::string::npos; }, 20s));
}

TEST(ReceiverStream, FramesAndSoundArriveAsSentAndKeyFramesAreAskedFor) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--key-frames", "200"})) << receiver.output();
    OpenedStream opened(receiver);
    ASSERT_TRUE(opened.open());
    const auto event = receiver.waitEvent("stream-opened ");
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, "stream-opened " + opened.stem().replace(opened.stem().find('-'), 1, " ") + " 1 SCREEN0");
    ASSERT_TRUE(opened.start());
    EXPECT_TRUE(receiver.waitEvent("stream-started "));

    std::string video;
    std::string sound;
    for (int n = 0; n < 20; ++n) {
        const std::string frame = frameBytes(n, 1000 + static_cast<size_t>(n) * 37);
        const std::string chunk = frameBytes(n + 100, 2048);
        ASSERT_EQ(opened.stream.sendVideoData(1000 + static_cast<uint64_t>(n), n % 10 == 0, 1280, 720,
                                              reinterpret_cast<const uint8_t*>(frame.data()),
                                              static_cast<int>(frame.size()), 0),
                  0);
        ASSERT_EQ(opened.stream.sendAudioData(2000 + static_cast<uint64_t>(n),
                                              reinterpret_cast<const uint8_t*>(chunk.data()),
                                              static_cast<int>(chunk.size())),
                  0);
        video += frame;
        sound += chunk;
    }
    const std::string stem = opened.stem();
    EXPECT_TRUE(eventually([&] { return fileText(receiver, "video-" + stem + ".h264").size() >= video.size(); }, 20s));
    EXPECT_TRUE(eventually([&] { return fileText(receiver, "audio-" + stem + ".pcm").size() >= sound.size(); }, 20s));
    EXPECT_EQ(fileText(receiver, "video-" + stem + ".h264"), video);
    EXPECT_EQ(fileText(receiver, "audio-" + stem + ".pcm"), sound);
    const std::string frames = fileText(receiver, "video-" + stem + ".frames");
    EXPECT_EQ(frames.substr(0, frames.find('\n')), "1000 1 1000");
    EXPECT_TRUE(receiver.waitEvent("video-config " + std::to_string(opened.clientId) + " " +
                                   std::to_string(opened.streamId) + " 1 1280 720"));

    const auto keyFrame = opened.sender.next("ReqKeyFrame");
    ASSERT_TRUE(keyFrame);
    uint32_t asked = 0;
    EXPECT_EQ(PLX::parseStreamParams(SenderScript::message(*keyFrame).get(), &asked), 0);
    EXPECT_EQ(asked, opened.streamId);

    opened.stream.close();
    EXPECT_EQ(receiver.stop(), 0);
}

TEST(ReceiverStream, AChannelResetIsAnsweredByANewVideoChannelThatCarriesTheStreamOn) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start()) << receiver.output();
    OpenedStream opened(receiver);
    ASSERT_TRUE(opened.open());
    ASSERT_TRUE(opened.start());
    const std::string stem = opened.stem();
    const std::string before = frameBytes(1, 500);
    ASSERT_EQ(opened.stream.sendVideoData(1, true, 1280, 720, reinterpret_cast<const uint8_t*>(before.data()),
                                          static_cast<int>(before.size()), 0),
              0);
    ASSERT_TRUE(eventually([&] { return fileText(receiver, "video-" + stem + ".h264") == before; }, 20s));

    receiver.command("reset " + std::to_string(opened.clientId) + " " + std::to_string(opened.streamId) + " video");
    const auto reset = opened.sender.next("NotifyChannelReset");
    ASSERT_TRUE(reset);
    PLX::NotifyChannelResetParams params{};
    ASSERT_EQ(PLX::parseNotifyChannelResetNotification(SenderScript::message(*reset).get(), &params), 0);
    EXPECT_EQ(params.streamId, opened.streamId);
    EXPECT_EQ(params.channelType, 2);
    EXPECT_EQ(params.reason, PLX::eErrorCodeTryAgain);

    ASSERT_EQ(opened.stream.resetVideoChannel(), 0);
    // The receiver replaces the old channel and starts the new one; frames sent from then on arrive.
    const std::string after = frameBytes(2, 700);
    ASSERT_TRUE(eventually(
        [&] {
            opened.stream.sendVideoData(2, true, 1280, 720, reinterpret_cast<const uint8_t*>(after.data()),
                                        static_cast<int>(after.size()), 0);
            return fileText(receiver, "video-" + stem + ".h264").find(after) != std::string::npos;
        },
        20s));
    EXPECT_EQ(fileText(receiver, "video-" + stem + ".h264").substr(0, before.size()), before);
    EXPECT_EQ(receiver.countEvents("stream-opened "), 1u);
    opened.stream.close();
    EXPECT_EQ(receiver.stop(), 0);
}

TEST(ReceiverStream, DataChannelsNamingAnotherClientsStreamAreRefused) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start()) << receiver.output();
    OpenedStream opened(receiver);
    ASSERT_TRUE(opened.open());
    ASSERT_TRUE(opened.start());

    // A second sender, logged in, and one that never logs in: both name the first sender's stream.
    SenderScript intruder(TestKeys::shared());
    ASSERT_EQ(intruder.connect(receiver.port()), 0);
    ASSERT_TRUE(intruder.greet());
    const auto login = intruder.logIn("Eve", "");
    ASSERT_TRUE(login && login->result == 0);
    SenderScript stranger(TestKeys::shared());
    ASSERT_EQ(stranger.connect(receiver.port()), 0);

    for (const uint32_t clientId : {login->clientId, 0xABCDEFu}) {
        SCOPED_TRACE(clientId);
        expectChannelRefused(receiver, opened, "127.0.0.1", clientId);
    }
    expectStreamStillRuns(receiver, opened);
    EXPECT_EQ(fileText(receiver, "video-" + opened.stem() + ".h264"), frameBytes(10, 400));
    opened.stream.close();
    EXPECT_EQ(receiver.stop(), 0);
}

// The owner's own client id, stream id and session key, but a connection from another address than the owner's
// session: refused. The same channel from the owner's address is taken.
TEST(ReceiverStream, AChannelFromAnotherAddressThanTheOwnersIsRefused) {
    // A second local address, on loopback of this test's private network namespace.
    const std::string other = "198.51.100.7";
    const testsupport::CommandResult added = testsupport::run("ip addr replace " + other + "/32 dev lo 2>&1");
    if (added.exitCode != 0) {
        GTEST_SKIP() << "no second local address: " << added.output;
    }
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--listen", other})) << receiver.output();
    OpenedStream opened(receiver);
    ASSERT_TRUE(opened.open());
    ASSERT_TRUE(opened.start());

    expectChannelRefused(receiver, opened, other.c_str(), opened.clientId);
    expectStreamStillRuns(receiver, opened);

    QuietVideoChannel listener;
    PLX::VideoChannel channel;
    const PLX::DataChannelParams params = channelParams(opened);
    ASSERT_EQ(channel.open(&listener, "127.0.0.1", receiver.port(), opened.clientId, opened.streamId, &params), 0);
    const std::string frame = frameBytes(11, 500);
    const std::string before = fileText(receiver, "video-" + opened.stem() + ".h264");
    EXPECT_TRUE(eventually(
        [&] {
            channel.sendVideoData(11, true, 640, 360, 1, reinterpret_cast<const uint8_t*>(frame.data()),
                                  static_cast<int>(frame.size()), 0);
            return fileText(receiver, "video-" + opened.stem() + ".h264").size() > before.size();
        },
        20s));
    channel.close();
    opened.stream.close();
    EXPECT_EQ(receiver.stop(), 0);
}

TEST(ReceiverStream, TheConnectionLimitAnswersKickOutTwo) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--max-clients", "1"})) << receiver.output();
    SenderScript first(TestKeys::shared());
    ASSERT_EQ(first.connect(receiver.port()), 0);
    ASSERT_TRUE(first.greet());
    ASSERT_TRUE(receiver.waitEvent("client-added "));

    SenderScript second(TestKeys::shared());
    ASSERT_EQ(second.connect(receiver.port()), 0);
    const auto kick = second.next("KickOut");
    ASSERT_TRUE(kick);
    EXPECT_EQ(PLX::getIntParams(SenderScript::message(*kick).get(), -1), PLX::kKickOutReasonFull);
    EXPECT_NE(second.client().waitEnded(), 0);
    EXPECT_EQ(receiver.countEvents("client-added "), 1u);

    // A moderator client is let in over the limit, but kept only when its moderator log-in succeeds.
    SenderScript moderator(TestKeys::shared());
    ASSERT_EQ(moderator.connect(receiver.port(), 4), 0);
    ASSERT_TRUE(moderator.greet(4));
    const auto refused = moderator.logIn("Mod", "wrong");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, PLX::eErrorCodeInvalid);
    const auto turnedAway = moderator.next("KickOut");
    ASSERT_TRUE(turnedAway);
    EXPECT_EQ(PLX::getIntParams(SenderScript::message(*turnedAway).get(), -1), PLX::kKickOutReasonFull);
    EXPECT_TRUE(receiver.waitEvent("client-removed "));
    EXPECT_EQ(receiver.stop(), 0);
}

// A sender that says ByeBye leaves the receiver's table at once: the next sender gets its place.
TEST(ReceiverStream, ASenderThatSaysByeByeLeavesItsPlaceToTheNext) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--max-clients", "1"})) << receiver.output();
    SenderScript first(TestKeys::shared());
    ASSERT_EQ(first.connect(receiver.port()), 0);
    ASSERT_TRUE(first.greet());
    ASSERT_TRUE(first.logIn("Ann", ""));
    ASSERT_EQ(first.sendBuilt([](char* b, int c) { return PLX::buildIntNotification(PLX::eRpcMethodByeBye, 0, b, c); }),
              0);
    EXPECT_TRUE(receiver.waitEvent("byebye "));
    EXPECT_TRUE(receiver.waitEvent("client-removed "));

    SenderScript second(TestKeys::shared());
    ASSERT_EQ(second.connect(receiver.port()), 0);
    ASSERT_TRUE(second.greet());
    EXPECT_FALSE(second.next("KickOut", std::chrono::seconds(2)));
    EXPECT_EQ(receiver.countEvents("client-added "), 2u);
    EXPECT_EQ(receiver.stop(), 0);
}

// A remote-view stream (type 2) carries the receiver's picture to the sender once it starts.
TEST(ReceiverStream, ARemoteViewStreamBringsTheReceiversFramesToTheSender) {
    TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--remote-view"})) << receiver.output();
    SenderScript sender(TestKeys::shared());
    ASSERT_EQ(sender.connect(receiver.port()), 0);
    ASSERT_TRUE(sender.greet());
    const auto login = sender.logIn("Ann", "");
    ASSERT_TRUE(login && login->result == 0);
    PLX::OpenStreamParams params = screenStream();
    params.type = 2;
    params.audioCodec = 0;
    const auto opened = sender.openStream(params);
    ASSERT_TRUE(opened && opened->result == 0);

    class Frames : public PLX::Stream::VideoDataListener {
    public:
        std::atomic<int> count{0};
        void onStreamHandleVideoConnectionFailed(PLX::Stream*, int) override {}
        void onStreamHandleVideoConfigChanged(PLX::Stream*, uint32_t, uint32_t, uint32_t) override {}
        void onStreamHandleVideoData(PLX::Stream*, uint64_t, bool, const uint8_t* data, int length) override {
            if (std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))
                    .rfind("remote view frame ", 0) == 0) {
                ++count;
            }
        }
        void onStreamHandleVideoDataEnded(PLX::Stream*) override {}
        void onStreamHandleVideoDataTimeout(PLX::Stream*) override {}
        void onStreamHandleVideoDataError(PLX::Stream*, int) override {}
        void onStreamHandleVideoDataAckReady(PLX::Stream*, uint32_t) override {}
        void onStreamHandleVideoDataAckTimeout(PLX::Stream*, uint32_t) override {}
    } frames;
    NoStreamEvents events;
    PLX::InputStream stream;
    const std::vector<uint8_t> key = sender.sessionKey();
    ASSERT_EQ(stream.preOpen(login->clientId, 1, key.data(), &params), 0);
    ASSERT_EQ(stream.open("127.0.0.1", receiver.port(), opened->streamId, opened->videoNonce, opened->audioNonce,
                          &events, &frames, nullptr),
              0);
    ASSERT_TRUE(sender.next("StreamReady"));
    const int id = sender.nextId();
    const PLX::StartStreamParams start{opened->streamId, 1};
    ASSERT_EQ(sender.sendBuilt([&](char* b, int c) { return PLX::buildStartStreamRequest(&start, id, b, c); }), 0);
    ASSERT_TRUE(sender.next(""));
    EXPECT_TRUE(eventually([&] { return frames.count.load() >= 3; }, 20s));
    stream.close();
    EXPECT_EQ(receiver.stop(), 0);
}

} // namespace
