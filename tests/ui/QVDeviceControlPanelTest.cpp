// The device control panel: the record it is given, the button table's operation lines and core calls, the
// enabling, play and full-screen steps, the remote-view button, the state notices it follows and the height
// requests of a click on the name.

#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVDeviceControlPanel.h"
#include "app/ui/main/UINotificationNames.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/ui/RecordingPanelCore.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
namespace ui = UINotificationNames;
using uitest::RecordingPanelCore;
using Calls = RecordingPanelCore::Calls;

platform::Dictionary record(int32_t state, bool remoteViewFeature = false, bool remoteViewEnabled = false) {
    platform::Dictionary device{
        {"UID", "Rcv-1"}, {"NAME", "Lab"},       {"MODEL", "M1"},   {"STATE", state},
        {"MUTED", true},  {"BOOKMARKED", false}, {"LOCKED", false}, {"REMOTE_VIEW_ENABLED", remoteViewEnabled}};
    if (remoteViewFeature) {
        device.set("SERVER_CAPABILITIES", platform::Dictionary{{"FEATURES", uint64_t{3}}});
    }
    return device;
}

bool shows(QVButton2* button, const char* image) {
    return button->imageForNormal().toImage() == kit::namedImage(image).toImage();
}

struct Panel {
    std::shared_ptr<RecordingPanelCore> core = std::make_shared<RecordingPanelCore>();
    std::unique_ptr<QVDeviceControlPanel> panel;

    explicit Panel(std::optional<platform::Dictionary> device = record(4),
                   const std::function<void(RecordingPanelCore&)>& configure = {}) {
        if (configure) {
            configure(*core);
        }
        panel = std::make_unique<QVDeviceControlPanel>(core);
        panel->awakeFromNib();
        panel->setIndex(2);
        if (device) {
            panel->setDevice(*device);
        }
    }
    QVDeviceControlPanel* operator->() { return panel.get(); }
};

TEST(QVDeviceControlPanelTest, ARecordStartsThePanelIdleWithItsStateAndFlags) {
    kit::installWindowTexts();
    for (int32_t state : {4, 5, 6}) {
        SCOPED_TRACE(state);
        Panel p(record(state));
        EXPECT_EQ(p->uid(), "Rcv-1");
        EXPECT_EQ(p->status(), state);
        EXPECT_EQ(p->deviceStatus(), QVDeviceList::Status::Connected);
        EXPECT_EQ(p->labelState()->text(), kit::text("CONNECTED"));
        EXPECT_EQ(p->labelName()->text(), "Lab");
        EXPECT_EQ(p->modelName(), "M1");
        EXPECT_FALSE(p->playing());
        EXPECT_FALSE(p->paused());
        EXPECT_TRUE(shows(p->btnPlay(), "BtnPlay"));
        EXPECT_TRUE(p->toggleOn());
        EXPECT_TRUE(p->muted());
        EXPECT_TRUE(shows(p->btnMute(), "BtnMute"));
        EXPECT_FALSE(p->btnFullScreen()->isEnabled());
    }
    Panel unmuted(record(4), [](RecordingPanelCore& core) { core.autoUnmute = true; });
    EXPECT_FALSE(unmuted->muted());
    EXPECT_TRUE(shows(unmuted->btnMute(), "BtnUnmute"));

    // Remote view: shown only when the receiver offers it, enabled when it is allowed now.
    Panel without(record(4, false, true));
    EXPECT_TRUE(without->btnRemoteView()->isHidden());
    Panel allowed(record(4, true, true));
    EXPECT_FALSE(allowed->btnRemoteView()->isHidden());
    EXPECT_TRUE(allowed->btnRemoteView()->isEnabled());
    Panel offered(record(4, true, false));
    EXPECT_FALSE(offered->btnRemoteView()->isHidden());
    EXPECT_FALSE(offered->btnRemoteView()->isEnabled());
    EXPECT_TRUE(offered->btnMore()->isHidden());
    EXPECT_TRUE(offered->btnModerator()->isHidden());
}

