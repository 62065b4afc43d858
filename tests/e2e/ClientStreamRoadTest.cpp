// test-labels: e2e
// The screen stream against the test receiver in another process: OpenStream "SCREEN0" with its video and audio
// channels, StreamReady, start, frames and sound arriving as sent, pause, resume, mute, unmute and stop as the
// listener and the receiver see them, a thumbnail sent with the registry's sendImage arriving byte for byte, and
// the stream closed by the log-out of a disconnect.
#include "tests/e2e/ClientRoad.h"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>

namespace {

using namespace clientroad;

std::vector<uint8_t> pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(ClientRoad, ScreenStreamFramesControlAndThumbnail) {
    startReceiver();
    connect("1/0");
    logIn();
    PLX::Client* session = client();
    ASSERT_NE(session, nullptr);

    size_t mark = recorder.size();
    ASSERT_EQ(session->openStream(1, "SCREEN0", 640, 360, 1, 48000, 2, 16, 480, 1, 1, nullptr, nullptr), 0);
    const std::string opened = recorder.waitForPrefix("streamOpened:", mark);
    ASSERT_FALSE(opened.empty()) << testing::PrintToString(recorder.lines());
    EXPECT_EQ(recorder.linesFrom(mark), (Lines{opened}));
    const std::string sid = opened.substr(opened.find(':') + 1);
    PLX::Stream* stream = recorder.lastStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(stream->getName(), "SCREEN0");
    const std::optional<std::string> receiverStream = receiver.waitEvent("stream-opened ");
    ASSERT_TRUE(receiverStream);
    const std::vector<std::string> fields = words(*receiverStream);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[1], receiverClientId);
    EXPECT_EQ(fields[2], std::to_string(stream->getPeerStreamId()));
    EXPECT_EQ(fields[3], "1");
    EXPECT_EQ(fields[4], "SCREEN0");
    const std::string stem = receiverClientId + "-" + fields[2];

    // Each control: what the listener hears, and what the receiver records.
    const auto control = [&](const std::function<void()>& act, const Lines& heard, const std::string& recorded) {
        const size_t before = recorder.size();
        act();
        ASSERT_TRUE(recorder.waitForSize(before + heard.size())) << testing::PrintToString(recorder.lines());
        EXPECT_EQ(recorder.linesFrom(before), heard);
        EXPECT_TRUE(receiver.waitEvent(recorded + " " + receiverClientId + " " + fields[2])) << recorded;
    };
    control([&] { rg.startStream(kUid, 1); }, {"streamStarted:" + sid}, "stream-started");

    std::vector<uint8_t> video;
    std::vector<uint8_t> sound;
    for (int frame = 0; frame < 5; ++frame) {
        const std::vector<uint8_t> bytes =
            pattern(3000 + static_cast<size_t>(frame) * 517, static_cast<uint8_t>(frame));
        ASSERT_EQ(stream->sendVideoData(1000 + static_cast<uint64_t>(frame) * 33, frame == 0, 640, 360, bytes.data(),
                                        static_cast<int>(bytes.size()), 0),
                  0);
        video.insert(video.end(), bytes.begin(), bytes.end());
        const std::vector<uint8_t> chunk = pattern(1920, static_cast<uint8_t>(100 + frame));
        ASSERT_EQ(stream->sendAudioData(1000 + static_cast<uint64_t>(frame) * 10, chunk.data(),
                                        static_cast<int>(chunk.size())),
                  0);
        sound.insert(sound.end(), chunk.begin(), chunk.end());
    }
    EXPECT_TRUE(testsupport::eventually([&] { return file("video-" + stem + ".h264").size() >= video.size(); }, 20s));
    EXPECT_TRUE(testsupport::eventually([&] { return file("audio-" + stem + ".pcm").size() >= sound.size(); }, 20s));
    EXPECT_EQ(file("video-" + stem + ".h264"), text(video));
    EXPECT_EQ(file("audio-" + stem + ".pcm"), text(sound));
    EXPECT_TRUE(receiver.waitEvent("video-config " + receiverClientId + " " + fields[2] + " 1 640 360"));

