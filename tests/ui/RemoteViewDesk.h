#pragma once

// The remote view as a person reaches it, on the private Xvfb of a gui test program: the whole core, the main
// window over it, the test receiver in a process of its own; connect by typed address, then the receiver panel's
// remote-view button (the core's showRemoteViewWindow), which has the main window show the remote-view window and
// ask it for the receiver's stream.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_RemoteView.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/kit/WindowController.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/windows/QVRemoteViewViewController.h"
#include "app/ui/windows/RemoteViewWindowRegistration.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/Device.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/TestReceiverProcess.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

namespace uitest {

class RemoteViewDesk : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("NIMBRA_DOWNLOAD_DIR", downloads.c_str(), 1);
        std::filesystem::create_directories(downloads);
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        kit::installWindowTexts();
        registerRemoteViewWindow();
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        facade->setDisplayName("Alice");
        facade->setAutoProjection(false);
        main = std::make_unique<QVViewController>(std::make_shared<FacadeCore>());
        QWidget* view = main->view();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view, kWindowWait));
        main->setNetworkAvailable(true);
    }
    void TearDown() override {
        main.reset();
        QV::stop();
        QTest::qWait(50);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
        unsetenv("NIMBRA_DOWNLOAD_DIR");
    }

    // Connects by typed address and waits until the receiver is connected; its UID (empty when it does not connect).
    std::string connect(const testsupport::TestReceiverProcess& receiver, const std::string& address = "127.0.0.1") {
        coretest::NoticeRecorder states({QVNotificationNames::kDeviceStateChanged});
        facade->postNotificationSearchEnter(address + ":" + std::to_string(receiver.port()));
        std::string uid;
        waitUntil([&] {
            coretest::NoticeRecorder::Notice found;
            if (states.waitFor(
                    [](const coretest::NoticeRecorder::Notice& n) {
                        return n.payload.getInt(QVNotificationNames::kKeyState) == PLX::ePLXDeviceStateConnected;
                    },
                    &found, std::chrono::milliseconds(0))) {
                uid = *found.payload.getString(QVNotificationNames::kKeyUID);
            }
            return !uid.empty();
        });
        return uid;
    }

    // The panel's remote-view button; waits until the window is on screen.
    void showRemoteView(const std::string& uid) {
        facade->showRemoteViewWindow(uid);
        ASSERT_TRUE(waitUntil([&] { return window() != nullptr && window()->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), kWindowWait));
    }

    QWidget* window() const {
        kit::WindowController* controller = main ? main->remoteViewWindowController() : nullptr;
        return controller != nullptr ? controller->window() : nullptr;
    }
    QVRemoteViewViewController* remoteView() const {
        kit::WindowController* controller = main ? main->remoteViewWindowController() : nullptr;
        return controller != nullptr ? qobject_cast<QVRemoteViewViewController*>(controller->contentViewController())
                                     : nullptr;
    }
    // Pictures the window has shown so far.
    uint64_t framesShown() const {
        QVRemoteViewViewController* controller = remoteView();
        return controller != nullptr ? controller->renderView()->frameCount() : 0;
    }
    // Waits until the window has shown `more` pictures beyond those it had shown when called.
    bool waitFrames(uint64_t more) {
        const uint64_t from = framesShown();
        return waitUntil([&] { return framesShown() >= from + more; });
    }

    kit::MainQueueBinding binding;
    testsupport::TempDir dir;
    const std::string downloads = dir / "Downloads";
    QV* facade = nullptr;
    std::unique_ptr<QVViewController> main;
};

} // namespace uitest
