// test-labels: e2e gui
// The main window's search panel and keyboard shortcuts on Xvfb, typed with xdotool as a user would, against the
// test receiver in another process: the typed address and Connect connect and log in; ctrl+comma opens settings
// once; ctrl+m minimises once; Caps Lock with ctrl+q and ctrl+shift+q do nothing; ctrl+q closes the window through
// its close, which ends within its bound even with the receiver stopped; nothing typed reaches standard output or
// the log.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/kit/WindowFactory.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindowController.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/Shell.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/ui/XvfbInput.h"

#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

NIMBRA_XVFB_APPLICATION()

namespace {

constexpr const char* kCode = "4711";

// The real core, with the main window's log lines and its closing call noted on the way.
class NotingCore : public FacadeCore {
public:
    void log(int level, const std::string& message) override {
        note(std::to_string(level) + " " + message);
        FacadeCore::log(level, message);
    }
    void disconnectAll() override {
        note("disconnect all");
        FacadeCore::disconnectAll();
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mMutex);
        return mCalls;
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

// Standard output goes to a file while the object lives.
class StdoutCapture {
public:
    explicit StdoutCapture(std::string path) : mPath(std::move(path)) {
        std::fflush(stdout);
        mSaved = dup(STDOUT_FILENO);
        const int file = open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    // Left early (a failed assertion): what was captured, failure messages included, goes out after all.
    ~StdoutCapture() {
        if (mSaved >= 0) {
            std::fputs(restore().c_str(), stdout);
        }
    }
    std::string restore() {
        if (mSaved >= 0) {
            std::fflush(stdout);
            dup2(mSaved, STDOUT_FILENO);
            close(mSaved);
            mSaved = -1;
        }
        return testsupport::readFile(mPath);
    }

private:
    std::string mPath;
    int mSaved = -1;
};

// Counts the window's changes into the minimised state.
class MinimiseCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized()) {
            ++count;
        }
        return false;
    }
};

// The notices of the road so far, for a failure's message.
std::string road(coretest::NoticeRecorder& notices) {
    std::string text;
    for (const coretest::NoticeRecorder::Notice& notice : notices.take()) {
        const std::optional<int64_t> error = notice.payload.getInt("ERROR");
        text += notice.name + (error ? "(" + std::to_string(*error) + ") " : " ");
    }
    return text;
}

