// The main window's answers to the core's notices about receivers: failed and broken connections and streams, the
// device states around a connection (overlay, panel, automatic unmute), kick-outs, the streams' life with the
// automatic projection, the next-event signal and the thumbnail, and the updates of the shown panels with the values
// that wait for a receiver's panel.

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVImageView.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/core/NoticeRecorder.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using platform::Dictionary;
using uitest::device;
using uitest::post;
using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::string>;

// The core's calls the controller makes, noted in order with the time of each; the receivers it knows and its
// settings are the test's to set.
class RecordingCore : public FacadeCore {
public:
    using FacadeCore::logOp;
    std::optional<Dictionary> getConnectedDeviceByUID(const std::string& uid) override {
        std::lock_guard lock(mMutex);
        const auto found = connected.find(uid);
        return found != connected.end() ? std::optional(found->second) : std::nullopt;
    }
    std::optional<Dictionary> getNonConnectedDeviceByUID(const std::string& uid) override {
        std::lock_guard lock(mMutex);
        const auto found = listed.find(uid);
        return found != listed.end() ? std::optional(found->second) : std::nullopt;
    }
    std::string getDeviceNameByUID(const std::string& uid) override { return uid; }
    void setNetworkAvailable(bool) override {}
    void log(int level, const std::string& message) override { note("log " + std::to_string(level) + " " + message); }
    void logError(const std::string& text) override { note("logError " + text); }
    void logWarning(const std::string& text) override { note("logWarning " + text); }
    void logOp(int operation) override { note("logOp " + std::to_string(operation)); }
    void showWarning(const std::string& message) override { note("showWarning " + message); }
    void showError(const std::string& message) override { note("showError " + message); }
    void setManualDeviceOffline(const std::string& uid) override { note("offline " + uid); }
    void setThumbnailsPaused(bool paused, const std::string& uid) override {
        note(std::string(paused ? "pause thumbnails " : "resume thumbnails ") + uid);
    }
    void stopCaptureTimer(const std::string& uid) override { note("stop capture timer " + uid); }
    void disconnect(const std::string& uid) override { note("disconnect " + uid); }
    void unmute(const std::string& uid) override { note("unmute " + uid); }
    void play(const std::string& uid, int32_t position) override {
        note("play " + uid + " " + std::to_string(position));
    }
    void postNotificationHideDialog() override { note("hide dialog"); }
    bool isAutoUnmute() override { return autoUnmute; }
    bool isLocked(const std::string& uid) override { return locked.count(uid) != 0; }
    bool getSettingsAutoProjection() override { return autoProjection; }

    Calls take() {
        std::lock_guard lock(mMutex);
        mTimes.clear();
        return std::exchange(mCalls, {});
    }
    // When the call was first made; nothing when it was not.
    std::optional<Clock::time_point> timeOf(const std::string& call) {
        std::lock_guard lock(mMutex);
        for (size_t i = 0; i < mCalls.size(); ++i) {
            if (mCalls[i] == call) {
                return mTimes[i];
            }
        }
        return std::nullopt;
    }
    size_t count(const std::string& call) {
        std::lock_guard lock(mMutex);
        return static_cast<size_t>(std::count(mCalls.begin(), mCalls.end(), call));
    }

    std::map<std::string, Dictionary> connected;
    std::map<std::string, Dictionary> listed;
    std::set<std::string> locked;
    std::atomic<bool> autoUnmute{false};
    std::atomic<bool> autoProjection{false};

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
        mTimes.push_back(Clock::now());
    }
    std::mutex mMutex;
    Calls mCalls;
    std::vector<Clock::time_point> mTimes;
};

// Posts from a thread of its own, as the library's threads do.
void postFromThread(const std::string& name, Dictionary payload) {
    std::thread([&] { post(name, std::move(payload)); }).join();
}

// Lets the main queue run what the notices queued, and what that queued in turn: each round waits for a marker
// queued behind the work before it.
void drain() {
    for (int round = 0; round < 3; ++round) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        dispatchMainAsync([done] { *done = true; });
        ASSERT_TRUE(uitest::waitUntil([&] { return done->load(); }));
    }
}

std::string text(const char* key) {
    return kit::text(key).toStdString();
}

