// test-labels: e2e
// The main window over the whole core against the test receiver in another process: connecting shows the loading
// overlay and then the receiver's panel, the overlay goes and the automatic unmute reaches the receiver once; the
// automatic projection starts the stream at position 1, or warns while the receiver keeps the sender locked; the
// receiver's lock, unlock, remote-view and layout changes reach its panel, also when they come before it; kick-outs
// explain themselves with the receiver's name; and real failures (a second connect, a receiver at its connection
// limit, a dead port, a receiver killed while projecting, refused starts) give their messages and keep or end the
// session as their code says.

#include "tests/ui/ShowHideLog.h"
#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/StreamRegistry.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVViewController.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/CountingSource.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/AcceptingStreamManagerPeer.h"
#include "tests/support/TestReceiverProcess.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using Clock = std::chrono::steady_clock;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;

constexpr const char* kCode = "4711";
constexpr const char* kName = "Board Room";

using testsupport::words;

std::string text(const char* key) {
    return kit::text(key).toStdString();
}

// The notices of the road so far, for a failure's message.
std::string road(NoticeRecorder& notices) {
    std::string text;
    for (const NoticeRecorder::Notice& notice : notices.take()) {
        const std::string* uid = notice.payload.getString("UID");
        text += notice.name + "(" + (uid != nullptr ? *uid : std::string()) + ") ";
    }
    return text;
}

// The real core, with the times of the calls the tests time noted on the way.
class TimedCore : public FacadeCore {
public:
    void unmute(const std::string& uid) override {
        note("unmute");
        FacadeCore::unmute(uid);
    }
    void postNotificationHideDialog() override {
        note("hide dialog");
        FacadeCore::postNotificationHideDialog();
    }
    std::vector<std::pair<std::string, Clock::time_point>> calls() {
        std::lock_guard lock(mMutex);
        return mCalls;
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.emplace_back(std::move(call), Clock::now());
    }
    std::mutex mMutex;
    std::vector<std::pair<std::string, Clock::time_point>> mCalls;
};

// A loopback port with nothing listening on it.
uint16_t deadPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class MainWindowEventsRoad : public ::testing::Test {
protected:
    void SetUp() override {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        kit::installWindowTexts();
        QV_StreamManagerDelegate::setStandInForTesting(&application);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        facade->setDisplayName("Alice");
        facade->setAutoUnmute(false);
        facade->setAutoProjection(false);
        StreamRegistry::SharedInstance()->setSourceProvider(&provider);
        controller = std::make_unique<QVViewController>(core);
        view = controller->view();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view, uitest::kWindowWait));
        controller->setNetworkAvailable(true);
    }
    void TearDown() override {
        controller.reset();
        if (StreamRegistry* registry = StreamRegistry::SharedInstance()) {
            registry->setSourceProvider(nullptr);
        }
        QV::stop();
        QTest::qWait(50);
        QV_StreamManagerDelegate::setStandInForTesting(nullptr);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    }

    // What the search field does with a typed address and Return.
    void connect(const std::string& address, uint16_t port) {
        facade->postNotificationSearchEnter(address + ":" + std::to_string(port));
    }
    QVDeviceControlPanel* onlyPanel() const {
        const auto current = controller->deviceControlPanelCurrentList();
        return current.size() == 1 ? current.front() : nullptr;
    }
    // Connects to the receiver and waits for its panel and for the message box to be hidden once connected, so a
    // later message is not hidden by it; the panel's receiver UID.
    std::string connectUntilPanel(testsupport::TestReceiverProcess& to, const std::string& address = "127.0.0.1") {
        NoticeRecorder hidden({Names::kHideDialog});
        connect(address, to.port());
        EXPECT_TRUE(uitest::waitUntil([&] { return onlyPanel() != nullptr; })) << testing::PrintToString(to.events());
        EXPECT_TRUE(uitest::waitUntil([&] { return !hidden.take().empty(); }));
        QTest::qWait(50);
        return onlyPanel() != nullptr && onlyPanel()->uid() ? *onlyPanel()->uid() : std::string();
    }
    // Waits for the main window's message box with the text, and that box's icon.
    std::optional<int> waitDialog(const std::string& message) {
        const bool shown = uitest::waitUntil([&] {
            return controller->dialog()->isVisible() &&
                   controller->dialog()->textStringValue().toStdString() == message;
        });
        return shown ? std::optional(controller->dialog()->iconType()) : std::nullopt;
    }
    // The receiver's first event line from the index-th on that begins with the prefix, while the main queue runs.
    static std::optional<std::string> waitEvent(const testsupport::TestReceiverProcess& of, const std::string& prefix,
                                                size_t from = 0) {
        std::optional<std::string> found;
        uitest::waitUntil([&] {
            found = of.waitEvent(prefix, 0ms, from);
            return found.has_value();
        });
        return found;
    }
    std::string clientId(testsupport::TestReceiverProcess& of) {
        const std::optional<std::string> login = waitEvent(of, "login ");
        return login ? words(*login).at(1) : std::string();
    }

    kit::MainQueueBinding binding;
    QV* facade = nullptr;
    testsupport::AcceptingStreamManagerPeer application;
    coretest::CountingProvider provider{{640, 360}};
    std::shared_ptr<TimedCore> core = std::make_shared<TimedCore>();
    std::unique_ptr<QVViewController> controller;
    QWidget* view = nullptr;
    testsupport::TestReceiverProcess receiver;
};