void clickAt(QWidget& window, QWidget& target) {
    const QPoint at = target.mapTo(&window, target.rect().center());
    uitest::xdotool(window,
                    "mousemove --window %w " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

TEST(MainWindowShortcutsOnXvfbTest, ConnectShortcutsAndCloseAsAUserTypesThem) {
    testsupport::TempDir dir;
    testsupport::TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--code", kCode, "--name", "Board Room"})) << receiver.output();
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    kit::installWindowTexts();
    kit::MainQueueBinding binding;
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    if (facade->getRG()->getClientListener() == nullptr || facade->getRG()->getStreamManager() == nullptr) {
        QV::stop();
        GTEST_SKIP() << "the core has no client listener or no stream manager yet, so no session can open";
    }

    // The settings window stand-in: modal, it ends its own run a moment after it is shown.
    int settingsMade = 0;
    bool settingsWasModal = false;
    kit::WindowFactory::add("SettingsWindowController", [&]() -> std::unique_ptr<QObject> {
        ++settingsMade;
        auto controller = std::make_unique<kit::WindowController>();
        QWidget* shown = controller->window();
        shown->resize(300, 200);
        QTimer::singleShot(300, controller.get(), [&settingsWasModal, shown] {
            settingsWasModal = shown->isVisible() && shown->isModal();
            kit::Modal::stop();
        });
        return controller;
    });

    coretest::NoticeRecorder notices({"SearchEnter", "NoScreenRecordPermission", "NeedPinCode",
                                      "ClientConnectionFailed", "DeviceStateChanged", "ClientLoginFailed"});
    auto core = std::make_shared<NotingCore>();
    StdoutCapture captured(dir / "stdout.txt");
    const std::string address = "127.0.0.1:" + std::to_string(receiver.port());
    {
        QVWindowController window;
        auto owned = std::make_unique<QVViewController>(core);
        QVViewController* controller = owned.get();
        window.setContentViewController(std::move(owned));
        QWidget& shown = *window.window();
        uitest::showActive(shown);
        controller->setNetworkAvailable(true);

        // The address typed into the search field, then Connect.
        clickAt(shown, *controller->textFieldSearch());
        ASSERT_TRUE(uitest::waitUntil([&] { return controller->textFieldSearch()->textField()->hasFocus(); }));
        uitest::xdotool(shown, "type --delay 20 " + address);
        ASSERT_TRUE(uitest::waitUntil([&] { return controller->btnConnect()->isEnabled(); }));
        clickAt(shown, *controller->btnConnect());
        ASSERT_TRUE(uitest::waitUntil([&] { return controller->loginDialog()->isVisible(); }))
            << testing::PrintToString(receiver.events()) << road(notices);
        uitest::xdotool(shown, std::string("type --delay 20 ") + kCode);
        uitest::xdotool(shown, "key Return");
        ASSERT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().size() == 1; }))
            << testing::PrintToString(receiver.events());
        EXPECT_TRUE(receiver.waitEvent("login ")) << testing::PrintToString(receiver.events());

        // ctrl+m: minimised once.
        uitest::showActive(shown);
        MinimiseCounter minimised;
        shown.installEventFilter(&minimised);
        uitest::xdotool(shown, "key ctrl+m");
        ASSERT_TRUE(uitest::waitUntil([&] { return shown.isMinimized(); }))
            << testing::PrintToString(core->calls()) << shown.winId() << " focus "
            << uitest::ApplicationEnvironment::server().run("xdotool getwindowfocus getactivewindow").output;
        uitest::settle();
        EXPECT_EQ(minimised.count, 1);
        shown.removeEventFilter(&minimised);
        shown.showNormal();
        uitest::showActive(shown);

        // ctrl+comma: one settings window, run modal.
        uitest::xdotool(shown, "key ctrl+comma");
        ASSERT_TRUE(uitest::waitUntil([&] { return settingsMade == 1 && !kit::Modal::isRunning(); }));
        uitest::settle();
        EXPECT_EQ(settingsMade, 1);
        EXPECT_TRUE(settingsWasModal);
        EXPECT_EQ(controller->settingsWindowController(), nullptr);

        uitest::showActive(shown);

        // With Caps Lock on, and with Shift, ctrl+q does nothing.
        uitest::xdotool(shown, "key Caps_Lock");
        uitest::xdotool(shown, "key ctrl+q");
        uitest::settle();
        uitest::xdotool(shown, "key Caps_Lock");
        uitest::xdotool(shown, "key ctrl+shift+q");
        uitest::settle();
        EXPECT_TRUE(shown.isVisible());

        // ctrl+q with the receiver stopped: the close runs and ends within its bound.
        ASSERT_EQ(kill(receiver.pid(), SIGSTOP), 0);
        // Running again whatever happens next, so that it can be stopped at the end.
        const std::unique_ptr<void, std::function<void(void*)>> resume(
            reinterpret_cast<void*>(1), [&receiver](void*) { kill(receiver.pid(), SIGCONT); });
        QElapsedTimer closing;
        closing.start();
        uitest::xdotool(shown, "key ctrl+q");
        ASSERT_TRUE(uitest::waitUntil([&] { return !shown.isVisible(); }));
        EXPECT_LT(closing.elapsed(), QVViewController::kCloseWaitMs + 10000) << "a bound that only catches a hang";
    }
    const std::string output = captured.restore();

    const std::vector<std::string> calls = core->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "disconnect all"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "7 SHORTCUT: CMD+,"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "7 SHORTCUT: CMD+M"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "7 SHORTCUT: CMD+Q"), 1) << "only the plain ctrl+q matched";
    for (const std::string& call : calls) {
        EXPECT_EQ(call.find(kCode), std::string::npos) << call;
        EXPECT_EQ(call.find(address), std::string::npos) << call;
    }
    EXPECT_EQ(output.find(kCode), std::string::npos) << output;
    EXPECT_EQ(output.find(address), std::string::npos) << output;
    EXPECT_EQ(output.find("KEYDOWN"), std::string::npos) << output;

    QV::stop();
    PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    kit::WindowFactory::add("SettingsWindowController", [] { return std::unique_ptr<QObject>(); });
}

} // namespace