    control([&] { rg.pauseStream(kUid); }, {"streamPaused:" + sid}, "stream-paused");
    control([&] { rg.resumeStream(kUid, 1); }, {"streamResumed:" + sid}, "stream-resumed");
    control([&] { rg.mute(kUid); }, {"streamMuted:" + sid}, "stream-muted");
    control([&] { rg.unmute(kUid); }, {"unmuteStream:" + sid, "streamUnmuted:" + sid}, "stream-unmuted");

    // The core's thumbnail sender: image type 5 for the client's stream.
    {
        auto lock = rg.lockTables();
        rg.mClientStreamIds[session->getUCID()] = static_cast<uint32_t>(std::stoul(sid));
    }
    const std::vector<uint8_t> thumbnail = pattern(48 * 1024 + 13, 9);
    EXPECT_EQ(rg.sendImage(session, PLX::RG::kThumbnailImageType, 160, 90, thumbnail.data(),
                           static_cast<uint32_t>(thumbnail.size())),
              0);
    const std::optional<std::string> image = receiver.waitEvent("image ");
    ASSERT_TRUE(image);
    const std::vector<std::string> imageFields = words(*image);
    ASSERT_EQ(imageFields.size(), 4u);
    const std::string received = file("image-" + imageFields[1] + "-" + imageFields[2] + ".bin");
    // The receiver keeps the whole image record: its 22-byte header, then the image as sent.
    const size_t header = PLX::kImageRecordHeaderSize;
    ASSERT_EQ(received.size(), header + thumbnail.size());
    const auto field = [&](size_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, received.data() + offset, sizeof(value));
        return value;
    };
    EXPECT_EQ(received[9], PLX::RG::kThumbnailImageType);
    EXPECT_EQ(field(1), static_cast<uint32_t>(session->getClientId()));
    EXPECT_EQ(field(5), stream->getPeerStreamId());
    EXPECT_EQ(field(10), 160u);
    EXPECT_EQ(field(14), 90u);
    EXPECT_EQ(field(18), thumbnail.size());
    EXPECT_TRUE(received.compare(header, std::string::npos, text(thumbnail)) == 0);

    control([&] { rg.stopStream(kUid); }, {"streamStopped:" + sid}, "stream-stopped");

    mark = recorder.size();
    rg.disconnect(kUid);
    ASSERT_TRUE(recorder.waitFor("disconnected", 2));
    EXPECT_EQ(recorder.linesFrom(mark), (Lines{"streamWillBeClosed:" + sid, "streamClosed:" + sid, "loggedOut",
                                               "willDisconnect", "disconnected", "disconnected"}));
    EXPECT_TRUE(receiver.waitEvent("stream-closed " + receiverClientId + " " + fields[2]));
}

// Play pressed at once after the log-in, while the application still builds the stream it was asked to open: the
// start waits for the receiver's answer to the open and is asked then, instead of failing for a stream not yet
// there (which the application takes for a lost receiver and disconnects).
TEST_F(ClientRoad, AStartAskedWhileTheStreamOpensIsAskedOnceItIsOpen) {
    startReceiver();
    connect("1/0");
    logIn();
    PLX::Client* session = client();
    ASSERT_NE(session, nullptr);

    std::promise<void> building;
    std::promise<void> played;
    application.mOpening = [&, once = std::make_shared<std::once_flag>()] {
        std::call_once(*once, [&] {
            building.set_value();
            played.get_future().wait();
        });
    };
    const size_t mark = recorder.size();
    ASSERT_EQ(session->openStream(1, "SCREEN0", 640, 360, 1, 48000, 2, 16, 480, 1, 1, nullptr, nullptr), 0);
    building.get_future().wait();
    rg.startStream(kUid, 1);
    played.set_value();

    const std::string opened = recorder.waitForPrefix("streamOpened:", mark);
    ASSERT_FALSE(opened.empty()) << testing::PrintToString(recorder.lines());
    const std::string sid = opened.substr(opened.find(':') + 1);
    ASSERT_TRUE(recorder.waitFor("streamStarted:" + sid)) << testing::PrintToString(recorder.lines());
    const Lines heard = recorder.linesFrom(mark);
    EXPECT_TRUE(std::none_of(heard.begin(), heard.end(), [](const std::string& line) {
        return line.find("Failed") != std::string::npos;
    })) << testing::PrintToString(heard);
    EXPECT_TRUE(receiver.waitEvent("stream-started " + receiverClientId));
    application.mOpening = nullptr;
}

} // namespace