TEST_F(MainWindowEventsRoad, ConnectShowsOverlayThenPanelUnmutesOnceAndWarnsWhileLocked) {
    // A receiver under a moderator: it does not unlock the sender after its log-in.
    ASSERT_TRUE(receiver.start({"--name", kName, "--locked"})) << receiver.output();
    facade->setAutoUnmute(true);
    facade->setAutoProjection(true);
    NoticeRecorder dialogs({Names::kShowDialog});
    NoticeRecorder trace({Names::kDeviceStateChanged, Names::kChangeDeviceUID, Names::kClientStreamOpened,
                          Names::kDeviceUnmuted, Names::kDeviceMuted});
    // When the core reported the connection, on its own thread.
    std::atomic<Clock::rep> connectedAt{0};
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, Names::kDeviceStateChanged, [&](const platform::Notification& notice) {
            if (notice.userInfo.getInt("OLD_STATE") == 3 && notice.userInfo.getInt("STATE") == 4) {
                connectedAt = Clock::now().time_since_epoch().count();
            }
        });
    // The overlay's own shows and hides: a fast connect can show and hide it between two looks at its state.
    uitest::ShowHideLog overlay(controller->loading());
    connect("127.0.0.1", receiver.port());
    EXPECT_EQ(overlay.waitFor("show"), 0) << "the overlay while connecting: " << overlay.text();
    ASSERT_TRUE(uitest::waitUntil([&] { return onlyPanel() != nullptr; })) << testing::PrintToString(receiver.events());
    EXPECT_EQ(onlyPanel()->labelName()->text().toStdString(), kName);
    ASSERT_TRUE(waitEvent(receiver, "stream-unmuted ")) << testing::PrintToString(receiver.events()) << road(trace);
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(overlay.waitFor("hide", 1), 1) << overlay.text();
    EXPECT_EQ(overlay.text(), "show hide") << "shown once while connecting, gone once connected";
    EXPECT_FALSE(controller->loading()->isVisible());

    ASSERT_NE(connectedAt.load(), 0);
    const Clock::time_point connected{Clock::duration(connectedAt.load())};
    const auto calls = core->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "hide dialog");
    EXPECT_EQ(calls[1].first, "unmute");
    EXPECT_GE(calls[0].second - connected, 300ms);
    EXPECT_GE(calls[1].second - connected, 1000ms);
    QTest::qWait(500);
    EXPECT_EQ(receiver.countEvents("stream-unmuted "), 1u);

    // The receiver has not let this sender project yet: the automatic projection warns instead of starting.
    EXPECT_TRUE(dialogs.waitFor([](const NoticeRecorder::Notice& n) {
        const std::string* message = n.payload.getString("MESSAGE");
        return message != nullptr && *message == text("MODERATOR_MODE_WARNING");
    }));
    EXPECT_EQ(receiver.countEvents("stream-started "), 0u);
}

