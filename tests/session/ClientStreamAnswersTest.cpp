// A pause or a stop asked while the receiver's answer to a start or a resume is still on its way: the receiver takes
// the request first and the halt after it, so the halt holds on this side too once the answer comes. A scripted
// receiver holds each answer until the halt has been sent; the application side of the stream manager records what
// it was asked (the capture source follows those calls), the listener what the windows are told.

#include "source/transport/StreamMessages.h"
#include "source/transport/StreamType.h"
#include "tests/session/ClientTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clienttest::built;
using clienttest::CommandPeer;
using clienttest::expectNext;
using clienttest::FirstConnectionRelay;
using Lines = std::vector<std::string>;

class ClientStreamAnswersTest : public clienttest::ClientFixture<> {
protected:
    void TearDown() override {
        clienttest::ClientFixture<>::TearDown();
        // The data channels' peers let go of their connections only now, after the client closed its streams.
        mDataPeers.release();
    }

    // Opens the screen stream as the receiver accepts it (its number 9, channels attached): the client's SID.
    std::string openScreenStream(CommandPeer& peer) {
        EXPECT_EQ(client.openStream(PLX::eStreamTypeScreen, "SCREEN0", 1920, 1080, 1, 44100, 2, 16, 512, 1, 1, nullptr,
                                    nullptr),
                  0);
        const clienttest::Received open = expectNext(peer, "OpenStream");
        PLX::OpenStreamResultParams result;
        PLX::initOpenStreamResultParams(&result);
        result.streamId = kPeerStream;
        result.videoNonce = 21;
        result.audioNonce = 22;
        peer.send(built([&](char* b, int c) { return PLX::buildOpenStreamResult(&result, open.id, b, c); }));
        EXPECT_TRUE(testsupport::eventually([&] { return mDataPeers.connections() == 2; }, 10s));
        PLX::StreamReadyParams ready{kPeerStream};
        peer.send(built([&](char* b, int c) { return PLX::buildStreamReadyNotification(&ready, b, c); }));
        const std::string opened = recorder.waitForPrefix("streamOpened:");
        return opened.substr(opened.find(':') + 1);
    }

    static std::string answer(const clienttest::Received& request) {
        if (request.method == "StartStream") {
            PLX::StartStreamResultParams result{0, kPeerStream};
            return built([&](char* b, int c) { return PLX::buildStartStreamResult(&result, request.id, b, c); });
        }
        PLX::ResumeStreamResultParams result{0, kPeerStream};
        return built([&](char* b, int c) { return PLX::buildResumeStreamResult(&result, request.id, b, c); });
    }

    static constexpr uint32_t kPeerStream = 9;
    clienttest::DataChannelPeers mDataPeers;
};

