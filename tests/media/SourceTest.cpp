// The stream source fed block by block as its unit would feed it: result codes, blocks before start, the
// back-pressure of a receiver that does not keep up, the sound gates (window, mute, silent mute), and stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/MemoryBlockFactory.h"
#include "tests/media/MemoryBlockTools.h"

using namespace media;
using mediatest::allBlocksFree;
using PLX::MemoryBlock;
using PLX::MemoryBlockFactory;
using namespace std::chrono_literals;

namespace {

// Records what the source sends; the video send can be held, as a receiver that does not keep up holds it.
class GatedListener : public SourceListener {
public:
    void onSourceVideoData(Source*, const uint8_t*, int32_t, int32_t, int32_t, uint32_t flags,
                           uint64_t timestamp) override {
        std::unique_lock<std::mutex> lock(mMutex);
        mVideo.push_back({timestamp, flags});
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return !mHeld; });
    }
    void onSourceAudioData(Source*, const uint8_t*, int32_t, int32_t, uint32_t, uint64_t) override {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mAudio;
    }
    void onSourceError(Source*, int32_t) override {}

    void hold(bool held) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHeld = held;
        mChanged.notify_all();
    }
    bool waitForVideo(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 10s, [&] { return mVideo.size() >= count; });
    }
    std::vector<std::pair<uint64_t, uint32_t>> video() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mVideo;
    }
    int audio() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAudio;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false;
    std::vector<std::pair<uint64_t, uint32_t>> mVideo;
    int mAudio = 0;
};

std::shared_ptr<MemoryBlock> block(int factoryIndex, uint64_t timestamp, uint32_t flags) {
    auto made = MemoryBlockFactory::SharedInstance(factoryIndex)->acquire(16);
    made->setSize(16);
    made->setFlags(flags);
    made->setTimestamp(timestamp);
    made->setReferenceCount(1);
    return made;
}

// Waits until a handed-over block is back in its factory (its one reference recycled).
bool handedBack(const std::shared_ptr<MemoryBlock>& sent) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (sent->referenceCount() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    return sent->referenceCount() <= 0;
}

class SourceTest : public testing::Test {
protected:
    SourceConfig config(int32_t videoType = 1) {
        SourceConfig made;
        made.sourceId = 7;
        made.listener = listener;
        made.video.type = videoType;
        made.audio.type = 3;
        return made;
    }
    void pushVideo(uint64_t timestamp, uint32_t flags) {
        source.onAVDataSourceVideoData(parent.get(), block(MemoryBlockFactory::kVideo, timestamp, flags));
    }

    std::shared_ptr<GatedListener> listener = std::make_shared<GatedListener>();
    std::shared_ptr<AVDataSource> parent = AVDataSource::create();
    Source source;
};