TEST_F(MainWindowEventsRoad, ValuesBeforeThePanelAndChangesAfterReachIt) {
    ASSERT_TRUE(receiver.start({"--code", kCode, "--name", kName, "--features", "3"})) << receiver.output();
    facade->setAutoProjection(true);
    NoticeRecorder pinCode({Names::kNeedPinCode});
    connect("127.0.0.1", receiver.port());
    NoticeRecorder::Notice asked;
    ASSERT_TRUE(pinCode.waitFor([](const NoticeRecorder::Notice&) { return true; }, &asked));
    const std::string* uid = asked.payload.getString("UID");
    ASSERT_NE(uid, nullptr);
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->loginDialog()->isVisible(); }))
        << testing::PrintToString(receiver.events());
    // Before the log-in: the receiver unlocks the sender.
    NoticeRecorder changes({Names::kDeviceUnlocked});
    ASSERT_TRUE(receiver.command("unlock all"));
    ASSERT_TRUE(changes.waitFor([](const NoticeRecorder::Notice& n) { return n.name == Names::kDeviceUnlocked; }));
    ASSERT_TRUE(uitest::waitUntil([&] { return !controller->tempDeviceLocked().empty(); }));
    EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());

    facade->logIn(*uid, kCode);
    ASSERT_TRUE(uitest::waitUntil([&] { return onlyPanel() != nullptr; })) << testing::PrintToString(receiver.events());
    QVDeviceControlPanel* panel = onlyPanel();
    EXPECT_FALSE(panel->locked());
    EXPECT_TRUE(controller->tempDeviceLocked().empty()) << "taken over by the panel";
    // Unlocked, the automatic projection starts the stream at position 1.
    const std::optional<std::string> started = waitEvent(receiver, "stream-started ");
    ASSERT_TRUE(started) << testing::PrintToString(receiver.events());
    const std::optional<std::string> request = receiver.waitEvent("start-stream ", 0ms);
    ASSERT_TRUE(request);
    EXPECT_EQ(words(*request).back(), "1") << "the automatic projection asks for position 1";
    const std::string cid = words(*started).at(1);
    const std::string sid = words(*started).at(2);
    NoticeRecorder remoteView({Names::kDeviceRemoteViewEnabled});
    ASSERT_TRUE(receiver.command("remote-view on"));
    EXPECT_TRUE(uitest::waitUntil([&] { return panel->remoteViewEnabled(); })) << road(remoteView);
    EXPECT_TRUE(panel->remoteViewSupported()) << "the receiver's capabilities reached its panel";

    ASSERT_TRUE(receiver.command("lock " + cid));
    EXPECT_TRUE(uitest::waitUntil([&] { return panel->locked(); }));
    ASSERT_TRUE(receiver.command("unlock " + cid));
    EXPECT_TRUE(uitest::waitUntil([&] { return !panel->locked(); }));
    ASSERT_TRUE(receiver.command("remote-view off"));
    EXPECT_TRUE(uitest::waitUntil([&] { return !panel->remoteViewEnabled(); }));
    ASSERT_TRUE(receiver.command("layout " + cid + " " + sid + " 3 0 0 960 540 2 30"));
    EXPECT_TRUE(uitest::waitUntil([&] { return panel->layoutPosition() == 3 && !panel->onlyOneFlag(); }));
    ASSERT_TRUE(receiver.command("layout " + cid + " " + sid + " 1 0 0 1920 1080 1 30"));
    EXPECT_TRUE(uitest::waitUntil([&] { return panel->layoutPosition() == 1 && panel->onlyOneFlag(); }));
}

TEST_F(MainWindowEventsRoad, KickOutsExplainThemselvesOnceTheReceiverHasGone) {
    ASSERT_TRUE(receiver.start({"--name", kName})) << receiver.output();
    std::string message = text("KICK_OUT");
    message.replace(message.find("%@"), 2, kName);
    const struct {
        const char* reason;
        std::string message;
    } cases[] = {{"0", message}, {"2", text("MAXIMUM_CONNECTION_REACHED")}};
    for (const auto& c : cases) {
        controller->dialog()->hide();
        const std::string uid = connectUntilPanel(receiver);
        ASSERT_FALSE(uid.empty());
        // The message names the receiver: its name must have reached the session's record before the kick-out.
        EXPECT_TRUE(uitest::waitUntil([&] {
            const std::optional<platform::Dictionary> device = core->getConnectedDeviceByUID(uid);
            const std::string* name = device ? device->getString(Names::kKeyName) : nullptr;
            return name != nullptr && *name == kName;
        }));
        const size_t mark = receiver.events().size();
        ASSERT_TRUE(receiver.command(std::string("kick latest ") + c.reason));
        EXPECT_TRUE(waitDialog(c.message)) << c.reason;
        EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());
        EXPECT_FALSE(controller->loading()->isVisible());
        EXPECT_TRUE(waitEvent(receiver, "client-removed ", mark));
        EXPECT_TRUE(controller->kickOutDict().empty());
    }
}