TEST(QVDeviceControlPanelTest, EachButtonWritesItsOperationLineAndCallsTheCore) {
    kit::MainQueueBinding binding;
    struct Case {
        const char* what;
        std::function<void(QVDeviceControlPanel&)> prepare;
        QVButton2* (QVDeviceControlPanel::*button)() const;
        Calls calls;
    };
    const Case cases[] = {
        {"bookmark", {}, &QVDeviceControlPanel::btnBookmark, {"OP 1", "bookmark Rcv-1"}},
        {"unbookmark",
         [](auto& p) { p.setBookmarked(true); },
         &QVDeviceControlPanel::btnBookmark,
         {"OP 2", "unbookmark Rcv-1"}},
        {"unmute", {}, &QVDeviceControlPanel::btnMute, {"OP 11", "unmute Rcv-1"}},
        {"mute", [](auto& p) { p.setMuted(false); }, &QVDeviceControlPanel::btnMute, {"OP 10", "mute Rcv-1"}},
        {"full screen", {}, &QVDeviceControlPanel::btnFullScreen, {"OP 12", "fullScreen Rcv-1"}},
        {"auto layout",
         [](auto& p) { p.setIsFullscreen(true); },
         &QVDeviceControlPanel::btnFullScreen,
         {"OP 13", "autoLayout Rcv-1"}},
        {"play", {}, &QVDeviceControlPanel::btnPlay, {"resumeThumbnails Rcv-1", "OP 6", "play Rcv-1 1"}},
        {"pause",
         [](auto& p) { p.setPlaying(true); },
         &QVDeviceControlPanel::btnPlay,
         {"pauseThumbnails Rcv-1", "OP 8", "pause Rcv-1"}},
        {"resume",
         [](auto& p) { p.setPlaying(true), p.setPaused(true); },
         &QVDeviceControlPanel::btnPlay,
         {"resumeThumbnails Rcv-1", "OP 9", "resume Rcv-1 1"}},
        {"resume full screen",
         [](auto& p) {
             p.setPlaying(true);
             p.setPaused(true);
             p.setIsFullscreen(true);
         },
         &QVDeviceControlPanel::btnPlay,
         {"resumeThumbnails Rcv-1", "OP 9", "resume Rcv-1 2"}},
        {"stop", {}, &QVDeviceControlPanel::btnStop, {"OP 7", "stop Rcv-1"}},
        {"content sharing",
         [](auto& p) { p.setContentSharingWindowsBackgroundColor(QColor(6, 30, 42)); },
         &QVDeviceControlPanel::btnContentSharing,
         {"OP 17 Rcv-1", "contentSharing Rcv-1 6.00 30.0 42.0 1.00"}},
        {"remote view", {}, &QVDeviceControlPanel::btnRemoteView, {"OP 14", "showRemoteViewWindow Rcv-1"}},
        {"moderator", {}, &QVDeviceControlPanel::btnModerator, {"OP 23"}},
        {"more", {}, &QVDeviceControlPanel::btnMore, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p;
        if (c.prepare) {
            c.prepare(*p.panel);
        }
        const QVDeviceList::Status before = p->deviceStatus();
        const bool playing = p->playing();
        p->btnAction((p.panel.get()->*c.button)());
        EXPECT_EQ(p.core->take(), c.calls);
        // A click never changes the panel's own state: that comes back from the core.
        EXPECT_EQ(p->deviceStatus(), before);
        EXPECT_EQ(p->playing(), playing);
    }

    // The toggle disconnects off the GUI thread, after the thumbnails stop, and stays disabled until "HideDialog".
    coretest::NoticeRecorder loading({ui::kShowLoading});
    Panel p;
    p->btnAction(p->btnToggle());
    EXPECT_FALSE(p->btnToggle()->isEnabled());
    EXPECT_EQ(loading.take().size(), 1u);
    ASSERT_TRUE(uitest::waitUntil([&] { return p.core->count() == 4; }));
    EXPECT_EQ(p.core->take(), (Calls{"pauseThumbnails Rcv-1", "stopCaptureTimer Rcv-1", "OP 5", "disconnect Rcv-1"}));
    platform::NotificationCenter::defaultCenter().post(Names::kHideDialog);
    EXPECT_TRUE(uitest::waitUntil([&] { return p->btnToggle()->isEnabled(); }));

    // Without a record no receiver action reaches the core.
    Panel bare(std::nullopt);
    for (QVButton2* button : {bare->btnBookmark(), bare->btnToggle(), bare->btnMute(), bare->btnFullScreen(),
                              bare->btnPlay(), bare->btnStop(), bare->btnContentSharing(), bare->btnRemoteView()}) {
        bare->btnAction(button);
    }
    QTest::qWait(20);
    EXPECT_TRUE(bare.core->take().empty());
}

TEST(QVDeviceControlPanelTest, WithoutTheAudioDriverMuteOffersItOrTakesUpOneAddedSinceStart) {
    coretest::NoticeRecorder dialogs({Names::kShowDialog});
    Panel missing(record(4), [](RecordingPanelCore& core) { core.driverInstalled = false; });
    EXPECT_TRUE(shows(missing->btnMute(), "BtnNoAudio"));
    missing->setLocked(true);
    EXPECT_TRUE(missing->btnMute()->isEnabled());
    missing->btnAction(missing->btnMute());
    EXPECT_EQ(missing.core->take(), (Calls{"audioDriverRequiredDialog"}));

    Panel installedLater(record(4), [](RecordingPanelCore& core) {
        core.driverInstalled = false;
        core.driverFoundNow = true;
    });
    installedLater->setLocked(true);
    installedLater->btnAction(installedLater->btnMute());
    EXPECT_EQ(installedLater.core->take(), (Calls{"audioDriverFound"})) << "no restart asked for";
    EXPECT_TRUE(shows(installedLater->btnMute(), installedLater->muted() ? "BtnMute" : "BtnUnmute"));
    EXPECT_FALSE(installedLater->btnMute()->isEnabled()) << "now the sound button of a locked receiver";

    Panel noDownload(record(4), [](RecordingPanelCore& core) {
        core.driverInstalled = false;
        core.downloadAvailable = false;
    });
    EXPECT_TRUE(shows(noDownload->btnMute(), "BtnMute"));
    EXPECT_FALSE(noDownload->btnMute()->isEnabled());
}

TEST(QVDeviceControlPanelTest, EnablingFollowsTheMasterSwitchTheLockAndThePlayState) {
    struct Case {
        bool enabled;
        bool locked;
        bool onlyOne;
        bool playing;
        // play/stop, content sharing, mute, full screen
        std::string expected;
    };
    const Case cases[] = {
        {true, false, false, true, "1111"}, {true, true, false, true, "0100"},   {false, false, false, true, "0000"},
        {true, false, true, true, "1110"},  {true, false, false, false, "1110"}, {false, true, true, false, "0000"},
    };
    for (const Case& c : cases) {
        Panel p;
        p->setPlaying(c.playing);
        p->setOnlyOneFlag(c.onlyOne);
        p->setIsEnabled(c.enabled);
        p->setLocked(c.locked);
        const std::string got = std::string(p->btnPlay()->isEnabled() ? "1" : "0") +
                                (p->btnContentSharing()->isEnabled() ? "1" : "0") +
                                (p->btnMute()->isEnabled() ? "1" : "0") + (p->btnFullScreen()->isEnabled() ? "1" : "0");
        EXPECT_EQ(got, c.expected) << c.enabled << c.locked << c.onlyOne << c.playing;
        EXPECT_EQ(p->btnStop()->isEnabled(), p->btnPlay()->isEnabled());
    }

    // Full-screen enabling: only one stream (or not playing) disables it and clears full screen, locked or not.
    Panel p;
    p->setPlaying(true);
    p->setOnlyOneFlag(false);
    p->setLayoutPosition(2);
    EXPECT_TRUE(p->isFullscreen());
    EXPECT_TRUE(shows(p->btnFullScreen(), "BtnUnFullScreen"));
    EXPECT_TRUE(p->btnFullScreen()->isEnabled());
    p->setLocked(true);
    p->setOnlyOneFlag(true);
    EXPECT_FALSE(p->btnFullScreen()->isEnabled());
    EXPECT_FALSE(p->isFullscreen());
    EXPECT_TRUE(shows(p->btnFullScreen(), "BtnFullScreen"));
}

TEST(QVDeviceControlPanelTest, TheButtonsALockGreysSayTheReceiversModeratorLockedIt) {
    kit::installWindowTexts();
    Panel p;
    p->setPlaying(true);
    p->setOnlyOneFlag(false);
    p->setLocked(true);
    for (QVButton2* button : {p->btnPlay(), p->btnStop(), p->btnMute(), p->btnFullScreen()}) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->toolTip(), kit::text("RECEIVER_LOCKED"));
    }
    EXPECT_TRUE(p->btnContentSharing()->toolTip().isEmpty()) << "not greyed by the lock";
    p->setLocked(false);
    for (QVButton2* button : {p->btnPlay(), p->btnStop(), p->btnMute(), p->btnFullScreen()}) {
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(button->toolTip().isEmpty());
    }
}

