#include "source/transport/StreamManager.h"

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/Stream.h"
#include "tests/support/AcceptingStreamManagerPeer.h"
#include "tests/transport/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace streamtest;
using testsupport::DataPeer;
using testsupport::DataPeerHandshake;
using testsupport::TestKeys;

const std::vector<uint8_t> kKey = sessionKey(5);
constexpr int kEncryption = PLX::kDataEncryptionChaCha20;
// Senders keep a pace, as capture does. Unpaced, they send far faster than the peer (which records every byte)
// reads on a busy machine, and a reset or a close, which waits for the write in progress, then waits for seconds,
// up to the send time-out.
constexpr auto kFramePause = std::chrono::milliseconds(1);

// Two projecting streams, as the application runs them: sender threads per stream feed video and audio, while the
// client's thread resets channels and syncs clocks and, in the end, the streams are closed through the manager with
// the senders still running until the delegate stops them.
class Projection : public testsupport::AcceptingStreamManagerPeer {
public:
    struct Senders {
        PLX::Stream* stream = nullptr;
        std::atomic<bool> running{false};
        std::thread video;
        std::thread audio;
        std::mutex mutex;
        std::map<int, int> results; // result code -> count
    };

    void startSenders(uint32_t streamId, PLX::Stream* stream) {
        Senders& senders = mSenders[streamId];
        senders.stream = stream;
        senders.running = true;
        senders.video = std::thread([&senders] {
            const auto frame = testsupport::randomBytes(20000, 1);
            for (uint64_t timestamp = 0; senders.running.load(); ++timestamp) {
                const int result =
                    senders.stream->sendVideoData(timestamp, timestamp % 30 == 0, 640, 360, frame.data(), 20000, 0);
                count(senders, result);
                std::this_thread::sleep_for(kFramePause);
            }
        });
        senders.audio = std::thread([&senders] {
            const auto chunk = testsupport::randomBytes(2048, 2);
            for (uint64_t timestamp = 0; senders.running.load(); ++timestamp) {
                count(senders, senders.stream->sendAudioData(timestamp, chunk.data(), 2048));
                std::this_thread::sleep_for(kFramePause);
            }
        });
    }

    std::map<int, int> results(uint32_t streamId) {
        std::lock_guard<std::mutex> lock(mSenders[streamId].mutex);
        return mSenders[streamId].results;
    }

    // The application stops a stream's media before the manager deletes the stream.
    int closeStream(PLX::StreamManager*, uint32_t streamId) override {
        Senders& senders = mSenders[streamId];
        senders.running = false;
        senders.video.join();
        senders.audio.join();
        return 0;
    }

private:
    static void count(Senders& senders, int result) {
        std::lock_guard<std::mutex> lock(senders.mutex);
        ++senders.results[result];
    }

    std::map<uint32_t, Senders> mSenders;
};

TEST(StreamConcurrency, TwoStreamsWithResetsClockSyncAndClose) {
    TestKeys::shared();
    DataPeer peer([](const DataPeerHandshake& handshake) { return streamPeer(handshake, kEncryption, kKey); });
    Projection projection;
    PLX::StreamManager manager;
    ASSERT_EQ(manager.open(&projection, &projection), 0);

    StreamListener listener;
    DataListeners data;
    std::vector<PLX::Stream*> streams;
    for (uint32_t peerStreamId : {101u, 102u}) {
        const PLX::OpenStreamParams params = streamParams(1, kEncryption, 1, 1);
        PLX::Stream* stream = nullptr;
        ASSERT_EQ(manager.openStream(kClientId, 1, kKey.data(), &params, &stream), 0);
        ASSERT_EQ(stream->open("127.0.0.1", peer.port(), peerStreamId, kVideoPeerNonce, kAudioPeerNonce, &listener,
                               &data, &data),
                  0);
        ASSERT_EQ(manager.startStream(stream->getStreamId()), 0);
        streams.push_back(stream);
        projection.startSenders(stream->getStreamId(), stream);
    }

    // The client's thread resets channels of both streams; the keep-alive's clock pair goes to every stream.
    std::thread client([&] {
        for (int round = 0; round < 6; ++round) {
            EXPECT_EQ(streams[round % 2]->resetVideoChannel(), 0);
            EXPECT_EQ(streams[(round + 1) % 2]->resetAudioChannel(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread clock([&] {
        for (uint64_t minute = 1; minute <= 30; ++minute) {
            manager.syncClock(minute, minute * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    client.join();
    clock.join();

    std::vector<uint32_t> ids;
    for (PLX::Stream* stream : streams) {
        ids.push_back(stream->getStreamId());
    }
    for (uint32_t id : ids) {
        EXPECT_EQ(manager.closeStream(id), 0);
        EXPECT_EQ(manager.getStreamType(id), 0);
        // Senders saw frames accepted, or refused while a channel was being reset; nothing else.
        const std::map<int, int> results = projection.results(id);
        EXPECT_GT(results.count(0), 0u);
        for (const auto& [result, times] : results) {
            EXPECT_TRUE(result == 0 || result == PLX::eErrorCodeTryAgain) << result << " x" << times;
        }
    }
    manager.close();

    // Every connection (2 streams x 2 kinds, plus one per reset) read cleanly to its end, and clock pairs arrived.
    ASSERT_TRUE(peer.waitFor([](const auto& records) {
        return records.size() == 16 &&
               std::all_of(records.begin(), records.end(), [](const auto& r) { return r.ended; });
    }));
    size_t clockPackets = 0;
    for (size_t i = 0; i < peer.connectionCount(); ++i) {
        const testsupport::DataPeerConnection connection = peer.connection(i);
        EXPECT_TRUE(connection.error.empty()) << i << ": " << connection.error;
        for (const auto& packet : connection.packets) {
            clockPackets += packet.content == 4 ? 1 : 0;
        }
    }
    EXPECT_GT(clockPackets, 0u);
    EXPECT_TRUE(data.events.names().empty());
}

} // namespace