struct MainWindowEvents : uitest::MainWindowFixture<RecordingCore> {
    void settle() override { drain(); }

    // The calls made once the main queue has run what the notice queued.
    Calls callsAfter(const std::string& name, Dictionary payload) {
        core->take();
        postFromThread(name, std::move(payload));
        drain();
        return core->take();
    }
    // Connects the receiver as the core reports it and lets the connection's delayed steps run.
    void connectReceiver(const std::string& uid, const std::string& name, const std::string& ip = "127.0.0.9") {
        core->connected[uid] = device(uid, name, ip);
        core->take();
        post(Names::kDeviceStateChanged, {{"UID", uid}, {"OLD_STATE", 3}, {"STATE", 4}});
        ASSERT_TRUE(waitForCall("hide dialog"));
        core->take();
    }
    QVDeviceControlPanel* panelOf(const std::string& uid) const {
        for (QVDeviceControlPanel* panel : controller->deviceControlPanelCurrentList()) {
            if (panel->uid() == uid) {
                return panel;
            }
        }
        return nullptr;
    }
    // Waits until the call has been made (a bound that only catches a hang).
    bool waitForCall(const std::string& call) {
        return uitest::waitUntil([&] { return core->count(call) > 0; }, 5000);
    }
};

TEST_F(MainWindowEvents, ConnectionFailuresLogAndAskForTheirMessageByCode) {
    const struct {
        int32_t error;
        Calls calls;
    } cases[] = {
        {-4898, {"logWarning IT IS A INVALID DEVICE. (-4898)", "showWarning " + text("UPDATE_WPS")}},
        {-994, {"logError CLIENT ALREADY CONNECTED ERROR: UID=R1", "showWarning " + text("ALREADY_CONNECTED_ERROR")}},
        {-974,
         {"logError ONE TO MANY MAXIMUM ERROR: UID=R1", "offline R1", "showWarning " + text("ONE2MANY_MAXIMUM_ERROR")}},
        {-992, {"logError CONNECT TO DEVICE R1 FAILED. (-992)", "showError " + text("CONNECT_TO_DEVICE_FAILED")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callsAfter(Names::kClientConnectionFailed, {{"UID", "R1"}, {"ERROR", c.error}}), c.calls) << c.error;
    }
}

TEST_F(MainWindowEvents, BrokenConnectionsAndStreamsStopTheThumbnailsAndSomeDisconnect) {
    const std::string gone = "showError " + text("DEVICE_DISCONNECTED_UNEXPECTEDLY");
    EXPECT_EQ(callsAfter(Names::kClientError, {{"UID", "R1"}, {"ERROR", -988}, {"STATE", 5}}),
              (Calls{"logError CLIENT CONNECTION ERROR: UID=R1, ERR=-988, STATE=5", gone, "pause thumbnails R1",
                     "stop capture timer R1"}))
        << "the broken connection is not disconnected again";
    EXPECT_EQ(callsAfter(Names::kClientOpenStreamFailed, {{"UID", "R1"}, {"ERROR", -997}}),
              (Calls{"logError OPEN STREAM FAILED: UID=R1, ERR=-997", gone, "pause thumbnails R1",
                     "stop capture timer R1", "logOp 5", "disconnect R1"}));

    const struct {
        int32_t error;
        Calls after;
    } starts[] = {
        {-974, {"showWarning " + text("MAXIMUM_PROJECTION_REACHED")}},
        {-978, {"showWarning " + text("AIRPLAY_IS_STREAMING")}},
        {-986, {"showWarning " + text("START_STREAM_FAILED")}},
        {-1, {gone, "pause thumbnails R1", "stop capture timer R1", "logOp 5", "disconnect R1"}},
    };
    for (const auto& c : starts) {
        Calls expected{"logError MAXIMUM PROJECTIONS REACHED: UID=R1, SID=7, ERR=" + std::to_string(c.error)};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(callsAfter(Names::kClientStartStreamFailed, {{"UID", "R1"}, {"STREAM_ID", 7u}, {"ERROR", c.error}}),
                  expected)
            << c.error;
    }
}

TEST_F(MainWindowEvents, NoticesMissingAValueOrCarryingAnotherKindDoNothing) {
    connectReceiver("R1", "Room");
    core->listed["R2"] = device("R2", "Other");
    const std::vector<std::pair<const char*, Dictionary>> cases = {
        {Names::kClientConnectionFailed, {{"UID", "R1"}, {"ERROR", "-994"}}},
        {Names::kClientConnectionFailed, {{"ERROR", -994}}},
        {Names::kClientError, {{"UID", "R1"}, {"ERROR", -1}}},
        {Names::kClientOpenStreamFailed, {{"UID", 7}, {"ERROR", -1}}},
        {Names::kClientStartStreamFailed, {{"UID", "R1"}, {"ERROR", -974}}},
        {Names::kDeviceStateChanged, {{"UID", "R1"}, {"STATE", 1}}},
        {Names::kKickOut, {{"UID", "R2"}}},
        {Names::kKickOut, {{"UID", "unknown"}, {"REASON", 0}}},
        {Names::kClientStreamOpened, {{"UID", "R1"}, {"STREAM_ID", "3"}}},
        {Names::kClientStreamStarted, {{"UID", "R1"}}},
        {Names::kUpdateDeviceName, {{"UID", "R1"}, {"NAME", 5}}},
        {Names::kDeviceBookmarked, {{"UID", "R1"}, {"BOOKMARKED", "yes"}}},
        {Names::kDeviceStreamLayoutChanged, {{"UID", "R1"}, {"STREAM_LAYOUT_POSITION", int64_t{1} << 40}}},
        {Names::kDeviceListChanged, {{"UID", "R1"}, {"STATE", 1}}},
        {Names::kChangeDeviceUID, {{"UID", "R1"}, {"NEW_UID", "R3"}}},
        {Names::kSwitchContentToDefault, {}},
        {Names::kSwitchContentToDefaultFailed, {}},
    };
    core->autoProjection = true;
    for (const auto& [name, payload] : cases) {
        EXPECT_EQ(callsAfter(name, payload), Calls{}) << name;
    }
    EXPECT_FALSE(controller->loading()->isVisible()) << "not even the overlay for an unknown receiver's kick-out";
    EXPECT_EQ(panelOf("R1")->labelName()->text(), "Room");
    EXPECT_EQ(controller->deviceControlPanelCurrentList().size(), 1u);
}

TEST_F(MainWindowEvents, MissingPermissionAsksForTheDialogThatOpensThePrivacySettings) {
    coretest::NoticeRecorder notices({Names::kShowDialog});
    postFromThread(Names::kNoScreenRecordPermission, {});
    drain();
    const auto shown = notices.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].payload, (Dictionary{{"TYPE", 2},
                                            {"MESSAGE", text("OPEN_DESKTOP_SHARING_FAILED")},
                                            {"VALUE", 1},
                                            {"TITLE1", text("OK")},
                                            {"ACTION", "ShowPrivacyScreenCapture"}}));
    EXPECT_TRUE(controller->dialog()->isVisible());
    EXPECT_EQ(controller->action(), (std::vector<std::vector<std::string>>{{"ShowPrivacyScreenCapture"}}));
}

