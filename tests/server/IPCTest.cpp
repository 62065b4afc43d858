// test-lock: ipc-port
// The local IPC link on its fixed loopback port: an H.264 file and a PCM file that ffmpeg made pass from IPCClient
// through IPCServer unchanged (compared with cmp), a newer connection replaces the older one, channels of other
// kinds are closed, and the server listens on the loopback address only (as ss reports it).
#include "source/Utils/ErrorCode.h"
#include "source/server/IPCClient.h"
#include "source/server/IPCServer.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testsupport::quote;
using testsupport::run;

// What the owner of the server hears: every frame and chunk with its time stamp, in order.
class Sink : public PLX::IPCServer::VideoListener, public PLX::IPCServer::AudioListener {
public:
    struct Piece {
        uint64_t timestamp;
        bool keyFrame;
        Bytes bytes;
    };

    void onIPCVideoConfigChanged(uint32_t codec, uint32_t width, uint32_t height) override {
        std::lock_guard<std::mutex> lock(mMutex);
        configs.push_back(servertest::line("Config", codec, width, height));
    }
    void onIPCVideoData(uint64_t timestamp, bool keyFrame, const uint8_t* data, int length) override {
        add(video, Piece{timestamp, keyFrame, Bytes(data, data + length)});
    }
    void onIPCVideoDataEnded() override {}
    void onIPCVideoError(int) override {}
    void onIPCVideoAckTimeout(uint32_t) override {}
    void onIPCVideoAckReady(uint32_t) override {}
    void onIPCAudioData(uint64_t timestamp, const uint8_t* data, int length) override {
        add(audio, Piece{timestamp, true, Bytes(data, data + length)});
    }
    void onIPCAudioDataEnded() override {}
    void onIPCAudioError(int) override {}

    // Waits until the pieces of a kind hold at least count entries; false when they do not in time.
    bool waitFor(const std::vector<Piece>& pieces, size_t count, std::chrono::milliseconds within = 20s) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, within, [&] { return pieces.size() >= count; });
    }
    std::vector<Piece> snapshot(const std::vector<Piece>& pieces) {
        std::lock_guard<std::mutex> lock(mMutex);
        return pieces;
    }

    std::vector<std::string> configs;
    std::vector<Piece> video;
    std::vector<Piece> audio;

private:
    void add(std::vector<Piece>& pieces, Piece piece) {
        std::lock_guard<std::mutex> lock(mMutex);
        pieces.push_back(std::move(piece));
        mChanged.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
};

// The NAL units of an Annex B stream, each with the start code in front of it, so that joined they give the file.
std::vector<Bytes> splitAtStartCodes(const Bytes& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

Bytes joined(const std::vector<Sink::Piece>& pieces) {
    Bytes all;
    for (const Sink::Piece& piece : pieces) {
        all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return all;
}

class IPCTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestKeys::shared();
        ASSERT_EQ(mServer.open(&mSink, &mSink), 0);
    }

    Sink mSink;
    PLX::IPCServer mServer;
};

