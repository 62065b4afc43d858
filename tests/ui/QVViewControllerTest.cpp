// The main window controller: its fields and one-time set-up, the network switch, the panels' order, colours and
// layout in the window's y-up points, the loading, dialog and login-dialog notices, and the notices kept for a
// receiver's panel until it has one.

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotificationNames.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/LocalizedText.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAction>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
namespace UiNames = UINotificationNames;
using platform::Dictionary;
using uitest::device;
using uitest::post;

// The real core's calls, with the ones the controller makes itself noted instead of reaching the facade.
class RecordingCore : public FacadeCore {
public:
    void setNetworkAvailable(bool available) override { note(available ? "network on" : "network off"); }
    std::string getDeviceNameByUID(const std::string& uid) override { return "Room " + uid; }
    std::optional<Dictionary> getConnectedDeviceByUID(const std::string& uid) override {
        const auto found = devices.find(uid);
        return found != devices.end() ? std::optional(found->second) : std::nullopt;
    }
    void log(int, const std::string&) override {}
    void disconnect(const std::string& uid) override { note("disconnect " + uid); }
    void setThumbnailsPaused(bool paused, const std::string& uid) override {
        note(std::string(paused ? "pause thumbnails " : "resume thumbnails ") + uid);
    }
    void stopCaptureTimer(const std::string& uid) override { note("stop capture timer " + uid); }
    void installAudioDriver() override { note("install audio driver"); }

    std::vector<std::string> take() {
        std::lock_guard lock(mMutex);
        return std::exchange(mCalls, {});
    }

    std::map<std::string, Dictionary> devices;

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

// Lets the main queue run what the notices queued, and what that queued in turn: a mark queued behind it is waited
// for, three hops over, with the window's own posted events (its layouts) handled on the way.
void drain() {
    for (int hop = 0; hop < 3; ++hop) {
        const auto reached = std::make_shared<std::atomic<bool>>(false);
        platform::dispatch::Queue::main().async([reached] { reached->store(true); });
        ASSERT_TRUE(uitest::waitUntil([&] { return reached->load(); })) << "the main queue did not run";
    }
    QCoreApplication::sendPostedEvents();
}

struct MainWindow : uitest::MainWindowFixture<RecordingCore> {
    void settle() override { drain(); }

