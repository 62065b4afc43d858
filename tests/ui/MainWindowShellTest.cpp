// The main window's secondary windows (remote view kept and reused; settings and the content-sharing chooser made
// for each opening, modal, one at a time, refused under the overlays), its dialog words and close, the search
// panel's buttons and the keyboard shortcuts, with small test windows in place of the real secondary windows.

#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/kit/WindowFactory.h"
#include "app/ui/main/ContentSharingTarget.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindowController.h"
#include "app/ui/main/RemoteViewObservers.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/NotificationCenter.h"
#include "source/Utils/Logger.h"

#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using platform::Dictionary;

// The real core's calls, with those the main window makes here noted instead of reaching the facade.
class RecordingCore : public FacadeCore {
public:
    void setNetworkAvailable(bool) override {}
    void log(int level, const std::string& message) override { note("log " + std::to_string(level) + " " + message); }
    void postNotificationRemoteViewOpenStream(const std::string& uid) override { note("open stream " + uid); }
    void disconnectAll() override {
        note("disconnect all");
        if (holdDisconnectAll) {
            releaseDisconnectAll.wait();
        }
    }
    void installAudioDriver() override { note("install audio driver"); }
    bool canRecordScreen() override { return mayRecord; }
    void postNotificationNoRecordPermission() override { note("no record permission"); }
    void logOp(int operation, const std::string& text) override {
        note("op " + std::to_string(operation) + " '" + text + "'");
    }
    void logOp(int operation) override { note("op " + std::to_string(operation)); }
    void postNotificationSearchEnter(const std::string& text) override { note("search enter '" + text + "'"); }
    void postNotificationSearchToken(const std::string& text) override { note("search token '" + text + "'"); }

    std::vector<std::string> take() {
        std::lock_guard lock(mMutex);
        return std::exchange(mCalls, {});
    }
    // The calls noted so far that begin with the prefix.
    std::vector<std::string> taken(const std::string& prefix) {
        std::vector<std::string> found;
        for (std::string& call : take()) {
            if (call.rfind(prefix, 0) == 0) {
                found.push_back(std::move(call));
            }
        }
        return found;
    }

    bool mayRecord = true;
    bool holdDisconnectAll = false;
    platform::dispatch::Semaphore releaseDisconnectAll;

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

// The content of the test windows: it answers the main window's interfaces and notes what it was told.
class TestContent : public kit::ViewController, public RemoteViewObservers, public ContentSharingTarget {
public:
    void removeObservers() override { calls.push_back("remove observers"); }
    void addObservers() override { calls.push_back("add observers"); }
    void closeRemoteViewWindow() override { calls.push_back("close remote view"); }
    void setBackgroundColor(const QColor& color) override { background = color; }
    void setBoxBackground(const QColor& color) override { box = color; }
    void setUid(const std::string& value) override { uid = value; }

    std::vector<std::string> calls;
    std::optional<QColor> background;
    std::optional<QColor> box;
    std::string uid;
};

// What the test windows saw, by identifier.
struct Made {
    int count = 0;
    TestContent* lastContent = nullptr;
    kit::WindowController* lastController = nullptr;
    bool wasModal = false;
};
std::map<QString, Made>& made() {
    static std::map<QString, Made> table;
    return table;
}

// Registers a test window for the identifier. A modal one runs `whileOpen` once it is shown and then ends its own
// run, as the real windows do.
void registerTestWindow(const QString& identifier, std::function<void()> whileOpen = {}) {
    made()[identifier] = Made{};
    kit::WindowFactory::add(identifier, [identifier, whileOpen]() -> std::unique_ptr<QObject> {
        auto controller = std::make_unique<kit::WindowController>();
        auto content = std::make_unique<TestContent>();
        Made& record = made()[identifier];
        ++record.count;
        record.lastContent = content.get();
        record.lastController = controller.get();
        controller->setContentViewController(std::move(content));
        controller->window()->resize(320, 200);
        QTimer::singleShot(0, controller.get(), [identifier, whileOpen, window = controller->window()] {
            if (!kit::Modal::isRunning()) {
                return;
            }
            made()[identifier].wasModal = window->isModal() && window->isVisible();
            if (whileOpen) {
                whileOpen();
            }
            kit::Modal::stop();
        });
        return controller;
    });
}

void post(const std::string& name, Dictionary payload = {}) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(payload));
}