TEST(IPCClientTest, SendsBeforeOpenAreRefused) {
    PLX::IPCClient client;
    const uint8_t byte = 0;
    EXPECT_EQ(client.sendVideo(0, 1, 2, 2, 1, &byte, 1), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(client.sendAudio(0, &byte, 1), PLX::eErrorCodeNotInitialized);
}

TEST_F(IPCTest, AnFfmpegH264FileAndAPcmFilePassThroughUnchanged) {
    testsupport::TempDir dir;
    const std::string h264 = dir / "clip.h264";
    const std::string pcm = dir / "clip.pcm";
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 "
                  "-pix_fmt yuv420p -g 25 -f h264 " +
                  quote(h264) +
                  " && ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:sample_rate=44100 "
                  "-t 2 -ac 2 -f s16le " +
                  quote(pcm))
                  .exitCode,
              0);
    const Bytes video = testsupport::bytesOf(testsupport::readFile(h264));
    const Bytes sound = testsupport::bytesOf(testsupport::readFile(pcm));
    const std::vector<Bytes> units = splitAtStartCodes(video);
    ASSERT_GT(units.size(), 50u);

    PLX::IPCClient client;
    ASSERT_EQ(client.open(), 0);
    uint64_t timestamp = 1000;
    for (const Bytes& unit : units) {
        ASSERT_EQ(client.sendVideo(timestamp++, 1, 320, 240, 1, unit.data(), static_cast<int>(unit.size())), 0);
    }
    constexpr size_t kChunk = 512 * 2 * 2; // 512 frames of two 16-bit channels
    size_t chunks = 0;
    for (size_t at = 0; at < sound.size(); at += kChunk, ++chunks) {
        const int length = static_cast<int>(std::min(kChunk, sound.size() - at));
        ASSERT_EQ(client.sendAudio(timestamp++, sound.data() + at, length), 0);
    }

    ASSERT_TRUE(mSink.waitFor(mSink.video, units.size()));
    ASSERT_TRUE(mSink.waitFor(mSink.audio, chunks));
    const std::vector<Sink::Piece> frames = mSink.snapshot(mSink.video);
    EXPECT_EQ(frames.front().timestamp, 1000u);
    EXPECT_EQ(frames.back().timestamp, 1000u + units.size() - 1);
    testsupport::writeFile(dir / "received.h264", joined(frames).data(), video.size());
    const Bytes received = joined(mSink.snapshot(mSink.audio));
    testsupport::writeFile(dir / "received.pcm", received.data(), received.size());
    EXPECT_EQ(run("cmp " + quote(h264) + " " + quote(dir / "received.h264")).exitCode, 0);
    EXPECT_EQ(run("cmp " + quote(pcm) + " " + quote(dir / "received.pcm")).exitCode, 0);
    EXPECT_EQ(mSink.configs, std::vector<std::string>{"Config 1 320 240"});
    client.close();
}

TEST_F(IPCTest, ANewerConnectionReplacesTheOlderOne) {
    PLX::IPCClient older;
    PLX::IPCClient newer;
    const uint8_t a = 'a';
    const uint8_t b = 'b';
    ASSERT_EQ(older.open(), 0);
    ASSERT_EQ(older.sendVideo(1, 1, 8, 8, 1, &a, 1), 0);
    ASSERT_TRUE(mSink.waitFor(mSink.video, 1));
    ASSERT_EQ(newer.open(), 0);
    ASSERT_EQ(newer.sendVideo(2, 1, 8, 8, 1, &b, 1), 0);
    ASSERT_TRUE(mSink.waitFor(mSink.video, 2));

    // The older connection has been closed: what it still sends never arrives, and its sends soon fail.
    int result = 0;
    for (int i = 0; i < 100 && result == 0; ++i) {
        result = older.sendVideo(3, 1, 8, 8, 1, &a, 1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(result, 0);
    ASSERT_EQ(newer.sendVideo(4, 1, 8, 8, 1, &b, 1), 0);
    ASSERT_TRUE(mSink.waitFor(mSink.video, 3));
    std::vector<uint64_t> timestamps;
    for (const Sink::Piece& piece : mSink.snapshot(mSink.video)) {
        timestamps.push_back(piece.timestamp);
    }
    EXPECT_EQ(timestamps, (std::vector<uint64_t>{1, 2, 4}));
}

TEST_F(IPCTest, ChannelsOfOtherKindsAreClosed) {
    for (const uint32_t code : {PLX::kChannelTypeCodeHid, PLX::kChannelTypeCodeData, PLX::kChannelTypeCodeCommand}) {
        std::unique_ptr<PLX::Socket> socket = servertest::connectTo(PLX::IPCServer::kPort);
        ASSERT_TRUE(socket);
        const Bytes request = servertest::requestBlock(code, 0);
        ASSERT_EQ(socket->send(request.data(), static_cast<int>(request.size()), 5000), PLX::kHandshakeRequestSize);
        uint8_t reply[PLX::kHandshakeReplySize];
        ASSERT_EQ(socket->recv(reply, sizeof(reply), 10000), PLX::kHandshakeReplySize);
        uint8_t byte;
        EXPECT_EQ(socket->recv(&byte, 1, 10000), PLX::eErrorCodeEof) << std::hex << code;
    }
}

TEST_F(IPCTest, TheServerListensOnTheLoopbackAddressOnly) {
    const testsupport::CommandResult listening = run("ss -ltnH 'sport = :8356'");
    ASSERT_EQ(listening.exitCode, 0);
    EXPECT_NE(listening.output.find("127.0.0.1:8356"), std::string::npos) << listening.output;
    EXPECT_EQ(listening.output.find("0.0.0.0:8356"), std::string::npos) << listening.output;
    EXPECT_EQ(listening.output.find("*:8356"), std::string::npos) << listening.output;
}

} // namespace