    // Connects the receiver as the core reports it: connecting, then connected.
    void connectReceiver(const std::string& uid, const std::string& name) {
        core->devices[uid] = device(uid, name);
        post(Names::kDeviceStateChanged, {{"UID", uid}, {"OLD_STATE", 3}, {"STATE", 4}});
        drain();
    }
    std::vector<std::string> currentNames() const {
        std::vector<std::string> names;
        for (QVDeviceControlPanel* panel : controller->deviceControlPanelCurrentList()) {
            names.push_back(panel->labelName()->text().toStdString());
        }
        return names;
    }
    double bottom(QWidget* widget) const { return kit::frame(*widget).origin.y; }
};

TEST(QVViewControllerFieldsTest, AFreshControllerHasNoPanelsNoPendingWorkAndTheFixedColours) {
    auto core = std::make_shared<RecordingCore>();
    QVViewController controller(core);
    EXPECT_TRUE(controller.deviceControlPanelCurrentList().empty());
    EXPECT_TRUE(controller.deviceControlPanelFreeList().empty());
    EXPECT_TRUE(controller.kickOutDict().empty());
    EXPECT_TRUE(controller.action().empty());
    EXPECT_FALSE(controller.networkAvailable());
    EXPECT_FALSE(controller.initialied());
    EXPECT_FALSE(controller.reqCloseWindow());
    EXPECT_EQ(controller.deviceControlPannelTop(), 587.0);
    const std::array<QColor, 4> panels{QColor(10, 78, 112), QColor(57, 128, 178), QColor(4, 49, 76),
                                       QColor(15, 94, 152)};
    EXPECT_EQ(controller.controlPanelColorArray(), panels);
    for (const QColor& color : controller.contentSharingWindowColorArray()) {
        EXPECT_EQ(color, QColor(6, 30, 42));
        EXPECT_EQ(color.alphaF(), 1.0f);
    }
}

TEST(QVViewControllerFieldsTest, TheNetworkSwitchPostsAndTellsTheCoreOnlyOnAChange) {
    kit::MainQueueBinding binding;
    auto core = std::make_shared<RecordingCore>();
    QVViewController controller(core);
    std::vector<std::string> posted;
    const int observer = 0;
    for (const char* name : {UiNames::kNetworkAvailable, UiNames::kNoNetworkAvailable}) {
        platform::NotificationCenter::defaultCenter().addObserver(
            &observer, name, [&](const platform::Notification& notice) { posted.push_back(notice.name); });
    }
    controller.setNetworkAvailable(false);
    controller.setNetworkAvailable(true);
    controller.setNetworkAvailable(true);
    controller.setNetworkAvailable(false);
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(posted, (std::vector<std::string>{UiNames::kNetworkAvailable, UiNames::kNoNetworkAvailable}));
    EXPECT_EQ(core->take(), (std::vector<std::string>{"network on", "network off"}));
}

TEST_F(MainWindow, SetUpLeavesFourHiddenFreePanelsInSlotOrderAndConnectDisabled) {
    ASSERT_TRUE(controller->initialied());
    const auto free = controller->deviceControlPanelFreeList();
    ASSERT_EQ(free.size(), 4u);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(free[static_cast<size_t>(slot)], controller->deviceControlPanel(slot));
        EXPECT_EQ(free[static_cast<size_t>(slot)]->index(), slot);
        EXPECT_TRUE(free[static_cast<size_t>(slot)]->isHidden());
    }
    EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());
    EXPECT_FALSE(controller->btnConnect()->isEnabled());
    EXPECT_TRUE(controller->btnSettings()->isEnabled());
    EXPECT_TRUE(controller->noDeviceView()->isHidden());
    EXPECT_TRUE(controller->btnSearchCancel()->isHidden());
    EXPECT_EQ(controller->noDeviceLabel()->text(), kit::text("CANNOT_FIND_ANY_DEVICES"));
    EXPECT_EQ(controller->labelNearbyNimbra()->text(), kit::text("NEARBY_NIMBRA"));
    EXPECT_EQ(controller->labelNearbyNimbra()->palette().color(QPalette::WindowText), QColor(15, 94, 152));
    EXPECT_EQ(controller->textFieldSearch()->textFieldPlaceholder()->text(), kit::text("SEARCH_WATERMARK"));
    EXPECT_EQ(controller->textFieldSearch()->btnClear(), controller->btnSearchCancel());
    // The list lies under the login dialog.
    ASSERT_NE(controller->deviceListView(), nullptr);
    const QObjectList children = view->children();
    EXPECT_EQ(children.indexOf(controller->deviceListView()) + 1, children.indexOf(controller->loginDialog()));
    // With no panel the search panel's top edge is at 587 and the list fills the space beneath it.
    const platform::Rect search = kit::frame(*controller->searchPanel());
    EXPECT_EQ(search.maxY(), 587.0);
    EXPECT_EQ(kit::frame(*controller->deviceListView()),
              (platform::Rect{{0, 0}, {search.size.width, search.origin.y}}));
}

TEST_F(MainWindow, ASecondSetUpRegistersNothingTwice) {
    controller->awakeFromNib();
    controller->awakeFromNib();
    connectReceiver("A", "alpha");
    EXPECT_EQ(currentNames(), (std::vector<std::string>{"alpha"})) << "one add step per notice";
    post(Names::kShowDialog, {{"TYPE", 1}, {"MESSAGE", "m"}, {"VALUE", 1}, {"ACTION", "DownloadAudioDriver"}});
    EXPECT_EQ(controller->action().size(), 1u);
}

TEST_F(MainWindow, WindowMenuTextsComeFromTheTableOrTheirDefaults) {
    const auto windowMenu = [&] { return controller->mainMenu()->actions().at(7)->menu(); };
    ASSERT_NE(windowMenu(), nullptr);
    EXPECT_EQ(windowMenu()->title(), kit::text("MENU_WINDOW"));
    EXPECT_EQ(windowMenu()->actions().at(2)->text(), kit::text("MENU_BRING_ALL_TO_FRONT"));

    platform::LocalizedText::install({{"MENU_WINDOW", "Fenster"}});
    QVViewController other(core);
    (void)other.view();
    QMenu* menu = other.mainMenu()->actions().at(7)->menu();
    EXPECT_EQ(menu->title(), "Fenster");
    EXPECT_EQ(menu->actions().at(0)->text(), "Minimize");
    EXPECT_EQ(menu->actions().at(2)->text(), "Bring All to Front");
    kit::installWindowTexts();
    // The window carries the menu as its actions and gives it no room.
    EXPECT_EQ(view->actions(), controller->mainMenu()->actions());
}

