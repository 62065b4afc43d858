// A receiver that talks faster than the session acts on (real handshake and TLS, every message written by the test),
// while the session's worker is held in a listener call: its state notices take one place each in the session's
// queue, the newest of a kind in it, and are handled at most once in their spacing; any other message beyond the
// bound ends the session as a broken one does, and nothing more is read.
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/Client.h"
#include "source/transport/RpcCodec.h"
#include "source/transport/RpcMethod.h"
#include "tests/session/ClientTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/CommandPeer.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clienttest::built;
using clienttest::challenge;
using testsupport::CommandPeer;
using Lines = std::vector<std::string>;

// Holds the worker inside the listener call that records the line, until opened.
class Gate {
public:
    void holdOn(testsupport::ClientRecorder& recorder, const std::string& line) {
        recorder.setHook([this, line](PLX::Client*, const std::string& recorded) {
            if (recorded != line) {
                return;
            }
            std::unique_lock<std::mutex> lock(mMutex);
            mHeld = true;
            mChanged.notify_all();
            mChanged.wait(lock, [this] { return mOpen; });
        });
    }
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 20s, [this] { return mHeld; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false;
    bool mOpen = false;
};

std::string bare(int method) {
    return built([method](char* b, int c) { return PLX::buildBareNotification(method, b, c); });
}

std::string remoteView(bool enabled) {
    return built([enabled](char* b, int c) {
        return PLX::buildBoolNotification(PLX::eRpcMethodSetRemoteViewEnable, enabled, b, c);
    });
}

class ClientFloodTest : public clienttest::ClientFixture<> {
protected:
    void TearDown() override {
        gate.open();
        clienttest::ClientFixture<>::TearDown();
    }

    // Holds the session's worker in its report of the receiver's Lock.
    void holdWorker(CommandPeer& peer) {
        gate.holdOn(recorder, "locked");
        peer.send(bare(PLX::eRpcMethodLock));
        ASSERT_TRUE(gate.waitHeld());
    }

    // The lines from index on that are one of the given ones.
    Lines linesOf(size_t from, const Lines& wanted) {
        Lines found;
        for (const std::string& line : recorder.linesFrom(from)) {
            if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) {
                found.push_back(line);
            }
        }
        return found;
    }

    Gate gate;
};

TEST_F(ClientFloodTest, StateNoticesTakeOnePlaceEachAndTheNewestIsHandled) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    const size_t before = recorder.size();
    ASSERT_NO_FATAL_FAILURE(holdWorker(peer));
    // Far more than the session's bound of each kind, ending unlocked with the remote view off.
    constexpr int kRounds = 3 * static_cast<int>(PLX::Client::kMaxPeerEvents);
    for (int round = 0; round < kRounds; ++round) {
        peer.send(bare(round % 2 == 0 ? PLX::eRpcMethodUnlock : PLX::eRpcMethodLock));
        peer.send(remoteView(round % 2 == 0));
    }
    peer.send(bare(PLX::eRpcMethodUnlock));
    peer.send(remoteView(false));
    // A message of no kind after them: it comes once everything before it was read.
    peer.send(built([](char* b, int c) { return PLX::buildIntNotification(PLX::eRpcMethodKickOut, 7, b, c); }));
    std::this_thread::sleep_for(200ms);
    gate.open();
    ASSERT_TRUE(recorder.waitFor("kickOut:7"));
    // Each kind's newest is handled once its spacing has passed since the one before.
    PLX::advanceUptimeMs(PLX::Client::kStateNoticeSpacingMs);
    const auto settled = [&] {
        const Lines lock = linesOf(before, {"locked", "unlocked"});
        const Lines view = linesOf(before, {"remoteView:0", "remoteView:1"});
        return !lock.empty() && lock.back() == "unlocked" && !view.empty() && view.back() == "remoteView:0";
    };
    ASSERT_TRUE(testsupport::eventually(settled, 20s)) << testing::PrintToString(recorder.linesFrom(before));
    // A handful of handlings, not thousands; and the session goes on.
    EXPECT_LE(linesOf(before, {"locked", "unlocked"}).size(), 4u) << testing::PrintToString(recorder.linesFrom(before));
    EXPECT_LE(linesOf(before, {"remoteView:0", "remoteView:1"}).size(), 3u);
    EXPECT_EQ(recorder.count("disconnected"), 0u);
    EXPECT_NE(client.getState(), PLX::Client::eClientStateClosed);
}

TEST_F(ClientFloodTest, MessagesBeyondTheBoundEndTheSession) {
    CommandPeer peer(testsupport::TestKeys::shared());
    connectTo(peer, challenge(1, 0, 1));
    const size_t before = recorder.size();
    ASSERT_NO_FATAL_FAILURE(holdWorker(peer));
    // Reports of other senders' streams, each its own event: one more than the bound.
    for (size_t i = 0; i <= PLX::Client::kMaxPeerEvents; ++i) {
        peer.send(bare(PLX::eRpcMethodNotifyStreamStarted));
    }
    // Read no more: the session has stopped reading once it was over its bound.
    peer.send(built([](char* b, int c) { return PLX::buildIntNotification(PLX::eRpcMethodKickOut, 7, b, c); }));
    std::this_thread::sleep_for(200ms);
    gate.open();
    // Ended as after a broken message: the error, then the end reported twice (the channel's own close, too).
    ASSERT_TRUE(recorder.waitFor("disconnected", 2));
    const Lines heard = recorder.linesFrom(before);
    EXPECT_NE(std::find(heard.begin(), heard.end(), "error:" + std::to_string(PLX::eErrorCodeOverflow)), heard.end())
        << testing::PrintToString(heard);
    EXPECT_EQ(recorder.count("kickOut:7"), 0u);
    EXPECT_EQ(client.getState(), PLX::Client::eClientStateClosed);
}

} // namespace
