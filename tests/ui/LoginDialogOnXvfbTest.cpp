// test-labels: gui
// The login-code dialog in the main window on a real X server, typed into with xdotool: the code reaches the
// dialog's notice once and never the search box beneath it.

#include "tests/ui/UiTestApp.h"
#include "tests/ui/XvfbInput.h"

#include "app/ui/main/QVLoginDialog2.h"
#include "app/ui/main/QVSearchTextField.h"
#include "app/ui/main/QVWindowController.h"
#include "app/ui/main/UINotificationNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <string>
#include <vector>

NIMBRA_XVFB_APPLICATION()

namespace {

using platform::NotificationCenter;
using uitest::settle;
using uitest::xdotool;
namespace ui = UINotificationNames;

// The main window with its search box and, over both, the login dialog; the notices the dialog posts.
class LoginWindow {
public:
    LoginWindow() {
        QWidget& w = window();
        search = new QVSearchTextField(QRect(20, 20, 300, 32), &w);
        dialog = new QVLoginDialog2(QRect(QPoint(0, 0), QVWindowController::kMainWindowContentSize), &w);
        for (const char* name : {ui::kLoginDialogOkAction, ui::kLoginDialogCancelAction}) {
            NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& notice) { posted.push_back(notice); });
        }
        uitest::showActive(w);
        // The user was typing a search when the receiver asked for its code.
        xdotool(w, "mousemove --window %w 100 36 click 1");
        xdotool(w, "type --delay 30 tv");
        EXPECT_TRUE(uitest::waitUntil([&] { return search->textField()->text() == "tv"; }));
    }
    ~LoginWindow() { NotificationCenter::defaultCenter().removeObserver(this); }
    LoginWindow(const LoginWindow&) = delete;
    LoginWindow& operator=(const LoginWindow&) = delete;

    QWidget& window() { return *mController.window(); }
    void keys(const std::string& arguments) { xdotool(window(), arguments); }
    std::string code() const { return dialog->code().toStdString(); }

    QVSearchTextField* search = nullptr;
    QVLoginDialog2* dialog = nullptr;
    std::vector<platform::Notification> posted;

private:
    QVWindowController mController;
};

TEST(LoginDialogOnXvfbTest, TypedDigitsAndReturnPostOneCodeAndNeverReachTheSearchBox) {
    LoginWindow w;
    w.dialog->show("AA:BB:CC:DD:EE:01", "Boardroom", 0);
    w.keys("type --delay 30 1234");
    ASSERT_TRUE(uitest::waitUntil([&] { return w.code() == "1234"; })) << w.code();
    EXPECT_TRUE(w.dialog->btnOk()->isEnabled());
    w.keys("key Return");
    ASSERT_TRUE(uitest::waitUntil([&] { return !w.posted.empty(); }));
    settle();
    ASSERT_EQ(w.posted.size(), 1u);
    EXPECT_EQ(w.posted[0].name, ui::kLoginDialogOkAction);
    EXPECT_EQ(w.posted[0].userInfo, (platform::Dictionary{{"UID", "AA:BB:CC:DD:EE:01"}, {"VALUE", "1234"}}));
    EXPECT_TRUE(w.dialog->isHidden());
    EXPECT_EQ(w.search->textField()->text(), "tv");
}

TEST(LoginDialogOnXvfbTest, KeypadDigitsTypeAndEqualsMinusTypeNothingBackSpaceStepsBackEscapeCancels) {
    LoginWindow w;
    w.dialog->show("r7", "Lab", 2);
    EXPECT_TRUE(w.dialog->labelWarning()->isVisible());

    w.keys("key --delay 30 KP_4 KP_2");
    ASSERT_TRUE(uitest::waitUntil([&] { return w.code() == "42"; })) << w.code();
    EXPECT_TRUE(w.dialog->labelWarning()->isHidden());
    w.keys("key --delay 30 equal minus KP_Subtract KP_Add");
    w.keys("type --delay 30 =-");
    settle();
    EXPECT_EQ(w.code(), "42");
    EXPECT_EQ(w.dialog->typingIndex(), 2);

    w.keys("key --delay 30 BackSpace");
    ASSERT_TRUE(uitest::waitUntil([&] { return w.code() == "4"; })) << w.code();
    EXPECT_EQ(w.dialog->typingIndex(), 1);
    w.keys("key --delay 30 BackSpace BackSpace");
    ASSERT_TRUE(uitest::waitUntil([&] { return w.code().empty(); })) << w.code();
    EXPECT_EQ(w.dialog->typingIndex(), 0) << "BackSpace in the first box does nothing";

    w.keys("type --delay 30 98");
    w.keys("key Escape");
    ASSERT_TRUE(uitest::waitUntil([&] { return !w.posted.empty(); }));
    settle();
    ASSERT_EQ(w.posted.size(), 1u);
    EXPECT_EQ(w.posted[0].name, ui::kLoginDialogCancelAction);
    EXPECT_EQ(w.posted[0].userInfo, (platform::Dictionary{{"UID", "r7"}}));
    EXPECT_TRUE(w.dialog->isHidden());
    EXPECT_EQ(w.search->textField()->text(), "tv");
}

} // namespace