TEST_F(MainWindow, PanelsSortByNameWithoutCaseAndTakeTheColoursOfTheirPositions) {
    connectReceiver("B", "beta");
    connectReceiver("A1", "Alpha");
    connectReceiver("A2", "alpha");
    EXPECT_EQ(currentNames(), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
    const auto current = controller->deviceControlPanelCurrentList();
    for (size_t i = 0; i < current.size(); ++i) {
        EXPECT_EQ(current[i]->boxBackgroundColor(), controller->controlPanelColorArray()[i]) << i;
        EXPECT_EQ(current[i]->contentSharingWindowsBackgroundColor(), QColor(6, 30, 42));
    }
    post(Names::kDeviceStateChanged, {{"UID", "B"}, {"OLD_STATE", 4}, {"STATE", 1}});
    drain();
    EXPECT_EQ(currentNames(), (std::vector<std::string>{"Alpha", "alpha"})) << "equal names swap at each sort";
    EXPECT_EQ(controller->deviceControlPanelFreeList().size(), 2u);
    EXPECT_FALSE(controller->deviceControlPanelFreeList().back()->device().has_value());
}

TEST_F(MainWindow, PanelsAndTheSearchPanelFollowTheLayoutTable) {
    connectReceiver("A", "alpha");
    QVDeviceControlPanel* first = controller->deviceControlPanelCurrentList().at(0);
    EXPECT_EQ(first, controller->deviceControlPanel(0)) << "the first free slot";
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(bottom(first), 318.0);
    EXPECT_EQ(bottom(controller->searchPanel()), 403.0);
    EXPECT_EQ(kit::frame(*controller->deviceListPanel()).size.height, 403.0);

    post(UiNames::kDeviceControlPanelShow, {{"Index", 0}, {"Height", 50.0}});
    drain();
    EXPECT_EQ(bottom(first), 374.0);
    EXPECT_TRUE(first->btnPlay()->isHidden());
    EXPECT_EQ(bottom(controller->searchPanel()), 459.0);

    connectReceiver("B", "beta");
    post(UiNames::kDeviceControlPanelShow, {{"Index", 0}, {"Height", 106.0}});
    post(UiNames::kDeviceControlPanelShow, {{"Index", 1}, {"Height", 50.0}});
    drain();
    QVDeviceControlPanel* second = controller->deviceControlPanel(1);
    EXPECT_FALSE(first->btnPlay()->isHidden());
    EXPECT_EQ(bottom(first), 318.0);
    EXPECT_EQ(bottom(second), 268.0);
    EXPECT_EQ(bottom(controller->searchPanel()), 353.0);

    // Panels sit above the search panel in the window: each ends where the one above begins.
    const auto inWindow = [&](QWidget* panel) { return panel->mapTo(view, QPoint(0, 0)).y(); };
    EXPECT_EQ(inWindow(first) + first->height(), inWindow(second));
    EXPECT_EQ(inWindow(second) + second->height(), controller->searchPanel()->mapTo(view, QPoint(0, 0)).y());

    for (const char* uid : {"A", "B"}) {
        post(Names::kDeviceStateChanged, {{"UID", uid}, {"OLD_STATE", 5}, {"STATE", 1}});
    }
    drain();
    EXPECT_EQ(kit::frame(*controller->searchPanel()).maxY(), 587.0);
    EXPECT_EQ(kit::frame(*controller->deviceListView()).size.height, bottom(controller->searchPanel()));
    EXPECT_EQ(kit::frame(*second).size.height, 106.0) << "a freed panel gets the full height back";
    EXPECT_TRUE(second->isHidden());
}

TEST_F(MainWindow, PanelNoticesForUnknownSlotsOrWithBadPayloadsChangeNothing) {
    connectReceiver("A", "alpha");
    const double searchBottom = bottom(controller->searchPanel());
    const std::vector<std::pair<const char*, Dictionary>> cases = {
        {UiNames::kDeviceControlPanelShow, {{"Index", 3}, {"Height", 50.0}}},
        {UiNames::kDeviceControlPanelShow, {{"Index", "0"}, {"Height", 50.0}}},
        {UiNames::kDeviceControlPanelShow, {{"Index", 0}}},
        {UiNames::kDeviceControlPanelHide, {{"Index", 2}}},
        {Names::kDeviceStateChanged, {{"UID", "Z"}, {"OLD_STATE", 4}, {"STATE", 1}}},
        {Names::kDeviceStateChanged, {{"UID", "A"}, {"OLD_STATE", 3}, {"STATE", "4"}}},
    };
    for (const auto& [name, payload] : cases) {
        post(name, payload);
    }
    drain();
    EXPECT_EQ(currentNames(), (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(bottom(controller->searchPanel()), searchBottom);

    post(UiNames::kDeviceControlPanelHide, {{"Index", 0}});
    drain();
    EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());
    EXPECT_TRUE(controller->deviceControlPanel(0)->device().has_value()) << "hiding keeps the receiver";
}

TEST_F(MainWindow, AFifthReceiverGetsNoPanel) {
    for (const char* uid : {"1", "2", "3", "4", "5"}) {
        connectReceiver(uid, std::string("r") + uid);
    }
    EXPECT_EQ(controller->deviceControlPanelCurrentList().size(), 4u);
    EXPECT_TRUE(controller->deviceControlPanelFreeList().empty());
    EXPECT_EQ(bottom(controller->searchPanel()), 509.0 - 4 * 106.0);
}

TEST_F(MainWindow, NoticesThatCameBeforeThePanelAreAppliedToItsReceiverOnly) {
    const Dictionary capabilities{{"FEATURES", uint64_t{1}}};
    post(Names::kUpdateDeviceCapabilities,
         {{"UID", "127.0.0.9"}, {"SERVER_CAPABILITIES", capabilities}, {"SERVER_CAPABILITIES_OPT", Dictionary{}}});
    post(Names::kDeviceRemoteViewEnabled, {{"UID", "A"}, {"ENABLED", true}});
    post(Names::kDeviceLocked, {{"UID", "other"}});
    drain();
    ASSERT_EQ(controller->tempDeviceCapbility().size(), 1u);
    connectReceiver("A", "alpha");
    const std::optional<Dictionary>& shown = controller->deviceControlPanel(0)->device();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown->getDictionary("SERVER_CAPABILITIES"), capabilities) << "kept under the receiver's address";
    EXPECT_EQ(shown->getBool("REMOTE_VIEW_ENABLED"), true);
    EXPECT_FALSE(shown->contains("LOCKED")) << "another receiver's lock";
    EXPECT_TRUE(controller->deviceControlPanel(0)->remoteViewSupported());
    EXPECT_TRUE(controller->tempDeviceCapbility().empty());
    EXPECT_TRUE(controller->tempDeviceRemoteViewEnable().empty());
    EXPECT_EQ(controller->tempDeviceLocked().count("other"), 1u) << "the other receiver's lock waits for its panel";

    core->devices["B"] = device("B", "beta", "127.0.0.9");
    post(Names::kDeviceStateChanged, {{"UID", "B"}, {"OLD_STATE", 3}, {"STATE", 4}});
    drain();
    EXPECT_FALSE(controller->deviceControlPanel(1)->device()->contains("SERVER_CAPABILITIES"));
}

TEST_F(MainWindow, DialogTitlesFollowTheButtonCountAndTheGivenTitles) {
    struct Case {
        Dictionary extra;
        bool cancelShown;
        QString ok;
        QString cancel;
    };
    const std::vector<Case> cases = {
        {{{"VALUE", 1}}, false, kit::text("OK"), {}},
        {{{"VALUE", 1}, {"TITLE1", "Retry"}}, false, "Retry", {}},
        {{{"VALUE", 2}, {"TITLE1", "Yes"}}, true, kit::text("OK"), kit::text("CANCEL")},
        {{{"VALUE", 2}, {"TITLE1", "Yes"}, {"TITLE2", "No"}}, true, "Yes", "No"},
    };
    for (const Case& c : cases) {
        Dictionary payload{{"TYPE", 1}, {"MESSAGE", "Something happened"}};
        for (const auto& [key, value] : c.extra) {
            payload.set(key, value);
        }
        post(Names::kShowDialog, payload);
        drain();
        QVDialog2* dialog = controller->dialog();
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->textStringValue(), "Something happened");
        EXPECT_EQ(dialog->iconType(), 1);
        EXPECT_EQ(dialog->btnOk()->title(), c.ok);
        EXPECT_EQ(dialog->btnCancel()->isVisible(), c.cancelShown);
        if (c.cancelShown) {
            EXPECT_EQ(dialog->btnCancel()->title(), c.cancel);
        }
        post(Names::kHideDialog);
        drain();
        EXPECT_FALSE(dialog->isVisible());
    }
    post(Names::kShowDialog, {{"TYPE", 1}, {"VALUE", 1}});
    drain();
    EXPECT_FALSE(controller->dialog()->isVisible()) << "no message";
}

