// test-labels: e2e gui
// The remote view end to end: the core connects to the test receiver in another process, which streams an
// ffmpeg-made SMPTE-bars clip (4:3) as its remote view; the window, opened as the main window opens it, shows the
// bars with black side bars on Xvfb. With the receiver stopped (SIGSTOP), the window manager's close still ends
// within the window's bound.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/core/QV_RemoteView.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/kit/WindowFactory.h"
#include "app/ui/windows/RemoteViewWindowController.h"
#include "app/ui/windows/RemoteViewWindowRegistration.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/media/H264TestSupport.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/ui/RemoteViewScreenshot.h"
#include "tests/ui/XvfbInput.h"

#include <QElapsedTimer>

#include <csignal>
#include <thread>

NIMBRA_XVFB_APPLICATION()

namespace {

using uitest::ApplicationEnvironment;
using uitest::waitUntil;

TEST(RemoteViewRoadTest, TheReceiversBarsAreShownAndTheWindowClosesWhileTheReceiverIsStopped) {
    testsupport::TempDir dir;
    const std::string clip = dir / "bars.h264";
    h264test::sh("ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=10 -frames:v 20 -c:v libx264 -bf 0 -g 10 "
                 "-threads 1 " +
                 testsupport::quote(clip));
    const std::vector<uint8_t> bytes = h264test::readBytes(clip);
    const std::vector<uint8_t> annexB = h264test::withLongStartCodes(bytes.data(), bytes.size());
    testsupport::writeFile(clip, annexB.data(), annexB.size());

    testsupport::TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--remote-view", "--rv-file", clip, "--name", "Board Room"})) << receiver.output();
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    kit::installWindowTexts();
    kit::MainQueueBinding binding;
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    if (facade->getRG()->getClientListener() == nullptr || QV_RemoteView::SharedInstance() == nullptr) {
        QV::stop();
        GTEST_SKIP() << "the core has no client listener or no remote-view bridge yet";
    }
    coretest::NoticeRecorder notices({"DeviceStateChanged"});
    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    coretest::NoticeRecorder::Notice connected;
    ASSERT_TRUE(notices.waitFor(
        [](const coretest::NoticeRecorder::Notice& notice) { return notice.payload.getInt("STATE") == 4; }, &connected))
        << testing::PrintToString(receiver.events());
    const std::string uid = *connected.payload.getString("UID");

    registerRemoteViewWindow();
    {
        std::unique_ptr<RemoteViewWindowController> windowController =
            kit::WindowFactory::make<RemoteViewWindowController>(RemoteViewWindowController::kIdentifier);
        ASSERT_NE(windowController, nullptr);
        QWidget* window = windowController->window();
        QVRemoteViewViewController* controller = windowController->remoteViewViewController();
        controller->removeObservers();
        controller->addObservers();
        windowController->showWindow();
        ASSERT_TRUE(uitest::waitExposed(*window));
        QV_RemoteView::SharedInstance()->postNotificationRemoteViewOpenStream(uid);
        ASSERT_TRUE(waitUntil([&] { return controller->renderView()->frameCount() >= 2; }))
            << testing::PrintToString(receiver.events());
        EXPECT_EQ(controller->topView()->title()->text(), "Remote View: Board Room");

        ASSERT_NO_FATAL_FAILURE(uitest::expectFittedBars(*window));

        // The receiver stops answering; the close asked for by the window manager ends within the bound.
        receiver.sendSignal(SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        std::atomic<bool> sent{false};
        std::thread closer([&] {
            ApplicationEnvironment::server().run("wmctrl -i -c " + std::to_string(window->winId()));
            sent = true;
        });
        ASSERT_TRUE(waitUntil([&] { return sent.load() && !window->isVisible(); }));
        closer.join();
        EXPECT_LT(timer.elapsed(), QVRemoteViewViewController::kCloseWaitMs + 10000);
        receiver.sendSignal(SIGCONT);
    }
    QV::stop();
    PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
}

} // namespace