void drain() {
    QTest::qWait(30);
}

// An identifier the layout knows but whose window cannot be made.
void registerNoWindow(const QString& identifier) {
    kit::WindowFactory::add(identifier, [] { return std::unique_ptr<QObject>(); });
}

const QString kSettings = QStringLiteral("SettingsWindowController");
const QString kChooser = QStringLiteral("ContentSharingWindowController");
const QString kRemoteView = QStringLiteral("RemoteViewWindowController");

struct MainWindowShell : ::testing::Test {
    kit::MainQueueBinding binding;
    std::shared_ptr<RecordingCore> core = std::make_shared<RecordingCore>();
    std::unique_ptr<QVWindowController> window;
    QVViewController* controller = nullptr;

    void SetUp() override {
        kit::installWindowTexts();
        made().clear();
        registerTestWindow(kSettings);
        registerTestWindow(kChooser);
        registerTestWindow(kRemoteView);
        window = std::make_unique<QVWindowController>();
        auto owned = std::make_unique<QVViewController>(core);
        controller = owned.get();
        window->setContentViewController(std::move(owned));
        window->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), uitest::kWindowWait));
        core->take();
    }
    void TearDown() override {
        window.reset();
        drain();
        for (const QString& identifier : {kSettings, kChooser, kRemoteView}) {
            registerNoWindow(identifier);
        }
    }

    // Sends a key press to the main window as the platform does, with the X server's modifier state.
    void press(Qt::KeyboardModifiers modifiers, int key, quint32 nativeModifiers = 0) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers);
        QCoreApplication::sendEvent(window->window()->windowHandle(), &event);
    }
};

TEST_F(MainWindowShell, EachOverlayRefusesSettingsAndTheChooserForGood) {
    struct Case {
        const char* overlay;
        std::function<void(QVViewController&)> show;
        std::function<void(QVViewController&)> hide;
    };
    const std::vector<Case> cases = {
        {"login dialog", [](QVViewController& c) { c.showLoginDialog("A", "Room", 0); },
         [](QVViewController& c) { c.hideLoginDialog(); }},
        {"loading", [](QVViewController& c) { c.showLoadingView(); }, [](QVViewController& c) { c.hideLoadingView(); }},
        {"message box", [](QVViewController& c) { c.showOkDialog(1, "m", nullptr, "OK"); },
         [](QVViewController& c) { c.hideDialog(); }},
    };
    for (const Case& c : cases) {
        c.show(*controller);
        controller->btnAction(controller->btnSettings());
        controller->showContentSharingWindow("A", QColor(6, 30, 42));
        c.hide(*controller);
        drain();
        EXPECT_EQ(made()[kSettings].count, 0) << c.overlay;
        EXPECT_EQ(made()[kChooser].count, 0) << c.overlay;
    }
    // The refusals released the controller's lock: settings opens now.
    controller->showSettingsWindow();
    EXPECT_EQ(made()[kSettings].count, 1);
}