TEST_F(MainWindow, EachDialogsOkRunsItsOwnAction) {
    post(Names::kShowDialog,
         {{"TYPE", 1}, {"MESSAGE", "Disconnect?"}, {"VALUE", 2}, {"ACTION", "Disconnect"}, {"UID", "A"}});
    post(Names::kShowDialog, {{"TYPE", 1}, {"MESSAGE", "Driver?"}, {"VALUE", 2}, {"ACTION", "DownloadAudioDriver"}});
    drain();
    EXPECT_EQ(controller->action(),
              (std::vector<std::vector<std::string>>{{"Disconnect", "A"}, {"DownloadAudioDriver"}}));
    ASSERT_EQ(controller->dialog()->textStringValue(), "Driver?");
    controller->dialog()->btnAction(controller->dialog()->btnOk());
    drain();
    EXPECT_EQ(controller->action(), (std::vector<std::vector<std::string>>{{"Disconnect", "A"}}))
        << "the shown dialog's own action ran; the earlier one still waits for its dialog";
    EXPECT_EQ(core->take(), (std::vector<std::string>{"install audio driver"})) << "nothing was disconnected";

    post(Names::kShowDialog,
         {{"TYPE", 1}, {"MESSAGE", "Disconnect B?"}, {"VALUE", 2}, {"ACTION", "Disconnect"}, {"UID", "B"}});
    drain();
    controller->dialog()->btnAction(controller->dialog()->btnOk());
    EXPECT_FALSE(controller->dialog()->isVisible());
    std::vector<std::string> calls;
    // The disconnect runs a second after the OK.
    ASSERT_TRUE(uitest::waitUntil([&] {
        for (std::string& call : core->take()) {
            calls.push_back(std::move(call));
        }
        return calls.size() >= 3;
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"pause thumbnails B", "stop capture timer B", "disconnect B"}));
    EXPECT_TRUE(controller->loading()->isVisible()) << "the loading overlay shows while the receiver disconnects";
}