TEST_F(ClientStreamAnswersTest, APauseOrStopAskedBeforeTheAnswerHoldsOnceTheAnswerComes) {
    CommandPeer peer(testsupport::TestKeys::shared());
    FirstConnectionRelay relay(peer.port(), mDataPeers.start());
    connectTo(peer, clienttest::challenge(1, 0, 1), 0, relay.port());
    logInWithoutCode(peer);
    const std::string sid = openScreenStream(peer);
    ASSERT_FALSE(sid.empty()) << testing::PrintToString(recorder.lines());
    PLX::Stream* stream = recorder.lastStream();
    ASSERT_NE(stream, nullptr);

    // One step as the user takes it, and whether the receiver holds its answer (a start or a resume) for now.
    struct Step {
        char action; // 's' start, 'r' resume, 'p' pause, 'x' stop
        bool held = false;
    };
    const auto take = [&](const Step& step) -> std::optional<clienttest::Received> {
        switch (step.action) {
        case 's':
            client.startStream(0, 1);
            break;
        case 'r':
            client.resumeStream(0, 1);
            break;
        case 'p':
            client.pauseStream(0);
            break;
        default:
            client.stopStream(0);
            break;
        }
        const char* method = step.action == 's'   ? "StartStream"
                             : step.action == 'r' ? "ResumeStream"
                             : step.action == 'p' ? "PauseStream"
                                                  : "StopStream";
        clienttest::Received sent = expectNext(peer, method);
        if (step.action == 'p' || step.action == 'x') {
            return std::nullopt;
        }
        if (!step.held) {
            // Answered, and heard, before the next step.
            const size_t heard = recorder.size();
            peer.send(answer(sent));
            EXPECT_TRUE(recorder.waitForSize(heard + 1));
            return std::nullopt;
        }
        return sent;
    };

    struct Case {
        const char* what;
        std::vector<Step> before; // taken first, to set the stream up
        std::vector<Step> steps;  // the held answers are sent, in order, after the last step
        Lines changes;            // what the application side is asked, from the first step on
        Lines heard;              // what the listener hears, likewise
        int state;                // the stream's state at the end
    };
    const std::string s = " " + sid;
    const std::string j = ":" + sid;
    const Case cases[] = {
        {"a pause overtakes the start",
         {},
         {{'s', true}, {'p'}},
         {"pause" + s, "start" + s, "pause" + s},
         {"streamPaused" + j, "streamStarted" + j, "streamPaused" + j},
         PLX::Stream::eStreamStatePaused},
        {"a stop overtakes the start",
         {},
         {{'s', true}, {'x'}},
         {"stop" + s, "start" + s, "stop" + s},
         {"streamStopped" + j, "streamStarted" + j, "streamStopped" + j},
         PLX::Stream::eStreamStateOpened},
        {"a pause overtakes the resume",
         {{'s'}, {'p'}},
         {{'r', true}, {'p'}},
         {"pause" + s, "resume" + s, "pause" + s},
         {"streamPaused" + j, "streamResumed" + j, "streamPaused" + j},
         PLX::Stream::eStreamStatePaused},
        {"a pause and a resume overtake the start: the resume holds",
         {},
         {{'s', true}, {'p'}, {'r', true}},
         {"pause" + s, "start" + s, "pause" + s, "resume" + s},
         {"streamPaused" + j, "streamStarted" + j, "streamPaused" + j, "streamResumed" + j},
         PLX::Stream::eStreamStateStarted},
        {"a stop then a pause overtake the start: the stream stays stopped",
         {},
         {{'s', true}, {'x'}, {'p'}},
         {"stop" + s, "pause" + s, "start" + s, "stop" + s},
         {"streamStopped" + j, "streamPaused" + j, "streamStarted" + j, "streamStopped" + j},
         PLX::Stream::eStreamStateOpened},
        {"a pause after the answer is a plain pause",
         {},
         {{'s'}, {'p'}},
         {"start" + s, "pause" + s},
         {"streamStarted" + j, "streamPaused" + j},
         PLX::Stream::eStreamStatePaused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins from a stopped stream; every step of the set-up is heard once.
        const size_t start = recorder.size();
        take({'x'});
        for (const Step& step : c.before) {
            take(step);
        }
        ASSERT_TRUE(recorder.waitForSize(start + 1 + c.before.size()));
        applicationSide.takeChanges();
        const size_t mark = recorder.size();
        std::vector<clienttest::Received> held;
        for (const Step& step : c.steps) {
            if (std::optional<clienttest::Received> request = take(step)) {
                held.push_back(*request);
            }
        }
        for (const clienttest::Received& request : held) {
            peer.send(answer(request));
        }
        ASSERT_TRUE(recorder.waitForSize(mark + c.heard.size())) << testing::PrintToString(recorder.linesFrom(mark));
        EXPECT_EQ(recorder.linesFrom(mark), c.heard);
        EXPECT_TRUE(testsupport::eventually([&] { return stream->getState() == c.state; }, 5s)) << stream->getState();
        EXPECT_EQ(applicationSide.takeChanges(), c.changes);
    }
    // The client closes its streams while the peer is still there: the stream looked at above is then deleted on the
    // manager's thread after its close was asked here, not after the peer's connection drops, an order no checker
    // of threads sees.
    client.close();
}

} // namespace