TEST_F(MainWindowEvents, ConnectingShowsTheOverlayAndConnectedShowsThePanelThenHidesItAndUnmutesOnce) {
    core->autoUnmute = true;
    QVDeviceList::shared().setLoginRetryCount(2);
    QVDeviceList::shared().setLoginFailedErrorCode(-4);
    controller->loginDialog()->labelDeviceName()->setText("Room");
    postFromThread(Names::kDeviceStateChanged, {{"UID", "R1"}, {"OLD_STATE", 2}, {"STATE", 3}});
    drain();
    EXPECT_TRUE(controller->loading()->isVisible());

    core->connected["R1"] = device("R1", "Room");
    core->take();
    const Clock::time_point changed = Clock::now();
    postFromThread(Names::kDeviceStateChanged, {{"UID", "R1"}, {"OLD_STATE", 3}, {"STATE", 4}});
    ASSERT_TRUE(uitest::waitUntil([&] { return panelOf("R1") != nullptr; }));
    EXPECT_EQ(QVDeviceList::shared().loginRetryCount(), 0);
    EXPECT_EQ(QVDeviceList::shared().loginFailedErrorCode(), 0);
    EXPECT_EQ(controller->loginDialog()->labelDeviceName()->text(), "");

    ASSERT_TRUE(waitForCall("unmute R1"));
    EXPECT_FALSE(controller->loading()->isVisible());
    const auto hidden = core->timeOf("hide dialog");
    const auto unmuted = core->timeOf("unmute R1");
    ASSERT_TRUE(hidden && unmuted);
    EXPECT_GE(*hidden - changed, std::chrono::milliseconds(300));
    EXPECT_GE(*unmuted - changed, std::chrono::milliseconds(1000));
    EXPECT_LT(*hidden, *unmuted);
    QTest::qWait(300);
    EXPECT_EQ(core->take(), (Calls{"hide dialog", "logOp 11", "unmute R1"})) << "one unmute, after its record";
}

