#include "source/transport/StreamManager.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/StreamIDProvider.h"
#include "source/transport/InputStream.h"
#include "source/transport/OutputStream.h"
#include "tests/transport/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using datachanneltest::finishes;
using streamtest::Events;
using streamtest::streamParams;

const std::vector<uint8_t> kKey = streamtest::sessionKey();
constexpr uint32_t kUCID = 3;
constexpr uint32_t kClientId = 77;

// The application's side of the manager, with scripted answers. Every call is recorded as "operation:SID" and
// checked to come from the manager's thread.
class Application : public PLX::StreamManager::Delegate, public PLX::StreamManager::Listener {
public:
    int openStream(PLX::StreamManager*, uint32_t streamId, const PLX::OpenStreamParams*) override {
        record("delegate.open", streamId);
        if (duringOpen) {
            duringOpen();
        }
        return answer;
    }
    int closeStream(PLX::StreamManager*, uint32_t streamId) override { return record("delegate.close", streamId); }
    int startStream(PLX::StreamManager*, uint32_t streamId) override { return record("delegate.start", streamId); }
    int stopStream(PLX::StreamManager*, uint32_t streamId) override { return record("delegate.stop", streamId); }
    int pauseStream(PLX::StreamManager*, uint32_t streamId) override { return record("delegate.pause", streamId); }
    int resumeStream(PLX::StreamManager*, uint32_t streamId) override { return record("delegate.resume", streamId); }
    int reqStreamKeyFrame(PLX::StreamManager*, uint32_t streamId) override {
        return record("delegate.keyFrame", streamId);
    }
    int muteStream(PLX::StreamManager*, uint32_t streamId) override { return record("delegate.mute", streamId); }
    int unmuteStream(PLX::StreamManager*, uint32_t streamId) override { return record("delegate.unmute", streamId); }
    int setStreamLayout(PLX::StreamManager*, uint32_t streamId, uint32_t position, const PLX::StreamLayoutRect* rect,
                        uint32_t count, uint32_t frameRate) override {
        events.add("delegate.layout:" + std::to_string(streamId) + "/" + std::to_string(position) + "/" +
                   std::to_string(rect->width) + "/" + std::to_string(count) + "/" + std::to_string(frameRate));
        return answer;
    }

    void onStreamManagerStreamOpened(PLX::StreamManager*, PLX::Stream* stream) override {
        record("opened", stream->getStreamId());
    }
    void onStreamManagerStreamClosed(PLX::StreamManager*, uint32_t streamId) override { record("closed", streamId); }
    void onStreamManagerStreamStarted(PLX::StreamManager*, uint32_t streamId) override { record("started", streamId); }
    void onStreamManagerStreamStopped(PLX::StreamManager*, uint32_t streamId) override { record("stopped", streamId); }
    void onStreamManagerStreamPaused(PLX::StreamManager*, uint32_t streamId) override { record("paused", streamId); }
    void onStreamManagerStreamResumed(PLX::StreamManager*, uint32_t streamId) override { record("resumed", streamId); }
    void onStreamManagerStreamMuted(PLX::StreamManager*, uint32_t streamId) override { record("muted", streamId); }
    void onStreamManagerStreamUnmuted(PLX::StreamManager*, uint32_t streamId) override { record("unmuted", streamId); }
    void onStreamManagerStreamLayoutChanged(PLX::StreamManager*, uint32_t streamId, uint32_t position,
                                            const PLX::StreamLayoutRect* rect, uint32_t count,
                                            uint32_t frameRate) override {
        events.add("layout:" + std::to_string(streamId) + "/" + std::to_string(position) + "/" +
                   std::to_string(rect->height) + "/" + std::to_string(count) + "/" + std::to_string(frameRate));
    }

    int record(const std::string& operation, uint32_t streamId) {
        if (callerThread == std::this_thread::get_id()) {
            ADD_FAILURE() << operation << " called on the requesting thread";
        }
        events.add(operation + ":" + std::to_string(streamId));
        return answer;
    }