TEST_F(MainWindow, TheLoginDialogTakesPrecedenceOverTheMessageDialogAndTheLoadingOverlay) {
    post(UiNames::kShowLoading);
    drain();
    EXPECT_TRUE(controller->loading()->isVisible());
    post(UiNames::kShowLoginDialog, {{"UID", "A"}, {"VALUE", 1}});
    drain();
    EXPECT_FALSE(controller->loading()->isVisible());
    ASSERT_TRUE(controller->loginDialog()->isVisible());
    EXPECT_EQ(controller->loginDialog()->deviceName(), "Room A");
    EXPECT_TRUE(controller->loginDialog()->labelWarning()->isVisible()) << "one code was refused";

    post(UiNames::kShowLoading);
    post(Names::kShowDialog, {{"TYPE", 0}, {"MESSAGE", "m"}, {"VALUE", 1}});
    drain();
    EXPECT_FALSE(controller->loading()->isVisible());
    EXPECT_FALSE(controller->dialog()->isVisible());

    post(UiNames::kHideLoginDialog, {{"UID", "A"}});
    drain();
    EXPECT_FALSE(controller->loginDialog()->isVisible());
    EXPECT_EQ(controller->loginDialog()->labelDeviceName()->text(), "");
    post(UiNames::kShowLoading);
    post(UiNames::kHideLoading);
    drain();
    EXPECT_FALSE(controller->loading()->isVisible());
}

TEST_F(MainWindow, ConnectIsEnabledWhileTheNetworkIsUpAndTheSearchHoldsText) {
    controller->textFieldSearch()->textField()->setText("room");
    post(Names::kSearchToken, {{"TOKEN", "room"}});
    drain();
    EXPECT_TRUE(controller->btnConnect()->isEnabled());
    controller->setNetworkAvailable(true);
    EXPECT_TRUE(controller->btnConnect()->isEnabled());
    controller->setNetworkAvailable(false);
    EXPECT_FALSE(controller->btnConnect()->isEnabled());
    controller->textFieldSearch()->textField()->setText("");
    controller->setNetworkAvailable(true);
    EXPECT_FALSE(controller->btnConnect()->isEnabled());
    EXPECT_TRUE(QVDeviceList::shared().otaCheckFlag()) << "the first update check is scheduled";
    post(Names::kSearchEnter, {{"TOKEN", 7}});
    controller->textFieldSearch()->textField()->setText("x");
    drain();
    EXPECT_FALSE(controller->btnConnect()->isEnabled()) << "a token that is no text changes nothing";
}

} // namespace
