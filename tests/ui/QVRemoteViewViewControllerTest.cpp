// The remote-view window's controller with a recording core: the one-receiver rule and its queue, the stream
// notices and whom they act on, the warnings, the save and copy buttons with their notices, the close protocol and
// its bound, and the size rule.

#include "tests/ui/ShowHideLog.h"
#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/windows/QVRemoteViewViewController.h"
#include "tests/ui/RecordingRemoteViewCore.h"

#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using uitest::RecordingRemoteViewCore;
using uitest::waitUntil;
using Strings = std::vector<std::string>;

void post(const char* name, platform::Dictionary info) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(info));
}

platform::Dictionary stream(const std::string& uid, uint32_t streamId) {
    return {{"UID", uid}, {"STREAM_ID", uint64_t{streamId}}};
}

platform::Dictionary failure(const std::string& uid, uint32_t streamId, int32_t error) {
    return {{"UID", uid}, {"STREAM_ID", uint64_t{streamId}}, {"ERROR", int64_t{error}}};
}

struct Window {
    kit::MainQueueBinding binding;
    std::shared_ptr<RecordingRemoteViewCore> core = std::make_shared<RecordingRemoteViewCore>();
    std::unique_ptr<QVRemoteViewViewController> controller;

    Window() {
        kit::installWindowTexts();
        core->names = {{"A", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}};
        controller = std::make_unique<QVRemoteViewViewController>(core);
        controller->view();
        controller->addObservers();
    }
    ~Window() { controller.reset(); }

    QVRemoteViewViewController* operator->() const { return controller.get(); }

    // Asks for the receiver as the main window does and waits until the core is asked to open it.
    void ask(const std::string& uid, bool expectOpen = true) {
        post("RemoteViewOpenStream", {{"UID", uid}});
        if (expectOpen) {
            ASSERT_TRUE(waitUntil([&] { return core->has("open " + uid + " REMOTE VIEW"); })) << uid;
        }
    }
    void opened(const std::string& uid, uint32_t streamId) { post("RemoteViewStreamOpened", stream(uid, streamId)); }
    void closed(const std::string& uid, uint32_t streamId) { post("RemoteViewStreamClosed", stream(uid, streamId)); }
    // Lets queued main-queue work run.
    static void settle() { QTest::qWait(50); }
};

TEST(QVRemoteViewViewControllerTest, SetUpGivesTheViewsTheirTextsAndHidesThePicture) {
    Window w;
    EXPECT_TRUE(w->initialied());
    EXPECT_EQ(w->topView()->title()->text(), "Remote View: ");
    EXPECT_EQ(w->messageSavedText()->text(), kit::text("IMAGE_SAVED"));
    EXPECT_EQ(w->messageCopiedText()->text(), kit::text("IMAGE_COPIED"));
    EXPECT_TRUE(w->labelWarning()->isHidden());
    EXPECT_FALSE(w->contentView()->logo()->isHidden());
    EXPECT_TRUE(w->renderView()->isHidden());
    EXPECT_FALSE(w->btnDownload()->imageForNormal().isNull());
    EXPECT_FALSE(w->btnCopy()->imageForPressed().isNull());
}