TEST_F(MainWindowEvents, ConnectedForAnUnknownReceiverOrWithoutUidStillHidesTheOverlay) {
    core->autoUnmute = true;
    QVDeviceList::shared().setLoginRetryCount(2);
    controller->loading()->show();
    postFromThread(Names::kDeviceStateChanged, {{"UID", "ghost"}, {"OLD_STATE", 3}, {"STATE", 4}});
    ASSERT_TRUE(waitForCall("unmute ghost"));
    EXPECT_FALSE(controller->loading()->isVisible());
    EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());
    EXPECT_EQ(QVDeviceList::shared().loginRetryCount(), 2) << "no login reset for a receiver the core does not know";
    EXPECT_EQ(core->take(), (Calls{"hide dialog", "logOp 11", "unmute ghost"}));

    // Without a UID the core found the receiver connected already: no panel, no unmute, a warning.
    core->connected[""] = device("", "Nameless");
    postFromThread(Names::kDeviceStateChanged, {{"OLD_STATE", 3}, {"STATE", 4}});
    ASSERT_TRUE(waitForCall("hide dialog"));
    QTest::qWait(1100);
    EXPECT_EQ(core->take(), (Calls{"hide dialog", "showWarning " + text("ALREADY_CONNECTED_ERROR")}));
    EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());
    EXPECT_EQ(QVDeviceList::shared().loginRetryCount(), 0);
}

TEST_F(MainWindowEvents, DisconnectingRemovesThePanelWhateverTheOldStateAndStandbyHidesTheOverlay) {
    connectReceiver("R1", "Room");
    connectReceiver("R2", "Other");
    post(Names::kDeviceStateChanged, {{"UID", "R1"}, {"OLD_STATE", 5}, {"STATE", 1}});
    post(Names::kDeviceStateChanged, {{"UID", "R2"}, {"OLD_STATE", 6}, {"STATE", 1}});
    drain();
    EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());
    controller->loading()->show();
    EXPECT_EQ(callsAfter(Names::kDeviceStateChanged, {{"UID", "R1"}, {"OLD_STATE", 1}, {"STATE", 2}}), Calls{});
    EXPECT_FALSE(controller->loading()->isVisible());
}