TEST_F(MainWindowShell, SettingsAndTheChooserExcludeEachOther) {
    registerTestWindow(kSettings, [this] {
        controller->showContentSharingWindow("A", QColor(1, 2, 3));
        controller->showSettingsWindow();
    });
    registerTestWindow(kChooser, [this] {
        controller->showSettingsWindow();
        controller->showContentSharingWindow("B", QColor(1, 2, 3));
    });
    controller->showSettingsWindow();
    EXPECT_EQ(made()[kSettings].count, 1);
    EXPECT_EQ(made()[kChooser].count, 0);
    EXPECT_TRUE(made()[kSettings].wasModal);
    EXPECT_EQ(controller->settingsWindowController(), nullptr);

    controller->showContentSharingWindow("B", QColor(1, 2, 3));
    EXPECT_EQ(made()[kChooser].count, 1);
    EXPECT_EQ(made()[kSettings].count, 1);
    EXPECT_TRUE(made()[kChooser].wasModal);
    EXPECT_EQ(controller->contentSharingWindowController(), nullptr);
}

TEST_F(MainWindowShell, EachSettingsOpeningMakesANewWindowAndClosesItAfterItsRun) {
    QPointer<QWidget> first;
    registerTestWindow(kSettings, [&] { first = made()[kSettings].lastController->window(); });
    QVDeviceList::shared().setOtaUpgradePaused(true);
    controller->btnAction(controller->btnSettings());
    EXPECT_FALSE(QVDeviceList::shared().otaUpgradePaused()) << "the settings window starts with the update going on";
    drain();
    EXPECT_TRUE(first == nullptr || !first->isVisible()) << "closed once its run ended";
    controller->btnAction(controller->btnSettings());
    EXPECT_EQ(made()[kSettings].count, 2);
    EXPECT_TRUE(controller->textFieldSearch()->isEnabled());
}

TEST_F(MainWindowShell, ContentSharingNeedsAUidAndAColourAndHandsThemToTheChooser) {
    post(Names::kContentSharing, {{"UID", "A"}});
    post(Names::kContentSharing, {{"COLOR", platform::Array{6, 30, 42, 1.0}}});
    EXPECT_EQ(made()[kChooser].count, 0);

    post(Names::kContentSharing, {{"UID", "A"}, {"COLOR", platform::Array{6, 30, 42, 1.0}}});
    ASSERT_EQ(made()[kChooser].count, 1);
    TestContent* content = made()[kChooser].lastContent;
    EXPECT_EQ(content->uid, "A");
    EXPECT_EQ(content->background, QColor(6, 30, 42));
    EXPECT_EQ(content->box, QColor(6, 30, 42));

    controller->showContentSharingWindow("B", std::nullopt);
    ASSERT_EQ(made()[kChooser].count, 2);
    content = made()[kChooser].lastContent;
    EXPECT_EQ(content->uid, "B");
    EXPECT_EQ(content->box, std::nullopt) << "no colour leaves the box as it is";
}

TEST_F(MainWindowShell, TheRemoteViewWindowIsMadeOnceCentredWhenHiddenAndAsksForEachStream) {
    // Centred by the frame's size as it is while the window is hidden, on the screen's size alone.
    const auto centred = [](QWidget& window) {
        const QSize screen = window.screen()->geometry().size();
        return QPoint((screen.width() - window.frameGeometry().width()) / 2,
                      (screen.height() - window.frameGeometry().height()) / 2);
    };
    controller->showRemoteViewWindow("A");
    kit::WindowController* remote = controller->remoteViewWindowController();
    ASSERT_NE(remote, nullptr);
    QWidget* shown = remote->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, uitest::kWindowWait));
    const QSize screen = shown->screen()->geometry().size();
    EXPECT_EQ(shown->pos(), QPoint((screen.width() - 320) / 2, (screen.height() - 200) / 2)) << "made unframed";

    shown->move(10, 20);
    controller->showRemoteViewWindow("B");
    EXPECT_EQ(shown->frameGeometry().topLeft(), QPoint(10, 20)) << "a shown window stays where it is";
    shown->hide();
    const QPoint expected = centred(*shown);
    ASSERT_NE(expected, QPoint(10, 20));
    post(Names::kShowRemoteViewWindow, {{"UID", "C"}});
    post(Names::kShowRemoteViewWindow, {{"UID", 7}});
    drain();
    EXPECT_EQ(shown->frameGeometry().topLeft(), expected) << "a hidden window is centred before it shows again";
    EXPECT_TRUE(shown->isVisible());

    EXPECT_EQ(made()[kRemoteView].count, 1);
    EXPECT_EQ(controller->remoteViewWindowController(), remote);
    EXPECT_EQ(made()[kRemoteView].lastContent->calls,
              (std::vector<std::string>{"remove observers", "add observers", "remove observers", "add observers",
                                        "remove observers", "add observers"}));
    EXPECT_EQ(core->taken("open stream"),
              (std::vector<std::string>{"open stream A", "open stream B", "open stream C"}));
}