// Requests in order, each while the first receiver (A, stream 7) is on view; then A's stream closes, and the
// receiver opened then streams (stream 8) and closes in its turn, which must open nothing more.
TEST(QVRemoteViewViewControllerTest, OneReceiverAtATimeAndOnlyTheNewestRequestIsOpenedOnce) {
    struct Case {
        const char* name;
        Strings requests;
        Strings calls;
        const char* opened;
    };
    const std::vector<Case> cases{
        {"A again", {"A", "A"}, {"open A REMOTE VIEW", "start A"}, "A"},
        {"A then B", {"A", "B"}, {"open A REMOTE VIEW", "start A", "close A", "open B REMOTE VIEW", "start B"}, "B"},
        {"A then B then C",
         {"A", "B", "C"},
         {"open A REMOTE VIEW", "start A", "close A", "close A", "open C REMOTE VIEW", "start C"},
         "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.ask("A");
        w.opened("A", 7);
        for (size_t i = 1; i < c.requests.size(); ++i) {
            w.ask(c.requests[i], false);
        }
        EXPECT_EQ(w->remoteViewUid(), "A");
        EXPECT_EQ(w->remoteViewStreamId(), 7u);
        const std::string last = c.opened;
        if (last != "A") {
            EXPECT_EQ(w->remoteViewQueue().size(), c.requests.size() - 1);
            w.closed("A", 7);
            ASSERT_TRUE(waitUntil([&] { return w.core->has("open " + last + " REMOTE VIEW"); }));
            EXPECT_TRUE(w->remoteViewQueue().empty());
            EXPECT_EQ(w->remoteViewPrevUid(), "A");
            w.opened(last, 8);
        }
        EXPECT_EQ(w->remoteViewUid(), last);
        EXPECT_EQ(w->topView()->title()->text().toStdString(), "Remote View: " + w.core->names[last]);
        // The receiver's own stream ends: the window goes idle and opens nothing again.
        w.closed(last, last == "A" ? 7 : 8);
        QTest::qWait(200);
        EXPECT_FALSE(w->remoteViewUid());
        EXPECT_EQ(w.core->calls(), c.calls);
    }
}

TEST(QVRemoteViewViewControllerTest, AStreamThatOpensAfterItsCloseWasAskedForIsClosedAgain) {
    Window w;
    w.ask("A");
    // The receiver switches remote view off before the open is answered: the window closes at once.
    post("DeviceRemoteViewEnabled", {{"UID", std::string("A")}, {"ENABLED", false}});
    EXPECT_EQ(w->remoteViewClosingUid(), "A");
    EXPECT_FALSE(w->remoteViewUid());
    w.opened("A", 9);
    EXPECT_EQ(w.core->calls(), (Strings{"open A REMOTE VIEW", "close A", "close A"}));
    EXPECT_FALSE(w->remoteViewUid());
    EXPECT_EQ(w->remoteViewStreamId(), 0u);
    w.closed("A", 9);
    EXPECT_FALSE(w->remoteViewClosingUid());
    EXPECT_EQ(w->remoteViewPrevUid(), "A");
    // The disabled warning comes 100 ms after the notice, logo and picture hidden.
    ASSERT_TRUE(waitUntil([&] { return !w->labelWarning()->isHidden(); }));
    EXPECT_EQ(w->labelWarning()->text(), kit::text("REMOTE_VIEW_DISABLED"));
    EXPECT_TRUE(w->contentView()->logo()->isHidden());
    // The next receiver prepared hides the warning again.
    w.ask("B");
    ASSERT_TRUE(waitUntil([&] { return w->labelWarning()->isHidden(); }));
    EXPECT_FALSE(w->contentView()->logo()->isHidden());
}

TEST(QVRemoteViewViewControllerTest, StreamEventsActOnlyOnTheReceiverTheyName) {
    Window w;
    w.ask("A");
    w.opened("A", 7);
    w.core->clear();
    post("RemoteViewStreamClosed", stream("X", 3));
    post("RemoteViewStreamOpenFailed", failure("X", 3, -985));
    post("RemoteViewStreamStartFailed", failure("X", 3, -985));
    post("RemoteViewStreamOpened", stream("X", 3));
    post("RemoteViewCloseStream", stream("X", 3));
    post("RemoteViewStopStream", stream("X", 3));
    Window::settle();
    EXPECT_EQ(w->remoteViewUid(), "A");
    EXPECT_EQ(w->remoteViewStreamId(), 7u);
    EXPECT_TRUE(w.core->calls().empty());
    EXPECT_TRUE(w.core->hasPrefix("log 4 REMOTE VIEW: THE UID IS INCORRECT. X != A L"));

    // The named receiver's failure closes it and clears the picture.
    post("RemoteViewStreamStartFailed", failure("A", 7, -985));
    EXPECT_EQ(w.core->calls(), (Strings{"close A"}));
    EXPECT_EQ(w->remoteViewClosingUid(), "A");
    ASSERT_TRUE(waitUntil([&] { return w.core->has("log 7 REMOTE VIEW: SHOW LOGO AND HIDE RENDER VIEW."); }));
    EXPECT_TRUE(w->renderView()->isHidden());
}

TEST(QVRemoteViewViewControllerTest, AnOpenFailureClearsTheReceiverAndTheNoticesWithoutTheirKeysAreIgnored) {
    Window w;
    w.ask("A");
    // A stream ID that is a text, and a UID that is a number: no such notice.
    post("RemoteViewStreamOpened", {{"UID", std::string("A")}, {"STREAM_ID", std::string("7")}});
    post("RemoteViewStreamOpened", {{"UID", int64_t{1}}, {"STREAM_ID", uint64_t{7}}});
    post("RemoteViewStreamOpenFailed", stream("A", 0));
    EXPECT_EQ(w->remoteViewStreamId(), 0u);
    EXPECT_EQ(w->remoteViewUid(), "A");
    EXPECT_EQ(w.core->calls(), (Strings{"open A REMOTE VIEW"}));

    post("RemoteViewStreamOpenFailed", failure("A", 0, -987));
    EXPECT_FALSE(w->remoteViewUid());
    EXPECT_EQ(w->remoteViewName(), "");
    EXPECT_EQ(w.core->calls(), (Strings{"open A REMOTE VIEW", "close A"}));
    EXPECT_TRUE(w.core->has("log 4 REMOTE VIEW: OPEN STREAM FAILED. UID=A, SID=0, ERR=-987"));
}

TEST(QVRemoteViewViewControllerTest, TheDisconnectedWarningFollowsTheCurrentOrLastReceiverOnly) {
    Window w;
    w.ask("A");
    const auto warned = [&](const char* notice, platform::Dictionary info) {
        w->labelWarning()->hide();
        post(notice, std::move(info));
        Window::settle();
        return !w->labelWarning()->isHidden() && w->labelWarning()->text() == kit::text("REMOTE_VIEW_DISCONNECTED");
    };
    const auto state = [](const char* uid, int32_t to) {
        return platform::Dictionary{{"UID", std::string(uid)}, {"OLD_STATE", int64_t{5}}, {"STATE", int64_t{to}}};
    };
    for (int32_t to = 0; to <= 6; ++to) {
        SCOPED_TRACE(to);
        EXPECT_EQ(warned("DeviceStateChanged", state("A", to)), to <= 2);
    }
    EXPECT_FALSE(warned("DeviceStateChanged", state("B", 0)));
    const auto error = [](const char* uid) {
        return platform::Dictionary{{"UID", std::string(uid)}, {"ERROR", int64_t{-985}}, {"STATE", int64_t{0}}};
    };
    EXPECT_FALSE(warned("ClientError", error("B")));
    EXPECT_TRUE(warned("ClientError", error("A")));
    EXPECT_TRUE(w->renderView()->isHidden());
    EXPECT_TRUE(w->contentView()->logo()->isHidden());

    // With no receiver current, the one closed last is followed.
    w.opened("A", 7);
    w.closed("A", 7);
    EXPECT_TRUE(warned("DeviceStateChanged", state("A", 2)));
    EXPECT_FALSE(warned("DeviceStateChanged", state("C", 2)));
}

TEST(QVRemoteViewViewControllerTest, TheTitleNamesTheReceiverAndFollowsItsNameAndUid) {
    Window w;
    w.ask("Z");
    ASSERT_TRUE(waitUntil([&] { return w.core->has("log 7 REMOTE VIEW: NAME=, UID=Z, SID=0"); }));
    Window::settle();
    EXPECT_EQ(w->topView()->title()->text(), "Remote View: ");
    post("UpdateDeviceName", {{"UID", std::string("Z")}, {"NAME", std::string("Zed")}});
    ASSERT_TRUE(waitUntil([&] { return w->topView()->title()->text() == "Remote View: Zed"; }));
    EXPECT_EQ(w->remoteViewName(), "Zed");
    post("UpdateDeviceName", {{"UID", std::string("Q")}, {"NAME", std::string("Other")}});
    post("ChangeDeviceUID", {{"UID", std::string("Z")}, {"NEW_UID", std::string("Z2")}});
    EXPECT_EQ(w->remoteViewUid(), "Z2");
    Window::settle();
    EXPECT_EQ(w->topView()->title()->text(), "Remote View: Zed");
}

TEST(QVRemoteViewViewControllerTest, SaveAndCopyAskTheCoreForTheCurrentReceiverAndShowTheirNotices) {
    Window w;
    w->btnAction(w->btnDownload());
    w->btnAction(w->btnCopy());
    EXPECT_EQ(w.core->calls(), (Strings{"op 15 UNKNOWN 0 ", "op 16 UNKNOWN 0 "}));

    w.ask("A");
    w.opened("A", 7);
    w.core->clear();
    w.core->scrapbookResult = -997;
    uitest::ShowHideLog saved(w->messageSaved());
    uitest::ShowHideLog copied(w->messageCopied());
    w->btnAction(w->btnDownload());
    w->btnAction(w->btnCopy());
    w->btnAction(w->topView());
    EXPECT_EQ(w.core->calls(), (Strings{"op 15 A 7 Alpha", "snapshot A 7 Alpha", "saved A 7", "op 16 A 7 Alpha",
                                        "scrapbook A 7", "error REMOTE VIEW COPY ERROR: -997"}));
    ASSERT_EQ(saved.waitFor("show"), 0) << saved.text();
    EXPECT_EQ(copied.text(), "(nothing)") << "the failed copy shows no notice";

    // A failed save shows nothing and posts nothing.
    w.core->snapshotResult = -997;
    w.core->clear();
    w->btnAction(w->btnDownload());
    EXPECT_EQ(w.core->calls(), (Strings{"op 15 A 7 Alpha", "snapshot A 7 Alpha"}));
}

// Save and copy are offered only while a stream is on view: once the receiver has gone (or switched remote view
// off) they are greyed under the warning that says why, and a click on them asks the core for nothing.
TEST(QVRemoteViewViewControllerTest, SaveAndCopyAreOfferedOnlyWhileAStreamIsOnView) {
    Window w;
    const auto offered = [&] {
        Window::settle();
        EXPECT_EQ(w->btnDownload()->isEnabled(), w->btnCopy()->isEnabled());
        return w->btnDownload()->isEnabled();
    };
    const auto gone = [](const char* uid) {
        return platform::Dictionary{{"UID", std::string(uid)}, {"OLD_STATE", int64_t{5}}, {"STATE", int64_t{0}}};
    };
    EXPECT_FALSE(offered()) << "no receiver";
    w.ask("A");
    EXPECT_FALSE(offered()) << "opening";
    w.opened("A", 7);
    EXPECT_TRUE(offered());

    // The receiver goes away: the warning says so at once, the stream closes after it.
    post("DeviceStateChanged", gone("A"));
    EXPECT_FALSE(offered());
    EXPECT_EQ(w->labelWarning()->text(), kit::text("REMOTE_VIEW_DISCONNECTED"));
    EXPECT_FALSE(w->labelWarning()->isHidden());
    w.closed("A", 7);
    EXPECT_FALSE(offered());
    w.core->clear();
    QTest::mouseClick(w->btnDownload(), Qt::LeftButton);
    QTest::mouseClick(w->btnCopy(), Qt::LeftButton);
    EXPECT_EQ(w.core->calls(), Strings{});

    // The next receiver on view offers them again; one that switches remote view off takes them away.
    w.ask("B");
    w.opened("B", 9);
    EXPECT_TRUE(offered());
    QTest::mouseClick(w->btnDownload(), Qt::LeftButton);
    EXPECT_TRUE(w.core->has("snapshot B 9 Beta"));
    post("DeviceRemoteViewEnabled", {{"UID", std::string("B")}, {"ENABLED", false}});
    EXPECT_FALSE(offered());
    ASSERT_TRUE(waitUntil([&] { return !w->labelWarning()->isHidden(); }));
    EXPECT_EQ(w->labelWarning()->text(), kit::text("REMOTE_VIEW_DISABLED"));
}

TEST(QVRemoteViewViewControllerTest, TheNoticesStayForTheirTimeAfterTheLastSaveOrCopy) {
    using namespace std::chrono_literals;
    Window w;
    constexpr auto stay = 3000ms;
    w->setMessageAutoHideMs(static_cast<int>(stay.count()));
    w.ask("A");
    w.opened("A", 7);
    uitest::ShowHideLog saved(w->messageSaved());
    uitest::ShowHideLog copied(w->messageCopied());
    w->btnAction(w->btnDownload());
    ASSERT_EQ(saved.waitFor("show"), 0) << saved.text();
    QTest::qWait(600);
    w->btnAction(w->btnCopy());
    ASSERT_EQ(copied.waitFor("show"), 0) << copied.text();
    ASSERT_EQ(saved.text(), "show") << "the save's notice was still up when the copy's came";

    // Both go their whole time after the copy's notice came, the save's too, not its time after the save. The
    // notices' timer is a coarse one, which may fire up to 5% early.
    ASSERT_EQ(saved.waitFor("hide", 1), 1) << saved.text();
    ASSERT_EQ(copied.waitFor("hide", 1), 1) << copied.text();
    const auto copyShown = copied.entries()[0].at;
    EXPECT_GE(saved.entries()[1].at - copyShown, stay * 95 / 100);
    EXPECT_GE(copied.entries()[1].at - copyShown, stay * 95 / 100);
    EXPECT_TRUE(w->messageSaved()->isHidden());
    EXPECT_TRUE(w->messageCopied()->isHidden());
}

TEST(QVRemoteViewViewControllerTest, ClosingWaitsOnlyForAStreamOnViewAndNeverBeyondItsBound) {
    {
        SCOPED_TRACE("nothing current");
        Window w;
        EXPECT_TRUE(w->windowShouldClose());
        EXPECT_FALSE(w.core->hasPrefix("log 7 CLOSE REMOTE VIEW WINDOWS: WAITING"));
        EXPECT_TRUE(w.core->has("log 7 CLOSE REMOTE VIEW WINDOWS END."));
    }
    {
        SCOPED_TRACE("closed from another thread");
        Window w;
        w.ask("A");
        w.opened("A", 7);
        std::thread closer;
        w.core->onClose = [&closer](const std::string& uid) {
            closer = std::thread([uid] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                post("RemoteViewStreamClosed", stream(uid, 7));
            });
        };
        EXPECT_TRUE(w->windowShouldClose());
        closer.join();
        EXPECT_TRUE(w.core->has("log 7 REMOTE VIEW: SIGNAL."));
        EXPECT_FALSE(w.core->hasPrefix("log 4 CLOSE REMOTE VIEW WINDOWS: THE STREAM DID NOT CLOSE"));
        EXPECT_FALSE(w->remoteViewUid());
        // The close ends the observations; the main window adds them again before it shows the window again. A
        // request before the view has appeared again is ignored after its call line.
        w.core->clear();
        post("RemoteViewStreamClosed", stream("A", 7));
        EXPECT_TRUE(w.core->lines().empty());
        w->removeObservers();
        w->addObservers();
        w.ask("B", false);
        Window::settle();
        EXPECT_TRUE(w.core->hasPrefix("log 7 CALL openRemoteViewStream() UID=B"));
        EXPECT_TRUE(w.core->calls().empty());
        // The main window asks right after it shows the window again, before the view has appeared on screen.
        w->view()->show();
        EXPECT_FALSE(w->reqCloseWindow());
        w.ask("B");
    }
    {
        SCOPED_TRACE("never closed");
        Window w;
        w.ask("A");
        w.opened("A", 7);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(w->windowShouldClose());
        EXPECT_LT(timer.elapsed(), 20000);
        EXPECT_TRUE(w.core->has("log 4 CLOSE REMOTE VIEW WINDOWS: THE STREAM DID NOT CLOSE IN TIME."));
        // The late close still counts for the receiver.
        w->addObservers();
        w.closed("A", 7);
        EXPECT_EQ(w->remoteViewPrevUid(), "A");
    }
    {
        SCOPED_TRACE("warning up");
        Window w;
        w.ask("A");
        post("DeviceStateChanged", {{"UID", std::string("A")}, {"OLD_STATE", int64_t{4}}, {"STATE", int64_t{0}}});
        ASSERT_TRUE(waitUntil([&] { return !w->labelWarning()->isHidden(); }));
        QElapsedTimer timer;
        timer.start();
        w->closeRemoteViewWindow();
        EXPECT_LT(timer.elapsed(), QVRemoteViewViewController::kCloseWaitMs);
        EXPECT_TRUE(w.core->has("close A"));
        EXPECT_FALSE(w.core->hasPrefix("log 4 CLOSE REMOTE VIEW WINDOWS: THE STREAM DID NOT CLOSE"));
    }
}