TEST_F(MainWindowEvents, KickOutDisconnectsAndTheMessageWaitsUntilTheReceiverHasGone) {
    connectReceiver("R1", "Board Room");
    coretest::NoticeRecorder dialogs({Names::kShowDialog});
    // Two kick-outs before the receiver has gone: both disconnect, one message with the second's reason.
    postFromThread(Names::kKickOut, {{"UID", "R1"}, {"REASON", 2}});
    postFromThread(Names::kKickOut, {{"UID", "R1"}, {"REASON", 7}});
    drain();
    EXPECT_TRUE(controller->loading()->isVisible());
    ASSERT_TRUE(uitest::waitUntil([&] { return core->count("disconnect R1") == 2; }));
    for (const char* call : {"pause thumbnails R1", "stop capture timer R1", "logOp 5"}) {
        EXPECT_EQ(core->count(call), 2u) << call;
    }
    const Calls calls = core->take();
    EXPECT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls.front(), "pause thumbnails R1");
    EXPECT_EQ(controller->kickOutDict().at("R1"), (std::pair<int32_t, std::string>{7, "Board Room"}));
    // The receiver closes the connection after kicking: that breakage is no unexpected disconnection.
    EXPECT_EQ(callsAfter(Names::kClientError, {{"UID", "R1"}, {"ERROR", -985}, {"STATE", 3}}),
              (Calls{"logError CLIENT CONNECTION ERROR: UID=R1, ERR=-985, STATE=3", "pause thumbnails R1",
                     "stop capture timer R1"}));

    post(Names::kDeviceStateChanged, {{"UID", "R1"}, {"OLD_STATE", 4}, {"STATE", 1}});
    drain();
    EXPECT_TRUE(dialogs.take().empty()) << "no message while the receiver is disconnecting";
    EXPECT_EQ(callsAfter(Names::kDeviceStateChanged, {{"UID", "R1"}, {"OLD_STATE", 1}, {"STATE", 2}}),
              (Calls{"logWarning KICK OUT: UID=R1, NAME=Board Room"}));
    const auto shown = dialogs.take();
    ASSERT_EQ(shown.size(), 1u);
    std::string message = text("KICK_OUT");
    message.replace(message.find("%@"), 2, "Board Room");
    EXPECT_EQ(*shown[0].payload.getString("MESSAGE"), message);
    EXPECT_EQ(shown[0].payload.getInt("TYPE"), 1);
    EXPECT_TRUE(controller->kickOutDict().empty());
    EXPECT_EQ(callsAfter(Names::kDeviceStateChanged, {{"UID", "R1"}, {"OLD_STATE", 1}, {"STATE", 0}}), Calls{});
    EXPECT_TRUE(dialogs.take().empty()) << "the message is shown once";

    // Reason 2 from a receiver in the device list: the connection maximum, never the kick-out message.
    core->listed["R2"] = device("R2", "Hall");
    postFromThread(Names::kKickOut, {{"UID", "R2"}, {"REASON", 2}});
    ASSERT_TRUE(waitForCall("disconnect R2"));
    EXPECT_EQ(callsAfter(Names::kDeviceStateChanged, {{"UID", "R2"}, {"OLD_STATE", 1}, {"STATE", 0}}),
              (Calls{"logError MAXIMUM CONNECTIONS REACHED: UID=R2, ERR=2",
                     "showWarning " + text("MAXIMUM_CONNECTION_REACHED")}));
    EXPECT_TRUE(dialogs.take().empty());
}

TEST_F(MainWindowEvents, AnOpenedStreamProjectsAutomaticallyUnlessTheReceiverIsLocked) {
    const Dictionary opened{{"UID", "R1"}, {"STREAM_ID", 12u}};
    const std::string line = "log 7 STREAM OPENED: UID=R1, SID=12";
    EXPECT_EQ(callsAfter(Names::kClientStreamOpened, opened), (Calls{line}));
    core->autoProjection = true;
    EXPECT_EQ(callsAfter(Names::kClientStreamOpened, opened), (Calls{line, "play R1 1"}));
    core->locked.insert("R1");
    EXPECT_EQ(callsAfter(Names::kClientStreamOpened, opened),
              (Calls{line, "showWarning " + text("MODERATOR_MODE_WARNING")}));

    const std::pair<const char*, const char*> logged[] = {
        {Names::kClientStreamClosed, "STREAM CLOSED"},   {Names::kClientStreamStarted, "STREAM STARTED"},
        {Names::kClientStreamStopped, "STREAM STOPPED"}, {Names::kClientStreamPaused, "STREAM PAUSED"},
        {Names::kClientStreamResumed, "STREAM RESUMED"},
    };
    for (const auto& [name, words] : logged) {
        EXPECT_EQ(callsAfter(name, opened), (Calls{"log 7 " + std::string(words) + ": UID=R1, SID=12"})) << name;
    }
}

TEST_F(MainWindowEvents, NextEventTwoSignalsOncePerNoticeFromAnyThread) {
    PLX::SemaphoreCond& semaphore = controller->disconnectSemaphore();
    postFromThread(Names::kEventQuene, {{"EVENT", 3}});
    EXPECT_NE(semaphore.waitFor(0), 0);
    postFromThread(Names::kEventQuene, {{"EVENT", 2}});
    postFromThread(Names::kEventQuene, {{"EVENT", 2}});
    EXPECT_EQ(semaphore.waitFor(0), 0);
    EXPECT_EQ(semaphore.waitFor(0), 0);
    EXPECT_NE(semaphore.waitFor(0), 0);
}

