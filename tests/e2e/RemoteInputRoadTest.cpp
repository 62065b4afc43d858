// test-labels: e2e gui
// Input sent back by receivers over their HID channels drives the pointer of a private X server: two test receivers
// in processes of their own, this sender projecting to the first only, one replay per receiver fed by the client
// listener as the core feeds it. What the pointer did is read back with xdotool and xinput.
#include "app/core/RemoteInputReplay.h"
#include "platform/events/XTestPointerInjector.h"
#include "tests/e2e/ClientRoad.h"
#include "tests/support/PointerWatch.h"
#include "tests/support/XServer.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

using namespace clientroad;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The client listener's part in the replay: records reach the replay of the session that sent them; a session
// that ends releases what its replay holds.
class ReplayingListener : public testsupport::ClientRecorder {
public:
    void addReplay(uint32_t ucid, std::unique_ptr<RemoteInputReplay> replay) {
        std::lock_guard<std::mutex> lock(mMutex);
        mReplays[ucid] = std::move(replay);
    }

    void ended(PLX::Client* client) {
        std::unique_ptr<RemoteInputReplay> replay;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const auto found = mReplays.find(client->getUCID());
            if (found == mReplays.end()) {
                return;
            }
            replay = std::move(found->second);
            mReplays.erase(found);
        }
        replay->reset();
    }

    void onClientMouseEvent(PLX::Client* client, const PLX::HIDMouseEvent* event) override {
        testsupport::ClientRecorder::onClientMouseEvent(client, event);
        replay(client, &RemoteInputReplay::clientMouseEvent, *event);
    }

    void onClientTouchEvent(PLX::Client* client, const PLX::HIDTouchEvent* event) override {
        testsupport::ClientRecorder::onClientTouchEvent(client, event);
        replay(client, &RemoteInputReplay::clientTouchEvent, *event);
    }

private:
    template <typename Record>
    void replay(PLX::Client* client, void (RemoteInputReplay::*handle)(const Record&), const Record& record) {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mReplays.find(client->getUCID());
        if (found != mReplays.end()) {
            (found->second.get()->*handle)(record);
        }
    }

    std::mutex mMutex;
    std::map<uint32_t, std::unique_ptr<RemoteInputReplay>> mReplays;
};

struct Receiver {
    std::string uid;
    testsupport::TestReceiverProcess process;
    PLX::Device device;
    std::string clientId; // this sender, as the receiver names it
};

class RemoteInputRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("NIMBRA_CONFIG", testsupport::TestKeys::shared().path("keys.json").c_str(), 1);
        testsupport::storeIdentity(kSender);
    }

    void SetUp() override {
        std::string error;
        testsupport::XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        server = testsupport::XServer::start(options, error);
        ASSERT_NE(server, nullptr) << error;
        injector = platform::XTestPointerInjector::open(server->display());
        ASSERT_NE(injector, nullptr);
        watch = std::make_unique<testsupport::PointerWatch>(*server);
        ASSERT_TRUE(watch->ready()) << watch->log();

        ASSERT_EQ(rg.setClientListener(&listener), 0);
        ASSERT_EQ(rg.mRecycler.open(), 0);
        ASSERT_EQ(rg.setStreamManagerDelegate(&application), 0);
        ASSERT_EQ(rg.setStreamManagerListener(&application), 0);
        listener.setHook([this](PLX::Client* client, const std::string& line) {
            if (client != nullptr && (line.rfind("connectionFailed", 0) == 0 || line == "disconnected")) {
                listener.ended(client);
                rg.releaseClient(client);
            }
        });
    }

    // Connects and logs in as the core does, touch back on from the start, with a replay of its own.
    void connect(Receiver& receiver, const std::string& uid) {
        receiver.uid = uid;
        ASSERT_TRUE(receiver.process.start()) << receiver.process.output();
        receiver.device.info.uid = uid;
        receiver.device.info.ip = "127.0.0.1";
        receiver.device.info.port = receiver.process.port();
        {
            auto lock = rg.lockTables();
            rg.mDevices[uid] = &receiver.device;
        }
        const size_t mark = listener.size();
        rg.connect(uid.c_str());
        ASSERT_FALSE(listener.waitForPrefix("pinCodeConfig:", mark).empty())
            << testing::PrintToString(listener.lines());
        rg.logIn(uid.c_str(), "Alice", nullptr, 0);
        ASSERT_FALSE(listener.waitForPrefix("loggedIn", mark).empty()) << testing::PrintToString(listener.lines());
        const std::optional<std::string> login = receiver.process.waitEvent("login ");
        ASSERT_TRUE(login);
        receiver.clientId = words(*login).at(1);
        PLX::Client* client = rg.findClient(rg.findUCID(uid.c_str()));
        ASSERT_NE(client, nullptr);
        client->enableTouchBack();
        listener.addReplay(client->getUCID(),
                           std::make_unique<RemoteInputReplay>(*injector, platform::Rect{{0, 0}, {kWidth, kHeight}}));
    }

    // The screen stream to this receiver, open and playing.
    void project(const Receiver& receiver) {
        PLX::Client* client = rg.findClient(rg.findUCID(receiver.uid.c_str()));
        ASSERT_NE(client, nullptr);
        const size_t mark = listener.size();
        ASSERT_EQ(client->openStream(1, "SCREEN0", 640, 360, 1, 48000, 2, 16, 480, 1, 1, nullptr, nullptr), 0);
        ASSERT_FALSE(listener.waitForPrefix("streamOpened:", mark).empty());
        rg.startStream(receiver.uid.c_str(), 1);
        ASSERT_FALSE(listener.waitForPrefix("streamStarted:", mark).empty());
    }

    // One record from the receiver: "mouse FLAGS X Y [TIME]" or "touch COUNT STATE X Y [TIME]".
    void send(Receiver& receiver, const std::string& record) {
        const size_t space = record.find(' ');
        ASSERT_TRUE(receiver.process.command(record.substr(0, space) + " " + receiver.clientId + record.substr(space)));
    }

    // The pointer's presses, releases and wheel clicks from the index-th watched event on.
    Lines buttons(size_t from) const {
        Lines found;
        for (const std::string& line : watch->lines(from)) {
            if (line.rfind("move ", 0) != 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    // Sends a move to (x, y) display points and waits until the pointer is there: every record the receiver sent
    // before it has been handled by then.
    void moveMarker(Receiver& receiver, int x, int y) {
        const size_t mark = watch->lines().size();
        send(receiver, "mouse 1 " + std::to_string(static_cast<double>(x) / kWidth) + " " +
                           std::to_string(static_cast<double>(y) / kHeight));
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        ASSERT_TRUE(watch->waitFor("move " + at, mark)) << testing::PrintToString(watch->lines(mark));
        EXPECT_EQ(watch->position(), at);
    }

    std::unique_ptr<testsupport::XServer> server;
    std::unique_ptr<platform::XTestPointerInjector> injector;
    std::unique_ptr<testsupport::PointerWatch> watch;
    // Declared before the registry, so the sessions end before their receivers and devices go.
    Receiver projected;
    Receiver other;
    testsupport::AcceptingStreamManagerPeer application;
    ReplayingListener listener;
    PLX::RG rg;
};

TEST_F(RemoteInputRoad, TheProjectedReceiverDrivesThePointerAndNoOtherDoes) {
    connect(projected, "02:00:00:00:00:01");
    connect(other, "02:00:00:00:00:02");
    project(projected);

    // The receiver that is not projected to: its records reach this sender and move nothing.
    size_t mark = watch->lines().size();
    send(other, "mouse 1 0.25 0.25");
    send(other, "mouse 2 0.25 0.25");
    moveMarker(projected, 400, 150);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(watch->lines(mark), (Lines{"move 400 150"}));
    EXPECT_EQ(watch->position(), "400 150");

    // A left drag and a right click at the mapped positions.
    mark = watch->lines().size();
    send(projected, "mouse 2 0.25 0.5");
    ASSERT_TRUE(watch->waitFor("press 1", mark));
    EXPECT_EQ(watch->position(), "200 300");
    send(projected, "mouse 1 0.375 0.5");
    send(projected, "mouse 4 0.375 0.5");
    ASSERT_TRUE(watch->waitFor("release 1", mark));
    EXPECT_EQ(watch->position(), "300 300");
    send(projected, "mouse 8 0.75 0.75");
    send(projected, "mouse 16 0.75 0.75");
    ASSERT_TRUE(watch->waitFor("release 3", mark));
    EXPECT_EQ(watch->position(), "600 450");
    EXPECT_EQ(buttons(mark), (Lines{"press 1", "release 1", "press 3", "release 3"}));

    // Two fingers moving down, then up the picture: a wheel click up, then down. Lifted away from where they
    // began, so no right click follows.
    mark = watch->lines().size();
    send(projected, "touch 2 0 0.5 0.5 1000");
    send(projected, "touch 2 2 0.5 0.52 1020");
    send(projected, "touch 2 2 0.5 0.5 1040");
    send(projected, "touch 2 1 0.5 0.46 1060");
    // One finger tapped: a left click where it lifts.
    send(projected, "touch 1 0 0.125 0.125 2000");
    send(projected, "touch 1 1 0.125 0.125 2080");
    ASSERT_TRUE(watch->waitFor("release 1", mark)) << testing::PrintToString(watch->lines(mark));
    EXPECT_EQ(watch->position(), "100 75");
    EXPECT_EQ(buttons(mark), (Lines{"press 4", "release 4", "press 5", "release 5", "press 1", "release 1"}));

    // Records it cannot use: coordinates that are no numbers, touches of 0 or 3 points or of unknown states. A
    // coordinate beyond the picture stops at the display's edge.
    mark = watch->lines().size();
    send(projected, "mouse 1 nan 0.5");
    send(projected, "mouse 2 0.5 nan");
    send(projected, "mouse 3 inf -inf");
    send(projected, "touch 0 0 0.5 0.5");
    send(projected, "touch 3 0 0.5 0.5");
    send(projected, "touch 1 3 0.5 0.5");
    moveMarker(projected, 700, 500);
    EXPECT_EQ(watch->lines(mark), (Lines{"move 700 500"}));
    EXPECT_TRUE(watch->buttonsDown().empty());
    mark = watch->lines().size();
    send(projected, "mouse 1 4.0 -2.5");
    ASSERT_TRUE(watch->waitFor("move 799 0", mark)) << testing::PrintToString(watch->lines(mark));
    EXPECT_EQ(watch->position(), "799 0");

    // Once projected to, the other receiver drives the pointer too: its records were refused for that reason.
    project(other);
    moveMarker(other, 80, 60);
}

TEST_F(RemoteInputRoad, ADisconnectWithTheButtonHeldLeavesNoButtonDown) {
    connect(projected, "02:00:00:00:00:01");
    project(projected);
    const size_t mark = watch->lines().size();
    send(projected, "mouse 2 0.5 0.5");
    ASSERT_TRUE(watch->waitFor("press 1", mark));
    send(projected, "mouse 1 0.625 0.5");
    ASSERT_TRUE(watch->waitFor("move 500 300", mark));
    EXPECT_EQ(watch->buttonsDown(), Lines{"1"});

    rg.disconnect(projected.uid.c_str());
    ASSERT_TRUE(listener.waitFor("disconnected", 2));
    ASSERT_TRUE(watch->waitFor("release 1", mark));
    EXPECT_TRUE(watch->buttonsDown().empty());
    EXPECT_EQ(buttons(mark), (Lines{"press 1", "release 1"}));
    EXPECT_EQ(watch->position(), "500 300");
}

} // namespace