TEST(QVRemoteViewViewControllerTest, ACloseReportedAtOnceByTheCoreEndsTheWaitAndOpensNothing) {
    Window w;
    w.ask("A");
    w.core->onClose = [](const std::string& uid) { post("RemoteViewStreamClosed", stream(uid, 0)); };
    w.ask("B", false);
    // B was asked for while A was current: A's close came at once and opened B.
    ASSERT_TRUE(waitUntil([&] { return w.core->has("open B REMOTE VIEW"); }));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(w->windowShouldClose());
    EXPECT_LT(timer.elapsed(), QVRemoteViewViewController::kCloseWaitMs);
    EXPECT_EQ(w.core->calls(), (Strings{"open A REMOTE VIEW", "close A", "open B REMOTE VIEW", "close B"}));
}

// Proposed window sizes (the picture area 16:9 plus 60 points of bars), against a current size of 800 x 510 and a
// visible screen of 1280 x 760.
TEST(QVRemoteViewViewControllerTest, TheSizeRuleKeepsThePictureAt16To9) {
    struct Case {
        QSizeF proposed;
        std::optional<QSizeF> visible;
        QSizeF expected;
    };
    const QSizeF current(800, 510);
    const QSizeF screen(1280, 760);
    const std::vector<Case> cases{
        // Growing wider: the width-keeping size has the larger area and fits.
        {{1000, 520}, screen, {1000, 1000 * 9.0 / 16 + 60}},
        // Growing taller: the height-keeping size is larger and fits.
        {{810, 700}, screen, {(700 - 60) * 16.0 / 9, 700}},
        // Growing wide beyond the screen's height: the height-keeping size is taken untested.
        {{1270, 515}, screen, {(515 - 60) * 16.0 / 9, 515}},
        // Growing taller than the screen: the width-keeping one.
        {{820, 770}, screen, {820, 820 * 9.0 / 16 + 60}},
        // Shrinking in either direction: the smaller area.
        {{700, 505}, screen, {700, 700 * 9.0 / 16 + 60}},
        {{790, 400}, screen, {(400 - 60) * 16.0 / 9, 400}},
        {{900, 400}, screen, {(400 - 60) * 16.0 / 9, 400}},
        // No screen to compare with: the proposal stands.
        {{1000, 600}, std::nullopt, {1000, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.proposed.width() << "x" << c.proposed.height());
        const QSizeF answer = QVRemoteViewViewController::sizeRule(c.proposed, current, c.visible);
        EXPECT_NEAR(answer.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(answer.height(), c.expected.height(), 1e-9);
    }
}

TEST(QVRemoteViewViewControllerTest, TheLayoutPlacesTheBarsThePictureAreaTheNoticesAndTheWarning) {
    Window w;
    QWidget* view = w->view();
    view->resize(1000, 660);
    w->windowDidResize();
    w->contentView()->layoutRenderView();
    EXPECT_EQ(w->topView()->geometry(), QRect(0, 0, 1000, QVRemoteViewViewController::kTopBarHeight));
    EXPECT_EQ(w->bottomView()->geometry(), QRect(0, 660 - QVRemoteViewViewController::kBottomBarHeight, 1000,
                                                 QVRemoteViewViewController::kBottomBarHeight));
    EXPECT_EQ(w->contentView()->geometry(), QRect(0, 28, 1000, 600));
    // 1000 x 562.5, centred up and down.
    const QRect picture = w->renderView()->geometry();
    EXPECT_EQ(picture.x(), 0);
    EXPECT_EQ(picture.width(), 1000);
    EXPECT_NEAR(picture.y(), 18.75, 1);
    EXPECT_NEAR(picture.height(), 562.5, 1);
    const QRect buttons = w->bottomView()->buttonContentView()->geometry();
    EXPECT_EQ(buttons.x() + buttons.width() / 2, 500);
    EXPECT_EQ(w->messageSaved()->geometry().right() + 1 + 4, buttons.left());
    EXPECT_EQ(w->messageCopied()->geometry().left(), buttons.right() + 1 + 4);
    // The warning's top edge lies on the picture area's middle line.
    const QRect warning = w->labelWarning()->geometry();
    EXPECT_EQ(warning.x() + warning.width() / 2, 500);
    EXPECT_EQ(warning.bottom() + 1, 28 + 300 + warning.height());
    const QRect logo = w->contentView()->logo()->geometry();
    EXPECT_EQ(logo.center(), QRect(0, 0, 1000, 600).center());
}

} // namespace
