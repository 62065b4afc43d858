// The waits of a connect in the main window: the login dialog comes for a receiver that asks for its code while no
// network has ever been counted as up (this test's namespace has only its loopback); the loading overlay of a
// connect ends with the failure message when the connect fails; Esc during a connect takes the overlay away at once,
// disconnects that receiver, and nothing that connect still reports (its failure, its request for a code, its
// panel) is shown; Esc with no connect under way does nothing.

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotificationNames.h"

#include <QTest>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using uitest::post;

constexpr int kStateStandby = 2;
constexpr int kStateConnecting = 3;
constexpr int kStateConnected = 4;
constexpr int kErrorIO = -988;

// The calls the controller makes of the core that matter here, noted; the rest is the real core's, which without a
// started facade does nothing.
class ConnectCore : public FacadeCore {
public:
    void setNetworkAvailable(bool) override {}
    std::string getDeviceNameByUID(const std::string& uid) override { return "Room " + uid; }
    std::optional<platform::Dictionary> getConnectedDeviceByUID(const std::string& uid) override {
        return uitest::device(uid, "Room " + uid);
    }
    void log(int, const std::string&) override {}
    void logError(const std::string&) override {}
    void disconnect(const std::string& uid) override { note("disconnect " + uid); }
    // As the facade does: the message becomes the window's error dialog.
    void showError(const std::string& message) override {
        note("error " + message);
        post(Names::kShowDialog, {{"TYPE", 2}, {"MESSAGE", message}, {"VALUE", 1}});
    }

    std::vector<std::string> calls() {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    bool called(const std::string& call) {
        const std::vector<std::string> all = calls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

struct ConnectWait : uitest::MainWindowFixture<ConnectCore> {
    void settle() override { QTest::qWait(30); }

    void stateChange(const std::string& uid, int from, int to) {
        post(Names::kDeviceStateChanged, {{"UID", uid}, {"OLD_STATE", from}, {"STATE", to}});
    }
    void escape() { QTest::keyClick(view->windowHandle(), Qt::Key_Escape); }
    bool waitFor(const std::function<bool()>& condition) { return uitest::waitUntil(condition); }
    // Lets the main queue run what was posted so far.
    void drain() { QTest::qWait(50); }
};

TEST_F(ConnectWait, TheLoginDialogComesWithoutANetwork) {
    ASSERT_FALSE(controller->networkAvailable());
    stateChange("R1", kStateStandby, kStateConnecting);
    ASSERT_TRUE(waitFor([&] { return controller->loading()->isVisible(); }));
    post(Names::kNeedPinCode, {{"UID", "R1"}, {"TYPE", 2}, {"LENGTH", 4}});
    ASSERT_TRUE(waitFor([&] { return controller->loginDialog()->isVisible(); }));
    EXPECT_EQ(controller->loginDialog()->labelDeviceName()->text(), "Room R1");
    EXPECT_FALSE(controller->loading()->isVisible());
    EXPECT_EQ(controller->connectingUid(), "");
}

TEST_F(ConnectWait, AFailedConnectEndsTheOverlayWithTheFailureMessage) {
    stateChange("R3", kStateStandby, kStateConnecting);
    ASSERT_TRUE(waitFor([&] { return controller->loading()->isVisible(); }));
    EXPECT_EQ(controller->connectingUid(), "R3");
    post(Names::kClientConnectionFailed, {{"UID", "R3"}, {"ERROR", kErrorIO}});
    stateChange("R3", kStateConnecting, 0);
    ASSERT_TRUE(waitFor([&] { return controller->dialog()->isVisible(); }));
    EXPECT_EQ(controller->dialog()->textStringValue(), kit::text("CONNECT_TO_DEVICE_FAILED"));
    EXPECT_FALSE(controller->loading()->isVisible());
    EXPECT_EQ(controller->connectingUid(), "");
}

TEST_F(ConnectWait, EscapeGivesUpTheConnectAndHidesWhatItStillReports) {
    stateChange("R2", kStateStandby, kStateConnecting);
    ASSERT_TRUE(waitFor([&] { return controller->loading()->isVisible(); }));
    escape();
    EXPECT_FALSE(controller->loading()->isVisible());
    EXPECT_EQ(controller->connectingUid(), "");
    ASSERT_TRUE(waitFor([&] { return core->called("disconnect R2"); }));

    // What the given-up connect still reports is not shown.
    post(Names::kNeedPinCode, {{"UID", "R2"}, {"TYPE", 2}, {"LENGTH", 4}});
    stateChange("R2", kStateConnecting, kStateConnected);
    post(Names::kClientConnectionFailed, {{"UID", "R2"}, {"ERROR", kErrorIO}});
    drain();
    EXPECT_FALSE(controller->loginDialog()->isVisible());
    EXPECT_FALSE(controller->dialog()->isVisible());
    EXPECT_TRUE(controller->deviceControlPanelCurrentList().empty());
    EXPECT_FALSE(controller->loading()->isVisible());

    // A new connect to the same receiver is shown as any other.
    stateChange("R2", 0, kStateConnecting);
    ASSERT_TRUE(waitFor([&] { return controller->loading()->isVisible(); }));
    post(Names::kClientConnectionFailed, {{"UID", "R2"}, {"ERROR", kErrorIO}});
    ASSERT_TRUE(waitFor([&] { return controller->dialog()->isVisible(); }));
    EXPECT_EQ(controller->dialog()->textStringValue(), kit::text("CONNECT_TO_DEVICE_FAILED"));
}

TEST_F(ConnectWait, EscapeWithNoConnectUnderWayDoesNothing) {
    escape();
    post(UINotificationNames::kShowLoading);
    ASSERT_TRUE(waitFor([&] { return controller->loading()->isVisible(); }));
    escape();
    drain();
    EXPECT_TRUE(controller->loading()->isVisible()) << "an overlay not for a connect stays";
    EXPECT_TRUE(core->calls().empty()) << testing::PrintToString(core->calls());
}

} // namespace
