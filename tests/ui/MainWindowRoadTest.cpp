// test-labels: e2e gui
// The main window against the test receiver in another process, driven as a user would with xdotool on Xvfb:
// typing the receiver's address and Return connects, the login dialog asks for the code, the code typed there logs
// in, and the receiver gets a control panel in the first slot.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindowController.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/ui/XvfbInput.h"

#include <string>

NIMBRA_XVFB_APPLICATION()

namespace {

constexpr const char* kCode = "4711";

// The notices of the road so far, for a failure's message.
std::string road(coretest::NoticeRecorder& notices) {
    std::string text;
    for (const coretest::NoticeRecorder::Notice& notice : notices.take()) {
        const std::optional<int64_t> error = notice.payload.getInt("ERROR");
        text += notice.name + (error ? "(" + std::to_string(*error) + ") " : " ");
    }
    return text;
}

TEST(MainWindowRoadTest, TypedAddressAndCodeLogInAndShowThePanelInTheFirstSlot) {
    testsupport::TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--code", kCode, "--name", "Board Room"})) << receiver.output();
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    kit::installWindowTexts();
    kit::MainQueueBinding binding;
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    // The road needs the whole core: the client listener that asks for the code, and the stream manager that a
    // session opens with (made once the core has set its stream delegate and listener).
    if (facade->getRG()->getClientListener() == nullptr || facade->getRG()->getStreamManager() == nullptr) {
        QV::stop();
        GTEST_SKIP() << "the core has no client listener or no stream manager yet, so no session can open";
    }
    coretest::NoticeRecorder notices({"SearchEnter", "NoScreenRecordPermission", "NeedPinCode",
                                      "ClientConnectionFailed", "DeviceStateChanged", "ClientLoginFailed",
                                      "PLX2InteranlError"});
    {
        QVWindowController window;
        auto owned = std::make_unique<QVViewController>(std::make_shared<FacadeCore>());
        QVViewController* controller = owned.get();
        window.setContentViewController(std::move(owned));
        uitest::showActive(*window.window());
        // The network monitor's first report on a machine with a network.
        controller->setNetworkAvailable(true);

        QWidget& shown = *window.window();
        const QPoint field =
            controller->textFieldSearch()->mapTo(&shown, controller->textFieldSearch()->rect().center());
        uitest::xdotool(shown, "mousemove --window %w " + std::to_string(field.x()) + " " + std::to_string(field.y()) +
                                   " click 1");
        ASSERT_TRUE(uitest::waitUntil([&] { return controller->textFieldSearch()->textField()->hasFocus(); }));
        const std::string address = "127.0.0.1:" + std::to_string(receiver.port());
        uitest::xdotool(shown, "type --delay 20 " + address);
        ASSERT_TRUE(uitest::waitUntil(
            [&] { return controller->textFieldSearch()->textField()->text().toStdString() == address; }));
        EXPECT_TRUE(uitest::waitUntil([&] { return controller->btnConnect()->isEnabled(); }));
        uitest::xdotool(shown, "key Return");

        ASSERT_TRUE(uitest::waitUntil([&] { return controller->loginDialog()->isVisible(); }))
            << testing::PrintToString(receiver.events()) << road(notices);
        EXPECT_FALSE(controller->loginDialog()->labelWarning()->isVisible());
        uitest::xdotool(shown, std::string("type --delay 20 ") + kCode);
        uitest::xdotool(shown, "key Return");

        ASSERT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().size() == 1; }))
            << testing::PrintToString(receiver.events()) << road(notices);
        QVDeviceControlPanel* panel = controller->deviceControlPanelCurrentList().front();
        EXPECT_EQ(panel, controller->deviceControlPanel(0));
        EXPECT_EQ(panel->index(), 0);
        EXPECT_TRUE(uitest::waitUntil([&] { return panel->isVisible(); }));
        EXPECT_FALSE(controller->loginDialog()->isVisible());
        EXPECT_TRUE(receiver.waitEvent("login ")) << testing::PrintToString(receiver.events());
        EXPECT_EQ(receiver.countEvents("login "), 1u);
    }
    QV::stop();
    PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
}

} // namespace