TEST_F(MainWindowShell, WithoutARemoteViewWindowNothingOpensAndTheNextRequestTriesAgain) {
    registerNoWindow(kRemoteView);
    controller->showRemoteViewWindow("A");
    EXPECT_EQ(controller->remoteViewWindowController(), nullptr);
    EXPECT_EQ(core->take(),
              (std::vector<std::string>{"log 7 CREATE REMOTE VIEW WINDOW.", "log 4 REMOTE VIEW WINDOW IS NULL."}));
    registerTestWindow(kRemoteView);
    controller->showRemoteViewWindow("A");
    EXPECT_NE(controller->remoteViewWindowController(), nullptr);
    EXPECT_TRUE(controller->shouldPerformSegue("anything", nullptr));
}

TEST_F(MainWindowShell, DialogWordsActOnOkOnly) {
    struct Case {
        const char* word;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"DownloadAudioDriver", {"install audio driver"}},
        {"ShowPrivacyScreenCapture", {}},
        {"SomethingElse", {}},
    };
    for (const Case& c : cases) {
        for (int press = 0; press < 2; ++press) {
            post(Names::kShowDialog, {{"TYPE", 1}, {"MESSAGE", "m"}, {"VALUE", 2}, {"ACTION", c.word}});
            drain();
            ASSERT_TRUE(controller->dialog()->isVisible());
            controller->dialog()->btnAction(controller->dialog()->btnOk());
            drain();
            EXPECT_FALSE(controller->dialog()->isVisible());
            EXPECT_EQ(core->take(), c.calls) << c.word << ", press " << press;
        }
    }
    post(Names::kShowDialog, {{"TYPE", 1}, {"MESSAGE", "m"}, {"VALUE", 2}, {"ACTION", "DownloadAudioDriver"}});
    drain();
    controller->dialog()->btnAction(controller->dialog()->btnCancel());
    drain();
    EXPECT_TRUE(core->take().empty()) << "cancel runs no word";
}

TEST_F(MainWindowShell, NoDeviceMessageShowsAndHides) {
    controller->showNoDeviceMessage();
    EXPECT_TRUE(controller->noDeviceView()->isVisible());
    controller->hideNoDeviceMessage();
    EXPECT_FALSE(controller->noDeviceView()->isVisible());
}

TEST_F(MainWindowShell, ClosingClosesTheRemoteViewFirstThenReleasesTheSources) {
    controller->showRemoteViewWindow("A");
    core->take();
    window->window()->close();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(made()[kRemoteView].lastContent->calls.back(), "close remote view");
    EXPECT_EQ(core->take(), (std::vector<std::string>{"disconnect all"}));
}

TEST_F(MainWindowShell, ClosingWaitsForTheSourcesOnlyWithinItsBound) {
    core->holdDisconnectAll = true;
    QElapsedTimer timer;
    timer.start();
    window->window()->close();
    const qint64 waited = timer.elapsed();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_GE(waited, QVViewController::kCloseWaitMs - 50);
    EXPECT_LT(waited, QVViewController::kCloseWaitMs + 10000) << "a bound that only catches a hang";
    const std::vector<std::string> calls = core->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "disconnect all"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "log 4 CLOSE: CAPTURE SOURCES NOT RELEASED IN TIME."), calls.end());
    core->releaseDisconnectAll.signal();
}