TEST(QVDeviceControlPanelTest, PlayStepAndModerationText) {
    kit::installWindowTexts();
    Panel p(record(4));
    struct Step {
        bool playing;
        bool paused;
        const char* image;
        const char* text;
        QVDeviceList::Status status;
    };
    const Step steps[] = {{true, false, "BtnPause", "PROJECTING", QVDeviceList::Status::Projecting},
                          {true, true, "BtnPlay", "PAUSED", QVDeviceList::Status::Paused},
                          {false, false, "BtnPlay", "CONNECTED", QVDeviceList::Status::Connected}};
    for (const Step& step : steps) {
        p->setPlaying(step.playing);
        p->setPaused(step.paused);
        EXPECT_TRUE(shows(p->btnPlay(), step.image)) << step.text;
        EXPECT_EQ(p->labelState()->text(), kit::text(step.text));
        EXPECT_EQ(p->deviceStatus(), step.status);
    }
    p->setModerationMode(true);
    EXPECT_EQ(p->labelState()->text(), kit::text("MODERATION ON"));
    p->setPlaying(true);
    EXPECT_EQ(p->deviceStatus(), QVDeviceList::Status::Projecting);
    EXPECT_EQ(p->labelState()->text(), kit::text("MODERATION ON"));
    p->setModerationMode(false);
    EXPECT_EQ(p->labelState()->text(), QVDeviceList::statusName(QVDeviceList::Status::Projecting));

    // A panel whose state is not connected, projecting or paused keeps its shown state.
    Panel connecting(record(3));
    connecting->setPlaying(true);
    EXPECT_EQ(connecting->deviceStatus(), QVDeviceList::Status::Standby);
    EXPECT_TRUE(connecting->labelState()->text().isEmpty());
}