TEST_F(MainWindowEvents, ThumbnailPictureReachesItsImageView) {
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    postFromThread("CaptureThumbnail", {{"VALUE", platform::Bytes(png.begin(), png.end())}});
    drain();
    const QPixmap shown = controller->testThumbNailImageView()->image();
    EXPECT_EQ(shown.size(), QSize(8, 4));
    EXPECT_EQ(shown.toImage().pixelColor(3, 2), QColor(Qt::red));
}

TEST_F(MainWindowEvents, ShownPanelsTakeTheirReceiversChanges) {
    connectReceiver("R1", "Room B");
    connectReceiver("R2", "Hall", "127.0.0.8");
    QVDeviceControlPanel* panel = panelOf("R1");
    ASSERT_NE(panel, nullptr);

    post(Names::kUpdateDeviceName, {{"UID", "r1"}, {"NAME", "wrong case"}});
    post(Names::kUpdateDeviceName, {{"UID", "R2"}, {"NAME", "room a"}});
    drain();
    EXPECT_EQ(panel->labelName()->text(), "Room B") << "letter case counts";
    ASSERT_EQ(controller->deviceControlPanelCurrentList().front(), panelOf("R2")) << "sorted by the new name";
    EXPECT_EQ(*panelOf("R2")->device()->getString("NAME"), "room a");

    post(Names::kUpdateDeviceVendorAndModel, {{"UID", "R1"}, {"VENDOR", "Quorvel"}, {"MODEL", "RX-7"}});
    post(Names::kDeviceBookmarked, {{"UID", "R1"}, {"BOOKMARKED", true}});
    post(Names::kDeviceMuted, {{"UID", "R1"}});
    post(Names::kForwardMessage, {{"UID", "R1"}, {"VALUE", true}});
    drain();
    EXPECT_EQ(*panel->device()->getString("MODEL"), "RX-7");
    EXPECT_EQ(panel->modelName(), "RX-7");
    EXPECT_TRUE(panel->bookmarked());
    EXPECT_TRUE(panel->muted());
    EXPECT_TRUE(panel->moderationMode());
    EXPECT_FALSE(panelOf("R2")->moderationMode());
    post(Names::kDeviceUnmuted, {{"UID", "R1"}});
    drain();
    EXPECT_FALSE(panel->muted());

    for (const auto& [projecting, onlyOne] : {std::pair{1, true}, {2, false}, {3, false}, {1, true}}) {
        post(Names::kDeviceStreamLayoutChanged,
             {{"UID", "R1"}, {"STREAM_ID", 4u}, {"STREAM_LAYOUT_POSITION", 3}, {"NUM_OF_PROJECTINGS", projecting}});
        drain();
        EXPECT_EQ(panel->layoutPosition(), 3);
        EXPECT_EQ(panel->onlyOneFlag(), onlyOne) << projecting;
    }

    // Lock, unlock and the remote-view permission reach the shown panel and are not kept for later.
    post(Names::kDeviceLocked, {{"UID", "R1"}});
    post(Names::kDeviceRemoteViewEnabled, {{"UID", "R1"}, {"ENABLED", true}});
    drain();
    EXPECT_TRUE(panel->locked());
    EXPECT_TRUE(panel->remoteViewEnabled());
    post(Names::kDeviceUnlocked, {{"UID", "R1"}});
    post(Names::kDeviceRemoteViewEnabled, {{"UID", "R1"}, {"ENABLED", false}});
    drain();
    EXPECT_FALSE(panel->locked());
    EXPECT_FALSE(panel->remoteViewEnabled());
    EXPECT_TRUE(controller->tempDeviceLocked().empty());
    EXPECT_TRUE(controller->tempDeviceRemoteViewEnable().empty());
}