TEST_F(SourceTest, ResultCodesAndBlocksBeforeStart) {
    SourceConfig noListener = config();
    noListener.listener.reset();
    EXPECT_EQ(source.open(noListener, parent), PLX::eErrorCodeInvalid);
    SourceConfig negative = config();
    negative.sourceId = -1;
    EXPECT_EQ(source.open(negative, parent), PLX::eErrorCodeInvalid);
    EXPECT_EQ(source.start(), PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(source.open(config(), parent), PLX::eErrorCodeSuccess);
    EXPECT_EQ(source.open(config(), parent), PLX::eErrorCodeBusy);
    EXPECT_EQ(source.sourceId(), 7);
    EXPECT_TRUE(source.isAudioMuted());

    auto early = block(MemoryBlockFactory::kVideo, 1, 1);
    source.onAVDataSourceVideoData(parent.get(), early);
    EXPECT_EQ(early->referenceCount(), 0);
    ASSERT_EQ(source.start(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(source.start(), PLX::eErrorCodeBusy);
    source.close();
    EXPECT_EQ(source.state(), 0);
    EXPECT_TRUE(allBlocksFree(*MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo)));
}

TEST_F(SourceTest, ASlowReceiverLosesTheOverflowAndTheStreamGoesOnFromAKeyFrame) {
    ASSERT_EQ(source.open(config(), parent), PLX::eErrorCodeSuccess);
    ASSERT_EQ(source.start(), PLX::eErrorCodeSuccess);
    pushVideo(1, 0); // no key frame yet: dropped
    pushVideo(2, 1);
    ASSERT_TRUE(listener->waitForVideo(1));
    listener->hold(true);
    pushVideo(3, 0);
    ASSERT_TRUE(listener->waitForVideo(2));
    // The sender is held inside frame 3; four wait, the fifth is refused.
    std::vector<std::shared_ptr<MemoryBlock>> waiting;
    for (uint64_t t = 4; t <= 8; ++t) {
        waiting.push_back(block(MemoryBlockFactory::kVideo, t, 0));
        source.onAVDataSourceVideoData(parent.get(), waiting.back());
    }
    EXPECT_EQ(waiting.back()->referenceCount(), 0) << "the fifth goes straight back";
    listener->hold(false);
    // 4 is dropped while the queue drains, 5 to 7 while waiting for a key frame; 9 is one.
    ASSERT_TRUE(handedBack(waiting[3]));
    source.onAVDataSourceVideoData(parent.get(), block(MemoryBlockFactory::kVideo, 9, 1));
    pushVideo(10, 0);
    ASSERT_TRUE(listener->waitForVideo(4));
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {{2, 1}, {3, 0}, {9, 1}, {10, 0}};
    EXPECT_EQ(listener->video(), expected);
    source.close();
    EXPECT_TRUE(allBlocksFree(*MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo)));
}

// A receiver that stops reading holds the sender inside a send. A requested stop returns at once, nothing queued is
// sent afterwards, and a start waits for the held sender, so that one sender runs at a time; stop waits for it.
TEST_F(SourceTest, ARequestedStopDoesNotWaitForASendThatIsHeld) {
    ASSERT_EQ(source.open(config(), parent), PLX::eErrorCodeSuccess);
    ASSERT_EQ(source.start(), PLX::eErrorCodeSuccess);
    listener->hold(true);
    pushVideo(1, 1);
    ASSERT_TRUE(listener->waitForVideo(1));
    auto queued = block(MemoryBlockFactory::kVideo, 2, 0);
    source.onAVDataSourceVideoData(parent.get(), queued);

    source.requestStop(); // would never return if it waited for the held send
    EXPECT_EQ(source.state(), 1);
    EXPECT_EQ(queued->referenceCount(), 0) << "what was queued goes back at once";

    std::atomic<bool> restarted{false};
    std::thread starter([&] {
        EXPECT_EQ(source.start(), PLX::eErrorCodeSuccess);
        restarted = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(restarted) << "the start waits for the sender still held";
    listener->hold(false);
    starter.join();
    pushVideo(3, 1);
    ASSERT_TRUE(listener->waitForVideo(2));
    source.stop();
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {{1, 1}, {3, 1}};
    EXPECT_EQ(listener->video(), expected);
    source.close();
    EXPECT_TRUE(allBlocksFree(*MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kVideo)));
}

TEST_F(SourceTest, SoundIsSentOnlyByADisplaySourceThatNoMuteHolds) {
    struct Case {
        int32_t videoType;
        bool unmute;
        bool silentlyMute;
        bool sent;
    };
    const Case cases[] = {
        {1, true, false, true},
        {1, false, false, false}, // a new source is muted
        {1, true, true, false},   // the silent mute holds although unmuted
        {2, true, false, false},  // a window never sends sound
    };
    for (const Case& c : cases) {
        Source tested;
        auto counting = std::make_shared<GatedListener>();
        SourceConfig made = config(c.videoType);
        made.listener = counting;
        ASSERT_EQ(tested.open(made, parent), PLX::eErrorCodeSuccess);
        ASSERT_EQ(tested.start(), PLX::eErrorCodeSuccess);
        if (c.unmute) {
            tested.unmute();
        }
        if (c.silentlyMute) {
            tested.silentlyMute();
        }
        auto sound = block(MemoryBlockFactory::kAudio, 1, 0);
        tested.onAVDataSourceAudioData(parent.get(), sound);
        ASSERT_TRUE(handedBack(sound));
        EXPECT_EQ(counting->audio(), c.sent ? 1 : 0) << c.videoType << c.unmute << c.silentlyMute;
        tested.stop();
        EXPECT_EQ(tested.state(), 1);
    }
    // Lifting the silent mute lets sound through again; mute and unmute leave it alone.
    Source tested;
    ASSERT_EQ(tested.open(config(), parent), PLX::eErrorCodeSuccess);
    ASSERT_EQ(tested.start(), PLX::eErrorCodeSuccess);
    tested.silentlyMute();
    tested.unmute();
    tested.silentlyUnmute();
    auto sound = block(MemoryBlockFactory::kAudio, 1, 0);
    tested.onAVDataSourceAudioData(parent.get(), sound);
    ASSERT_TRUE(handedBack(sound));
    EXPECT_EQ(listener->audio(), 1);
    tested.close();
    EXPECT_TRUE(allBlocksFree(*MemoryBlockFactory::SharedInstance(MemoryBlockFactory::kAudio)));
}

} // namespace