TEST(QVDeviceControlPanelTest, StateNoticesForThisReceiverChangeThePlayState) {
    kit::MainQueueBinding binding;
    Panel p(record(5));
    const auto post = [](platform::Dictionary payload) {
        std::thread([&] {
            platform::NotificationCenter::defaultCenter().post(Names::kDeviceStateChanged, payload);
        }).join();
        QTest::qWait(20);
    };
    // The same state as the record's, one for another receiver, one whose state did not change, a malformed one.
    post({{"UID", "rcv-1"}, {"OLD_STATE", 4}, {"STATE", 5}});
    post({{"UID", "Other"}, {"OLD_STATE", 5}, {"STATE", 6}});
    post({{"UID", "Rcv-1"}, {"OLD_STATE", 6}, {"STATE", 6}});
    post({{"UID", "Rcv-1"}, {"OLD_STATE", "5"}, {"STATE", 6}});
    EXPECT_FALSE(p->playing());
    EXPECT_TRUE(shows(p->btnPlay(), "BtnPlay"));

    post({{"UID", "RCV-1"}, {"OLD_STATE", 5}, {"STATE", 6}});
    EXPECT_TRUE(uitest::waitUntil([&] { return p->paused(); }));
    EXPECT_TRUE(p->playing());
    EXPECT_EQ(p->deviceStatus(), QVDeviceList::Status::Paused);
    post({{"UID", "Rcv-1"}, {"OLD_STATE", 6}, {"STATE", 5}});
    EXPECT_TRUE(uitest::waitUntil([&] { return !p->paused() && p->playing(); }));
    EXPECT_TRUE(shows(p->btnPlay(), "BtnPause"));
    p->setOnlyOneFlag(false);
    p->setIsFullscreen(true);
    post({{"UID", "Rcv-1"}, {"OLD_STATE", 5}, {"STATE", 4}});
    EXPECT_TRUE(uitest::waitUntil([&] { return !p->playing(); }));
    EXPECT_FALSE(p->isFullscreen());
    EXPECT_FALSE(p->btnFullScreen()->isEnabled());

    // "EventQuene" with EVENT 2 signals the semaphore on the posting thread.
    platform::NotificationCenter::defaultCenter().post(Names::kEventQuene, platform::Dictionary{{"EVENT", 1}});
    EXPECT_FALSE(p->disconnectSemaphore().waitFor(std::chrono::milliseconds(0)));
    platform::NotificationCenter::defaultCenter().post(Names::kEventQuene, platform::Dictionary{{"EVENT", 2}});
    EXPECT_TRUE(p->disconnectSemaphore().waitFor(std::chrono::milliseconds(0)));
}