TEST_F(MainWindowEvents, ARedrawnPanelKeepsWhatTheNoticesSetAndTakesNewCapabilities) {
    connectReceiver("R1", "Room");
    QVDeviceControlPanel* panel = panelOf("R1");
    post(Names::kDeviceLocked, {{"UID", "R1"}});
    post(Names::kDeviceRemoteViewEnabled, {{"UID", "R1"}, {"ENABLED", true}});
    post(Names::kDeviceBookmarked, {{"UID", "R1"}, {"BOOKMARKED", true}});
    post(Names::kDeviceStreamLayoutChanged,
         {{"UID", "R1"}, {"STREAM_ID", 4u}, {"STREAM_LAYOUT_POSITION", 2}, {"NUM_OF_PROJECTINGS", 2}});
    drain();
    EXPECT_FALSE(panel->remoteViewSupported());

    const Dictionary capabilities{{"FEATURES", uint64_t{1}}};
    post(Names::kUpdateDeviceCapabilities,
         {{"UID", "R1"}, {"SERVER_CAPABILITIES", capabilities}, {"SERVER_CAPABILITIES_OPT", Dictionary{}}});
    post(Names::kUpdateDeviceName, {{"UID", "R1"}, {"NAME", "Renamed"}});
    drain();
    EXPECT_EQ(*panel->device()->getDictionary("SERVER_CAPABILITIES"), capabilities);
    EXPECT_TRUE(panel->remoteViewSupported()) << "the capabilities reached the shown panel";
    EXPECT_TRUE(controller->tempDeviceCapbility().empty());
    EXPECT_EQ(panel->labelName()->text(), "Renamed");
    EXPECT_TRUE(panel->locked());
    EXPECT_TRUE(panel->remoteViewEnabled());
    EXPECT_TRUE(panel->bookmarked());
    EXPECT_EQ(panel->layoutPosition(), 2);
    EXPECT_FALSE(panel->onlyOneFlag());
}

TEST_F(MainWindowEvents, ValuesForReceiversWithoutAPanelWaitForEachOnesPanel) {
    connectReceiver("R0", "Shown");
    const Dictionary first{{"FEATURES", uint64_t{1}}};
    const Dictionary second{{"FEATURES", uint64_t{2}}};
    // R1 is known by its address until its UID comes; R2 by its UID. A lock comes while another panel is shown.
    post(Names::kUpdateDeviceCapabilities,
         {{"UID", "127.0.0.1"}, {"SERVER_CAPABILITIES", first}, {"SERVER_CAPABILITIES_OPT", Dictionary{}}});
    post(Names::kUpdateDeviceCapabilities,
         {{"UID", "R2"}, {"SERVER_CAPABILITIES", second}, {"SERVER_CAPABILITIES_OPT", Dictionary{}}});
    post(Names::kDeviceLocked, {{"UID", "R1"}});
    post(Names::kDeviceRemoteViewEnabled, {{"UID", "R2"}, {"ENABLED", false}});
    post(Names::kDeviceRemoteViewEnabled, {{"UID", "R1"}, {"ENABLED", true}});
    drain();
    EXPECT_EQ(controller->tempDeviceCapbility().size(), 2u);
    EXPECT_EQ(controller->tempDeviceRemoteViewEnable().at("R2").getBool("REMOTE_VIEW_ENABLED"), false);
    EXPECT_FALSE(panelOf("R0")->locked()) << "another receiver's lock";

    connectReceiver("R2", "Second", "127.0.0.2");
    connectReceiver("R1", "First", "127.0.0.1");
    const Dictionary& one = *panelOf("R1")->device();
    const Dictionary& two = *panelOf("R2")->device();
    EXPECT_EQ(*one.getDictionary("SERVER_CAPABILITIES"), first) << "kept under the receiver's address";
    EXPECT_EQ(*two.getDictionary("SERVER_CAPABILITIES"), second);
    EXPECT_TRUE(panelOf("R1")->locked());
    EXPECT_TRUE(panelOf("R1")->remoteViewEnabled());
    EXPECT_FALSE(panelOf("R2")->locked());
    EXPECT_EQ(two.getBool("REMOTE_VIEW_ENABLED"), false);
    EXPECT_TRUE(controller->tempDeviceCapbility().empty());
    EXPECT_TRUE(controller->tempDeviceLocked().empty());
    EXPECT_TRUE(controller->tempDeviceRemoteViewEnable().empty());
}

} // namespace