TEST_F(MainWindowShell, SearchButtons) {
    // Connect without permission: only the permission notice.
    core->mayRecord = false;
    controller->textFieldSearch()->textField()->setText("room");
    controller->btnAction(controller->btnConnect());
    EXPECT_EQ(core->take(), (std::vector<std::string>{"no record permission"}));

    // Connect with permission, also with an empty field.
    core->mayRecord = true;
    controller->btnAction(controller->btnConnect());
    controller->textFieldSearch()->clearText();
    controller->btnAction(controller->btnConnect());
    const std::string enter = std::to_string(PLX::Logger::eOpSearchEnter);
    EXPECT_EQ(core->take(), (std::vector<std::string>{"op " + enter + " 'room'", "search enter 'room'",
                                                      "op " + enter + " ''", "search enter ''"}));

    // The clear button empties the field, hides itself and shows every receiver again.
    controller->textFieldSearch()->textField()->setText("room");
    controller->btnConnect()->setEnabled(true);
    controller->btnSearchCancel()->show();
    controller->btnAction(controller->btnSearchCancel());
    EXPECT_TRUE(controller->textFieldSearch()->textField()->text().isEmpty());
    EXPECT_TRUE(controller->btnSearchCancel()->isHidden());
    EXPECT_FALSE(controller->btnConnect()->isEnabled());
    EXPECT_EQ(core->take(),
              (std::vector<std::string>{"op " + std::to_string(PLX::Logger::eOpSearchCancel), "search token ''"}));

    controller->btnAction(nullptr);
    EXPECT_TRUE(core->take().empty());
}

TEST_F(MainWindowShell, DisableAllAndEnableAll) {
    controller->disableAll();
    EXPECT_FALSE(controller->textFieldSearch()->isEnabled());
    EXPECT_FALSE(controller->btnSearchCancel()->isEnabled());
    EXPECT_FALSE(controller->btnConnect()->isEnabled());
    EXPECT_FALSE(controller->btnSettings()->isEnabled());
    controller->enableAll();
    EXPECT_TRUE(controller->textFieldSearch()->isEnabled());
    EXPECT_TRUE(controller->btnSearchCancel()->isEnabled());
    EXPECT_FALSE(controller->btnConnect()->isEnabled()) << "the field is empty";
    EXPECT_TRUE(controller->btnSettings()->isEnabled());
    controller->textFieldSearch()->textField()->setText("room");
    controller->enableAll();
    EXPECT_TRUE(controller->btnConnect()->isEnabled());
}