TEST_F(MainWindowEventsRoad, ConnectionFailuresShowTheirMessages) {
    ASSERT_TRUE(receiver.start({"--name", kName, "--max-clients", "1", "--listen", "127.0.0.2"})) << receiver.output();
    connect("127.0.0.1", deadPort());
    EXPECT_EQ(waitDialog(text("CONNECT_TO_DEVICE_FAILED")), 2) << "an error box for a dead port";
    controller->dialog()->hide();

    const std::string uid = connectUntilPanel(receiver);
    ASSERT_FALSE(uid.empty());
    connect("127.0.0.1", receiver.port());
    EXPECT_EQ(waitDialog(text("ALREADY_CONNECTED_ERROR")), 1) << "a second connect to a connected receiver";
    controller->dialog()->hide();

    // The receiver's other address: a second connection, beyond its limit of one.
    NoticeRecorder trace({Names::kKickOut, Names::kClientConnectionFailed, Names::kDeviceStateChanged,
                          Names::kShowDialog, Names::kClientError});
    connect("127.0.0.2", receiver.port());
    EXPECT_EQ(waitDialog(text("MAXIMUM_CONNECTION_REACHED")), 1)
        << testing::PrintToString(receiver.events()) << road(trace);
    EXPECT_EQ(controller->deviceControlPanelCurrentList().size(), 1u) << "the first connection stays";
}

TEST_F(MainWindowEventsRoad, RefusedStartsKeepTheSessionAndOtherCodesEndIt) {
    ASSERT_TRUE(receiver.start({"--name", kName})) << receiver.output();
    NoticeRecorder opened({Names::kClientStreamOpened});
    const std::string uid = connectUntilPanel(receiver);
    ASSERT_FALSE(uid.empty());
    ASSERT_TRUE(opened.waitFor([](const NoticeRecorder::Notice&) { return true; }));
    const std::string cid = clientId(receiver);
    const struct {
        int code;
        std::string message;
    } kept[] = {{-974, text("MAXIMUM_PROJECTION_REACHED")},
                {-978, text("AIRPLAY_IS_STREAMING")},
                {-986, text("START_STREAM_FAILED")}};
    for (const auto& c : kept) {
        controller->dialog()->hide();
        ASSERT_TRUE(receiver.command("start-result " + std::to_string(c.code)));
        QTest::qWait(200);
        facade->play(uid, 1);
        EXPECT_EQ(waitDialog(c.message), 1) << c.code;
        EXPECT_EQ(controller->deviceControlPanelCurrentList().size(), 1u) << c.code;
    }
    EXPECT_EQ(receiver.countEvents("client-removed "), 0u);

    controller->dialog()->hide();
    ASSERT_TRUE(receiver.command("start-result -995"));
    QTest::qWait(200);
    facade->play(uid, 1);
    EXPECT_EQ(waitDialog(text("DEVICE_DISCONNECTED_UNEXPECTEDLY")), 2);
    EXPECT_TRUE(waitEvent(receiver, "client-removed " + cid)) << "any other code ends the session";
    EXPECT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().empty(); }));
}

TEST_F(MainWindowEventsRoad, AReceiverKilledWhileProjectingIsReported) {
    ASSERT_TRUE(receiver.start({"--name", kName})) << receiver.output();
    NoticeRecorder opened({Names::kClientStreamOpened});
    const std::string uid = connectUntilPanel(receiver);
    ASSERT_FALSE(uid.empty());
    ASSERT_TRUE(opened.waitFor([](const NoticeRecorder::Notice&) { return true; }));
    facade->play(uid, 1);
    ASSERT_TRUE(waitEvent(receiver, "stream-started ")) << testing::PrintToString(receiver.events());
    NoticeRecorder errors({Names::kClientError});
    receiver.sendSignal(SIGKILL);
    EXPECT_EQ(waitDialog(text("DEVICE_DISCONNECTED_UNEXPECTEDLY")), 2);
    EXPECT_TRUE(errors.waitFor([](const NoticeRecorder::Notice&) { return true; }, nullptr, 0ms));
    EXPECT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().empty(); }));
}

} // namespace
