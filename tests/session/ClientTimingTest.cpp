// The client session's clock against a scripted receiver, on the test clock: how often keep-alives and clock pairs
// leave, how long a stream may take to attach its channels, how long each kind of session may go without hearing
// from the receiver, and that the receiver's keep-alive before log-in does not count. Each row moves the clock to
// short of a limit (nothing may happen yet) and then past it (it must happen). The session's own seconds run on
// meanwhile, so every "short of" keeps several seconds of margin.
#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/Client.h"
#include "source/transport/AppType.h"
#include "source/transport/SessionMessages.h"
#include "source/transport/StreamManager.h"
#include "source/transport/StreamMessages.h"
#include "tests/session/ClientTestSupport.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clienttest::built;
using clienttest::CommandPeer;
using clienttest::expectNext;
using clienttest::FirstConnectionRelay;
using clienttest::nextMessage;

// The stream manager with the clock pairs it is handed counted.
class ClockPairCounter : public PLX::StreamManager {
public:
    void syncClock(uint64_t first, uint64_t second) override {
        ++pairs;
        PLX::StreamManager::syncClock(first, second);
    }
    std::atomic<int> pairs{0};
};

// What a row watches for.
enum class Watch {
    // A KeepAlive from the client.
    eKeepAlive,
    // A clock pair handed to the stream manager.
    eClockPair,
    // The stream accepted by the receiver closed for not attaching its channels.
    eStreamClosed,
    // The session ended for the receiver's silence.
    eSilence,
};

struct TimingCase {
    const char* name;
    int32_t appType;
    bool logIn;
    Watch watch;
    // The clock moves this far first, and what is watched must happen once (0: no such step): so that the row
    // starts right after the last one.
    uint32_t syncMs;
    // Then this far: nothing may happen yet (0: no such step).
    uint32_t shortMs;
    // Then, after a KeepAlive from the receiver when asked, this far more: it must happen.
    bool receiverKeepAliveFirst;
    uint32_t pastMs;
};

std::ostream& operator<<(std::ostream& out, const TimingCase& row) {
    return out << row.name;
}

const TimingCase kCases[] = {
    {"KeepAliveEveryTenSeconds", PLX::eAppTypeClient, true, Watch::eKeepAlive, 10000, 5000, false, 5000},
    {"ButtonClientKeepAliveEverySecond", PLX::eAppTypeButtonClient, true, Watch::eKeepAlive, 1000, 0, false, 1000},
    {"ClockPairEverySixtySeconds", PLX::eAppTypeReceiver, true, Watch::eClockPair, 60000, 30000, false, 30000},
    {"StreamMayTakeFifteenSecondsToAttach", PLX::eAppTypeReceiver, true, Watch::eStreamClosed, 0, 7000, false, 8000},
    {"LoggedInSilenceLimitThirtySeconds", PLX::eAppTypeClient, true, Watch::eSilence, 0, 10000, false, 20000},
    {"ButtonClientSilenceLimitNineSeconds", PLX::eAppTypeButtonClient, true, Watch::eSilence, 0, 0, true, 10000},
    // A KeepAlive from the receiver before log-in leaves the silence counted from the connection: 181 s in all.
    {"KeepAliveBeforeLogInDoesNotRenewSilence", PLX::eAppTypeReceiver, false, Watch::eSilence, 0, 170000, true, 11000},
};

