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
#include "tests/support/TestReceiverProcess.h"
#include "tests/ui/XvfbInput.h"

#include <string>

NIMBRA_XVFB_APPLICATION()

namespace {

constexpr const char* kCode = "4711";

TEST(MainWindowRoadTest, TypedAddressAndCodeLogInAndShowThePanelInTheFirstSlot) {
    testsupport::TestReceiverProcess receiver;
    ASSERT_TRUE(receiver.start({"--code", kCode, "--name", "Board Room"})) << receiver.output();
    PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    kit::installWindowTexts();
    kit::MainQueueBinding binding;
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    if (facade->getRG()->getClientListener() == nullptr) {
        QV::stop();
        GTEST_SKIP() << "the core does not hear its sessions yet (no client listener), so no login is asked for";
    }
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
        EXPECT_TRUE(controller->btnConnect()->isEnabled());
        uitest::xdotool(shown, "key Return");

        ASSERT_TRUE(uitest::waitUntil([&] { return controller->loginDialog()->isVisible(); }))
            << testing::PrintToString(receiver.events());
        EXPECT_FALSE(controller->loginDialog()->labelWarning()->isVisible());
        uitest::xdotool(shown, std::string("type --delay 20 ") + kCode);
        uitest::xdotool(shown, "key Return");

        ASSERT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().size() == 1; }))
            << testing::PrintToString(receiver.events());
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
