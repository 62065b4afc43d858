// test-labels: e2e

#include "source/transport/OutputStream.h"

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "tests/transport/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace streamtest;
using testsupport::DataPeer;
using testsupport::DataPeerHandshake;
using testsupport::quote;
using testsupport::run;
using testsupport::TempDir;
using testsupport::TestKeys;

struct Packet {
    size_t position = 0;
    size_t size = 0;
    bool keyFrame = false;
};

// The access units of a raw H.264 stream as ffprobe finds them: "size=..|pos=..|flags=K_" per line.
std::vector<Packet> probePackets(const std::string& path) {
    const auto probed =
        run("ffprobe -v error -show_packets -show_entries packet=pos,size,flags -of compact=p=0 " + quote(path));
    EXPECT_EQ(probed.exitCode, 0);
    std::vector<Packet> packets;
    std::istringstream lines(probed.output);
    std::string line;
    while (std::getline(lines, line)) {
        Packet packet;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const std::string key = field.substr(0, field.find('='));
            const std::string value = field.substr(field.find('=') + 1);
            if (key == "size") {
                packet.size = std::stoul(value);
            } else if (key == "pos") {
                packet.position = std::stoul(value);
            } else if (key == "flags") {
                packet.keyFrame = value.find('K') != std::string::npos;
            }
        }
        packets.push_back(packet);
    }
    return packets;
}

// The decoded pictures' checksums, without the header lines that name the file's software.
std::string frameChecksums(const std::string& path) {
    const auto result = run("ffmpeg -v error -i " + quote(path) + " -f framemd5 -");
    EXPECT_EQ(result.exitCode, 0) << path;
    std::istringstream lines(result.output);
    std::string line;
    std::string kept;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            kept += line + "\n";
        }
    }
    return kept;
}

// A 60-frame clip encoded by libx264 goes frame by frame through an enciphered video channel of an output stream;
// what the receiving end takes out of the packets decodes to the same pictures.
TEST(VideoClip, AnEncodedClipArrivesFrameForFrame) {
    TestKeys::shared();
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    ASSERT_EQ(run("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 60 "
                  "-c:v libx264 -preset veryfast -pix_fmt yuv420p -f h264 " +
                  quote(clip))
                  .exitCode,
              0);
    const std::string bytes = testsupport::readFile(clip);
    const std::vector<Packet> packets = probePackets(clip);
    ASSERT_EQ(packets.size(), 60u);

    const std::vector<uint8_t> key = sessionKey(60);
    DataPeer peer(
        [&](const DataPeerHandshake& handshake) { return streamPeer(handshake, PLX::kDataEncryptionChaCha20, key); });
    const PLX::OpenStreamParams params = streamParams(1, PLX::kDataEncryptionChaCha20, 1, 0);
    PLX::OutputStream stream;
    StreamListener listener;
    ASSERT_EQ(stream.preOpen(kClientId, 1, key.data(), &params), 0);
    ASSERT_EQ(stream.open("127.0.0.1", peer.port(), kPeerStreamId, kVideoPeerNonce, kAudioPeerNonce, &listener, nullptr,
                          nullptr),
              0);
    ASSERT_EQ(stream.start(), 0);
    uint64_t timestamp = 0;
    for (const Packet& packet : packets) {
        ASSERT_LE(packet.position + packet.size, bytes.size());
        const auto* frame = reinterpret_cast<const uint8_t*>(bytes.data() + packet.position);
        ASSERT_EQ(stream.sendVideoData(timestamp, packet.keyFrame, 320, 240, frame, static_cast<int>(packet.size), 0),
                  0);
        timestamp += 33;
    }

    ASSERT_TRUE(peer.waitForPackets(0, 61));
    std::string received;
    size_t frames = 0;
    for (const auto& packet : peer.connection(0).packets) {
        if (packet.content == 0) {
            EXPECT_EQ(packet.flags & 0x01, packets[frames].keyFrame ? 1 : 0);
            received.append(packet.payload.begin(), packet.payload.end());
            ++frames;
        }
    }
    EXPECT_EQ(frames, 60u);
    testsupport::writeFile(dir / "received.h264", received);
    const std::string expected = frameChecksums(clip);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 60);
    EXPECT_EQ(frameChecksums(dir / "received.h264"), expected);
}

} // namespace