class ClientTimingTest : public clienttest::ClientFixture<ClockPairCounter>,
                         public ::testing::WithParamInterface<TimingCase> {
protected:
    void TearDown() override {
        clienttest::ClientFixture<ClockPairCounter>::TearDown();
        PLX::CentralStore::getInstance()->setInt32(PLX::kKeyAppType, PLX::eAppTypeReceiver, true);
        // The data channels' peers let go of their connections only now, after the client closed its streams.
        mDataPeers.release();
    }

    // Counts what the row watches; keep-alives are taken from the peer as they come.
    int count(CommandPeer& peer, Watch watch) {
        switch (watch) {
        case Watch::eKeepAlive:
            while (std::optional<clienttest::Received> sent = nextMessage(peer, 0ms, true)) {
                mKeepAlives += sent->method == "KeepAlive" ? 1 : 0;
            }
            return mKeepAlives;
        case Watch::eClockPair:
            return manager.pairs.load();
        case Watch::eStreamClosed:
            return recorder.waitForPrefix("streamClosed:", 0, 0ms).empty() ? 0 : 1;
        case Watch::eSilence:
            return static_cast<int>(recorder.count("error:-992"));
        }
        return 0;
    }

    // Whether what is watched grows beyond before within the time.
    bool grows(CommandPeer& peer, Watch watch, int before, std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        do {
            if (count(peer, watch) > before) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return count(peer, watch) > before;
    }

    clienttest::DataChannelPeers mDataPeers;
    int mKeepAlives = 0;
};

TEST_P(ClientTimingTest, LimitsHoldOnTheSessionClock) {
    const TimingCase& row = GetParam();
    PLX::CentralStore::getInstance()->setInt32(PLX::kKeyAppType, row.appType, true);
    CommandPeer peer(testsupport::TestKeys::shared());
    // A HID channel goes nowhere; a stream's channels reach peers that say nothing after the handshake.
    FirstConnectionRelay relay(peer.port(),
                               row.watch == Watch::eStreamClosed ? mDataPeers.start() : std::vector<uint16_t>{});
    connectTo(peer, clienttest::challenge(1, 0, 1), 0, relay.port());
    if (row.logIn) {
        logInWithoutCode(peer);
    }
    // The receiver's KeepAlive starts the logged-in silence clock.
    clienttest::advanceWithKeepAlives(peer, 1);
    if (row.watch == Watch::eStreamClosed) {
        ASSERT_EQ(client.openStream(PLX::eStreamTypeScreen, "SCREEN0", 1920, 1080, 1, 44100, 2, 16, 512, 1, 1, nullptr,
                                    nullptr),
                  0);
        const clienttest::Received open = expectNext(peer, "OpenStream");
        PLX::OpenStreamResultParams result;
        PLX::initOpenStreamResultParams(&result);
        result.streamId = 9;
        result.videoNonce = 21;
        result.audioNonce = 22;
        peer.send(built([&](char* b, int c) { return PLX::buildOpenStreamResult(&result, open.id, b, c); }));
        ASSERT_TRUE(testsupport::eventually([&] { return mDataPeers.connections() == 2; }, 10s));
    }
    // The receiver speaks while the clock moves only where its silence would end the session before the row is
    // done, in steps that can each let the watched thing happen; elsewhere the clock moves in one step.
    const bool alive = row.watch == Watch::eClockPair || row.watch == Watch::eStreamClosed;
    const auto advance = [&](uint32_t milliseconds) {
        if (alive) {
            clienttest::advanceWithKeepAlives(peer, milliseconds);
        } else {
            PLX::advanceUptimeMs(milliseconds);
        }
    };

    // The first tick with a command channel sends a KeepAlive and passes a clock pair at once; rows start after it.
    ASSERT_TRUE(testsupport::eventually([&] { return manager.pairs.load() >= 1; }, 10s));
    std::this_thread::sleep_for(200ms);
    int seen = count(peer, row.watch);
    if (row.syncMs > 0) {
        advance(row.syncMs);
        ASSERT_TRUE(grows(peer, row.watch, seen, 5s)) << "nothing at the start";
        std::this_thread::sleep_for(200ms);
        seen = count(peer, row.watch);
    }
    if (row.shortMs > 0) {
        advance(row.shortMs);
        EXPECT_FALSE(grows(peer, row.watch, seen, 1500ms)) << "too early";
        seen = count(peer, row.watch);
    }
    if (row.receiverKeepAliveFirst) {
        clienttest::advanceWithKeepAlives(peer, 1);
    }
    advance(row.pastMs);
    EXPECT_TRUE(grows(peer, row.watch, seen, 5s)) << "not in time";
    if (row.watch == Watch::eStreamClosed) {
        // Closed without having been reported open, and the session goes on.
        EXPECT_FALSE(recorder.waitForPrefix("streamWillBeClosed:", 0, 0ms).empty());
        EXPECT_TRUE(recorder.waitForPrefix("streamOpened:", 0, 0ms).empty());
        EXPECT_TRUE(recorder.waitForPrefix("openStreamFailed:", 0, 0ms).empty());
        EXPECT_EQ(client.getState(), PLX::Client::eClientStateLoggedIn);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientTimingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

} // namespace