// The next notice, running the GUI thread's loop (where the request is made) meanwhile.
bool next(coretest::NoticeRecorder& recorder, coretest::NoticeRecorder::Notice& notice) {
    std::vector<coretest::NoticeRecorder::Notice> heard;
    const bool got = uitest::waitUntil([&] {
        heard = recorder.take();
        return !heard.empty();
    });
    if (got) {
        EXPECT_EQ(heard.size(), 1u);
        notice = heard.front();
    }
    return got;
}

TEST(QVDeviceControlPanelTest, AClickOnTheNameAsksForTheOtherHeight) {
    kit::MainQueueBinding binding;
    coretest::NoticeRecorder shows({ui::kDeviceControlPanelShow});
    struct Case {
        int height;
        double requested;
        int operation;
    };
    for (const Case& c : {Case{50, 106.0, 44}, Case{105, 106.0, 44}, Case{106, 50.0, 43}}) {
        SCOPED_TRACE(c.height);
        // The frame is written as the panel's place in its window, counted from the window's bottom edge.
        QWidget window;
        window.resize(400, 300);
        Panel p;
        p->setParent(&window);
        p->setGeometry(20, 10, 360, c.height);
        p->labelNameClickAction(QPointF(12, 30));
        coretest::NoticeRecorder::Notice notice;
        ASSERT_TRUE(next(shows, notice));
        EXPECT_EQ(notice.payload.getInt(ui::kKeyIndex), 2);
        EXPECT_EQ(notice.payload.getDouble(ui::kKeyHeight), c.requested);
        const Calls calls = p.core->take();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], "OP " + std::to_string(c.operation) + " {{20, " + std::to_string(290 - c.height) +
                                "}, {360, " + std::to_string(c.height) + "}} {12, 30}");
        // The name's other button asks the same without a line.
        p->btnAction(p->btnLabelName());
        ASSERT_TRUE(next(shows, notice));
        EXPECT_EQ(notice.payload.getDouble(ui::kKeyHeight), c.requested);
        EXPECT_TRUE(p.core->take().empty());
    }
}

} // namespace