    Events events;
    std::atomic<int> answer{0};
    std::function<void()> duringOpen;
    std::thread::id callerThread = std::this_thread::get_id();
};

// Counts the requests that reached the queue, so a test can tell when they wait there.
class CountingManager : public PLX::StreamManager {
public:
    // The thread calls the overridden operation, so it must end before this part of the object does.
    ~CountingManager() override { close(); }

    std::atomic<int> posted{0};

protected:
    int postEvent(Event* event) override {
        const int result = PLX::StreamManager::postEvent(event);
        ++posted;
        return result;
    }
};

class StreamManagerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(manager.open(&application, &application), 0); }

    uint32_t open(int type, PLX::Stream** stream = nullptr) {
        const PLX::OpenStreamParams params = streamParams(type, 0, 0, 0);
        PLX::Stream* opened = nullptr;
        EXPECT_EQ(manager.openStream(kClientId, kUCID, kKey.data(), &params, &opened), 0);
        if (stream != nullptr) {
            *stream = opened;
        }
        return opened != nullptr ? opened->getStreamId() : 0;
    }
    std::string at(const std::string& operation, uint32_t streamId) {
        return operation + ":" + std::to_string(streamId);
    }

    Application application;
    CountingManager manager;
};

TEST(StreamManagerLife, RequestsNeedAnOpenManager) {
    Application application;
    PLX::StreamManager manager;
    const PLX::OpenStreamParams params = streamParams(1, 0, 0, 0);
    PLX::Stream* stream = nullptr;
    EXPECT_EQ(manager.openStream(1, 1, kKey.data(), &params, &stream), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(manager.closeStream(1), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(manager.setStreamLayout(1, 1, nullptr, 1, 30), PLX::eErrorCodeNotInitialized);
    EXPECT_TRUE(application.events.names().empty());
    EXPECT_EQ(manager.open(nullptr, &application), PLX::eErrorCodeInvalid);
    EXPECT_EQ(manager.open(&application, nullptr), PLX::eErrorCodeInvalid);
    ASSERT_EQ(manager.open(&application, &application), 0);
    EXPECT_EQ(manager.open(&application, &application), PLX::eErrorCodeBusy);
    EXPECT_EQ(manager.openStream(1, 1, kKey.data(), nullptr, &stream), PLX::eErrorCodeInvalid);
    EXPECT_EQ(manager.openStream(1, 1, kKey.data(), &params, nullptr), PLX::eErrorCodeInvalid);
    manager.close();
    EXPECT_EQ(manager.startStream(1), PLX::eErrorCodeNotInitialized);
    // Closed and opened again.
    ASSERT_EQ(manager.open(&application, &application), 0);
    EXPECT_EQ(manager.closeStream(0xFFFF), PLX::eErrorCodeNotExist);
}

TEST_F(StreamManagerTest, OpenCreatesPreOpenedStreamsByType) {
    PLX::Stream* output = nullptr;
    PLX::Stream* input = nullptr;
    const uint32_t screen = open(1, &output);
    const uint32_t remote = open(2, &input);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_NE(dynamic_cast<PLX::OutputStream*>(output), nullptr);
    EXPECT_NE(dynamic_cast<PLX::InputStream*>(input), nullptr);
    EXPECT_EQ(output->getClientId(), kClientId);
    EXPECT_EQ(output->getUCID(), kUCID);
    EXPECT_EQ(input->getUCID(), PLX::Stream::kNone);
    EXPECT_EQ(manager.getStreamType(screen), 1);
    EXPECT_EQ(manager.getStreamType(remote), 2);
    EXPECT_EQ(manager.getStreamType(0xFFFF), 0);
    EXPECT_EQ(application.events.names(),
              (std::vector<std::string>{at("delegate.open", screen), at("opened", screen), at("delegate.open", remote),
                                        at("opened", remote)}));
    // The SID is in use while the stream lives, and free again once it is closed.
    EXPECT_EQ(PLX::StreamIDProvider::getInstance()->lookup(screen, nullptr), 0);
    EXPECT_EQ(manager.closeStream(screen), 0);
    EXPECT_EQ(PLX::StreamIDProvider::getInstance()->lookup(screen, nullptr), PLX::eErrorCodeNotExist);
    EXPECT_EQ(manager.getStreamType(screen), 0);
    EXPECT_EQ(application.events.names().back(), at("closed", screen));
    EXPECT_EQ(manager.closeStream(screen), PLX::eErrorCodeNotExist);
    EXPECT_EQ(application.events.count(at("delegate.close", screen)), 1u);
}

TEST_F(StreamManagerTest, RefusedOpensGiveTheirSIDBack) {
    const PLX::OpenStreamParams params = streamParams(1, 0, 0, 0);
    PLX::Stream* stream = reinterpret_cast<PLX::Stream*>(1);
    application.answer = -42;
    EXPECT_EQ(manager.openStream(kClientId, kUCID, kKey.data(), &params, &stream), -42);
    EXPECT_EQ(stream, nullptr);
    const std::string refused = application.events.names().at(0);
    const uint32_t refusedId = static_cast<uint32_t>(std::stoul(refused.substr(refused.find(':') + 1)));
    EXPECT_EQ(PLX::StreamIDProvider::getInstance()->lookup(refusedId, nullptr), PLX::eErrorCodeNotExist);
    application.answer = 0;

    // A type the manager cannot build is refused after the delegate agreed.
    const PLX::OpenStreamParams odd = streamParams(5, 0, 0, 0);
    EXPECT_EQ(manager.openStream(kClientId, kUCID, kKey.data(), &odd, &stream), PLX::eErrorCodeNotSupported);
    // So is a stream that refuses its client id.
    EXPECT_EQ(manager.openStream(0, kUCID, kKey.data(), &params, &stream), PLX::eErrorCodeInvalid);
    EXPECT_EQ(application.events.count("opened:" + std::to_string(refusedId)), 0u);
    EXPECT_EQ(application.events.names().size(), 3u);

    // The next open receives the SID after the refused ones.
    const uint32_t next = open(1);
    EXPECT_EQ(next, refusedId + 3);
}

// Stop, pause and mute carry on whatever the delegate answers; start, resume and unmute stop at its refusal and
// leave the stream as it was.
TEST_F(StreamManagerTest, DelegateAnswersRefuseOnlyWhereTheyMayRefuse) {
    PLX::Stream* stream = nullptr;
    const uint32_t id = open(1, &stream);
    stream->open("127.0.0.1", 9, 1, 1, 2, nullptr, nullptr, nullptr); // refused: no listener
    streamtest::StreamListener streamListener;
    ASSERT_EQ(stream->open("127.0.0.1", 9, 1, 1, 2, &streamListener, nullptr, nullptr), 0);
    application.events.clear();

    application.answer = -5;
    EXPECT_EQ(manager.startStream(id), -5);
    EXPECT_EQ(stream->getState(), 1);
    EXPECT_EQ(manager.resumeStream(id), -5);
    EXPECT_EQ(manager.unmuteStream(id), -5);
    EXPECT_TRUE(stream->isMuted());
    EXPECT_EQ(application.events.names(), (std::vector<std::string>{at("delegate.start", id), at("delegate.resume", id),
                                                                    at("delegate.unmute", id)}));
    application.events.clear();

    application.answer = 0;
    EXPECT_EQ(manager.startStream(id), 0);
    EXPECT_EQ(stream->getState(), 3);
    application.answer = -5;
    EXPECT_EQ(manager.pauseStream(id), 0);
    EXPECT_EQ(stream->getState(), 2);
    EXPECT_EQ(manager.stopStream(id), 0);
    EXPECT_EQ(stream->getState(), 1);
    EXPECT_EQ(manager.muteStream(id), 0);
    application.answer = 0;
    EXPECT_EQ(manager.unmuteStream(id), 0);
    EXPECT_FALSE(stream->isMuted());
    EXPECT_EQ(manager.resumeStream(id), 0);
    EXPECT_EQ(stream->getState(), 3);
    EXPECT_EQ(application.events.names(),
              (std::vector<std::string>{at("delegate.start", id), at("started", id), at("delegate.pause", id),
                                        at("paused", id), at("delegate.stop", id), at("stopped", id),
                                        at("delegate.mute", id), at("muted", id), at("delegate.unmute", id),
                                        at("unmuted", id), at("delegate.resume", id), at("resumed", id)}));

    // A stream that refuses: start on a closed stream.
    stream->close();
    EXPECT_EQ(manager.startStream(id), PLX::eErrorCodeInvalid);
    EXPECT_EQ(application.events.names().back(), at("delegate.start", id));

    for (auto request :
         {&PLX::StreamManager::startStream, &PLX::StreamManager::stopStream, &PLX::StreamManager::pauseStream,
          &PLX::StreamManager::resumeStream, &PLX::StreamManager::muteStream, &PLX::StreamManager::unmuteStream}) {
        EXPECT_EQ((manager.*request)(0xFFFF), PLX::eErrorCodeNotExist);
    }
    EXPECT_EQ(application.events.count("delegate.start:65535"), 0u);
}

TEST_F(StreamManagerTest, LayoutGoesToDelegateStreamAndListener) {
    PLX::Stream* stream = nullptr;
    const uint32_t id = open(1, &stream);
    const PLX::StreamLayoutRect rect{0, 0, 960, 540};
    application.answer = -1;
    EXPECT_EQ(manager.setStreamLayout(id, 4, &rect, 2, 30), 0);
    EXPECT_EQ(stream->getLayoutPosition(), 4u);
    EXPECT_EQ(stream->getLayoutRect()->width, 960);
    const auto names = application.events.names();
    EXPECT_EQ(names.at(names.size() - 2), "delegate.layout:" + std::to_string(id) + "/4/960/2/30");
    EXPECT_EQ(names.back(), "layout:" + std::to_string(id) + "/4/540/2/30");
    EXPECT_EQ(manager.setStreamLayout(0xFFFF, 4, &rect, 2, 30), PLX::eErrorCodeNotExist);
}

// The application builds its media source inside openStream and may wait there for other threads that use the
// manager's unqueued operations; the manager holds no lock they need meanwhile.
TEST_F(StreamManagerTest, DelegateMayWaitForThreadsThatUseTheManager) {
    const uint32_t first = open(1);
    application.duringOpen = [&] {
        std::thread other([&] {
            EXPECT_EQ(manager.getStreamType(first), 1);
            manager.syncClock(1, 2);
        });
        other.join();
    };
    EXPECT_TRUE(finishes([&] { open(4); }));
    application.duringOpen = nullptr;
}

// Requests still queued when the manager closes are handled before its thread ends: every caller is answered.
TEST_F(StreamManagerTest, QueuedRequestsAreAnsweredWhenTheManagerCloses) {
    const uint32_t id = open(1);
    const int before = manager.posted.load();
    std::promise<void> entered;
    std::promise<void> proceed;
    std::shared_future<void> go = proceed.get_future().share();
    application.duringOpen = [&] {
        entered.set_value();
        go.wait();
    };
    auto blocked = std::async(std::launch::async, [&] { return open(1); });
    entered.get_future().wait();
    auto start = std::async(std::launch::async, [&] { return manager.startStream(id); });
    auto unknown = std::async(std::launch::async, [&] { return manager.muteStream(0xFFFF); });
    // Both requests wait in the queue behind the blocked open when the manager is closed.
    while (manager.posted.load() < before + 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto closing = std::async(std::launch::async, [&] { manager.close(); });
    proceed.set_value();
    EXPECT_TRUE(finishes([&] { closing.get(); }));
    EXPECT_NE(blocked.get(), 0u);
    EXPECT_EQ(start.get(), PLX::eErrorCodeInvalid); // handled: the stream was never opened on the network
    EXPECT_EQ(unknown.get(), PLX::eErrorCodeNotExist);
    EXPECT_EQ(manager.startStream(id), PLX::eErrorCodeNotInitialized);
}

} // namespace