TEST(MainWindowShortcutTable, WhatEachKeyPressMeans) {
    using Action = QVViewController::ShortcutAction;
    constexpr quint32 kCapsLock = 0x2;
    constexpr quint32 kNumLock = 0x10;
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int key;
        quint32 native;
        const char* name;
        Action action;
    };
    const std::vector<Case> cases = {
        {Qt::NoModifier, Qt::Key_Escape, 0, "SHORTCUT: ESC", Action::None},
        {Qt::NoModifier, Qt::Key_Backspace, 0, "SHORTCUT: DELETE", Action::None},
        {Qt::NoModifier, Qt::Key_Return, 0, "SHORTCUT: RETURN", Action::None},
        {Qt::NoModifier, Qt::Key_A, 0, "", Action::None},
        {Qt::KeypadModifier, Qt::Key_Enter, 0, "", Action::None},
        {Qt::AltModifier, Qt::Key_X, 0, "SHORTCUT: OPT", Action::None},
        {Qt::ControlModifier, Qt::Key_Q, 0, "SHORTCUT: CMD+Q", Action::MenuKeyEquivalent},
        {Qt::ControlModifier, Qt::Key_Q, kNumLock, "SHORTCUT: CMD+Q", Action::MenuKeyEquivalent},
        {Qt::ControlModifier, Qt::Key_Comma, 0, "SHORTCUT: CMD+,", Action::PostSettings},
        {Qt::ControlModifier, Qt::Key_M, 0, "SHORTCUT: CMD+M", Action::MenuKeyEquivalent},
        {Qt::ControlModifier, Qt::Key_H, 0, "SHORTCUT: CMD+H", Action::MenuKeyEquivalent},
        {Qt::ControlModifier, Qt::Key_W, 0, "", Action::None},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_H, 0, "SHORTCUT: CMD+OPT+H", Action::MenuKeyEquivalent},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_Q, 0, "", Action::None},
        {Qt::ControlModifier, Qt::Key_Q, kCapsLock, "", Action::None},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q, 0, "", Action::None},
        {Qt::ControlModifier | Qt::MetaModifier, Qt::Key_Q, 0, "", Action::None},
        {Qt::ShiftModifier, Qt::Key_Return, 0, "", Action::None},
        {Qt::NoModifier, Qt::Key_Escape, kCapsLock, "", Action::None},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.native);
        const QVViewController::KeyShortcut shortcut = QVViewController::keyShortcut(event);
        EXPECT_EQ(shortcut.name, c.name) << c.key << " " << c.modifiers.toInt() << " " << c.native;
        EXPECT_EQ(shortcut.action, c.action) << c.key << " " << c.modifiers.toInt() << " " << c.native;
    }
}

TEST_F(MainWindowShell, ControlCommaOpensSettingsOnceAndControlQClosesOnce) {
    press(Qt::ControlModifier, Qt::Key_Comma);
    ASSERT_TRUE(uitest::waitUntil([] { return made()[kSettings].count == 1; }));
    drain();
    EXPECT_EQ(made()[kSettings].count, 1);
    EXPECT_TRUE(made()[kSettings].wasModal);

    press(Qt::ControlModifier, Qt::Key_Q, 0x2);
    press(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q);
    drain();
    EXPECT_TRUE(window->window()->isVisible());
    press(Qt::ControlModifier, Qt::Key_Q);
    ASSERT_TRUE(uitest::waitUntil([&] { return !window->window()->isVisible(); }));
    drain();
    const std::vector<std::string> calls = core->take();
    EXPECT_EQ(calls, (std::vector<std::string>{"log 7 SHORTCUT: CMD+,", "log 7 SHORTCUT: CMD+Q", "disconnect all"}));
}

TEST_F(MainWindowShell, TypedKeysReachNoLogLine) {
    controller->textFieldSearch()->textField()->setFocus();
    QTest::keyClicks(controller->textFieldSearch()->textField(), "4711");
    press(Qt::NoModifier, Qt::Key_Return);
    drain();
    for (const std::string& call : core->take()) {
        if (call.rfind("log ", 0) == 0) {
            EXPECT_EQ(call, "log 7 SHORTCUT: RETURN");
        }
    }
}

TEST_F(MainWindowShell, ShortcutNoticesPerformTheirMenuItemsOnTheMainThread) {
    EXPECT_FALSE(controller->performMenuItem(9, QVViewController::kTagQuit));
    EXPECT_FALSE(controller->performMenuItem(0, 4242));
    EXPECT_FALSE(controller->performMenuItem(-1, QVViewController::kTagQuit));
    post(Names::kShortcutOptionCommandH);
    post(Names::kShortcutCommandM);
    drain();
    EXPECT_TRUE(window->window()->isVisible()) << "hiding others and the missing item change nothing";

    post(Names::kShortcutCommandMinus);
    ASSERT_TRUE(uitest::waitUntil([] { return made()[kSettings].count == 1; }));

    std::thread poster([] { post(Names::kShortcutCommandQ); });
    poster.join();
    ASSERT_TRUE(uitest::waitUntil([&] { return !window->window()->isVisible(); }));
    EXPECT_EQ(core->taken("disconnect all").size(), 1u);
}

} // namespace
