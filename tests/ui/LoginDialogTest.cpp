// The login-code dialog: its look, the boxes as keys fill and empty them, the notices its keys and buttons post,
// and that a shown dialog keeps every key from the controls beneath it.

#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/main/QVLoginDialog2.h"
#include "app/ui/main/UINotificationNames.h"
#include "platform/foundation/LocalizedText.h"
#include "platform/foundation/NotificationCenter.h"

#include <QLineEdit>

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using platform::Dictionary;
using platform::NotificationCenter;
namespace ui = UINotificationNames;

const QColor kHighlight(160, 197, 248);

// The main window's content with a search field, covered by the login dialog.
struct DialogWindow {
    QWidget window;
    QLineEdit* search = new QLineEdit(&window);
    QVLoginDialog2* dialog = new QVLoginDialog2(&window);
    std::vector<platform::Notification> posted;

    DialogWindow() {
        platform::LocalizedText::install({{"LOGIN_CODE", "Login code"}, {"WRONG_LOGIN_CODE", "Wrong code"}});
        window.resize(400, 640);
        search->setGeometry(10, 10, 200, 30);
        dialog->setGeometry(0, 0, 400, 640);
        dialog->awakeFromNib();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));
        search->setFocus();
        for (const char* name : {ui::kLoginDialogOkAction, ui::kLoginDialogCancelAction}) {
            NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& notice) { posted.push_back(notice); });
        }
    }
    ~DialogWindow() {
        NotificationCenter::defaultCenter().removeObserver(this);
        platform::LocalizedText::install({});
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    void type(const char* digits) { uitest::typeInto(window.windowHandle(), digits); }
    // The boxes' characters and which one is highlighted, as "12_4" with the highlighted box in brackets.
    std::string boxes() const {
        std::string shown;
        for (int i = 0; i < QVLoginDialog2::kCodeLength; ++i) {
            const QVInputBox2* box = dialog->boxCode(i);
            const std::string label = box->labelCode()->text().isEmpty() ? "_" : box->labelCode()->text().toStdString();
            shown += box->isHighlighted() ? "[" + label + "]" : label;
        }
        return shown;
    }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
};

TEST(QVLoginDialog2Test, SetUpGivesTheDialogItsLookAndTextsAndLeavesItHidden) {
    DialogWindow w;
    QVLoginDialog2& d = *w.dialog;
    EXPECT_TRUE(d.isHidden());
    EXPECT_EQ(d.fillColor(), QColor(4, 49, 76, 196));
    EXPECT_EQ(d.boxContent()->layer().backgroundColor, QColor(4, 49, 76));
    EXPECT_EQ(d.labelTitle()->text(), "Login code");
    EXPECT_EQ(d.labelWarning()->text(), "Wrong code");
    EXPECT_EQ(d.labelTitle()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(d.labelDeviceName()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(d.btnOk()->title(), "OK") << "a text missing from the table shows its key";
    EXPECT_EQ(d.btnCancel()->title(), "CANCEL");
    for (QVButton2* button : {d.btnOk(), d.btnCancel()}) {
        EXPECT_EQ(button->backgroundColorForNormal(), QColor(16, 109, 239));
        EXPECT_EQ(button->backgroundColorForPressed(), QColor(11, 79, 174));
        EXPECT_EQ(button->backgroundColorForDisabled(), QColor(16, 109, 239, 20));
        EXPECT_EQ(button->textColorForDisabled(), QColor(255, 255, 255, 20));
        EXPECT_EQ(button->layer().cornerRadius, 3.0);
    }
    for (int i = 0; i < QVLoginDialog2::kCodeLength; ++i) {
        const QVInputBox2* box = d.boxCode(i);
        EXPECT_EQ(box->index(), i);
        EXPECT_EQ(box->labelCode()->palette().color(QPalette::WindowText), QColor(16, 109, 239));
        EXPECT_EQ(box->layer().borderColor, QColor(Qt::white));
        EXPECT_EQ(box->layer().borderWidth, 0.0);
        EXPECT_EQ(box->colorIndex(), d.boxCode(0)->colorIndex()) << "one colour for all";
    }
    // The panel is centred in the window.
    EXPECT_EQ(d.boxContent()->geometry().center(), QRect(0, 0, 400, 640).center());
}

TEST(QVLoginDialog2Test, DigitsFillTheBoxesLeftToRightAndReturnSendsTheCodeOnce) {
    DialogWindow w;
    w.dialog->show("r1", "Meeting room", 0);
    EXPECT_TRUE(w.dialog->isVisible());
    EXPECT_TRUE(w.dialog->labelWarning()->isHidden());
    EXPECT_EQ(w.boxes(), "[_]___");
    EXPECT_FALSE(w.dialog->btnOk()->isEnabled());
    const QColor highlight = w.dialog->boxCode(0)->layer().borderColor;
    EXPECT_EQ(highlight, kHighlight);
    EXPECT_EQ(w.dialog->boxCode(0)->layer().borderWidth, 2.0);

    w.type("12");
    EXPECT_EQ(w.boxes(), "12[_]_");
    EXPECT_TRUE(w.dialog->boxCode(2)->isTyping());
    EXPECT_FALSE(w.dialog->boxCode(1)->isTyping());
    w.type("3");
    EXPECT_FALSE(w.dialog->btnOk()->isEnabled());
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.posted.empty()) << "three digits are no code";
    EXPECT_TRUE(w.dialog->isVisible());

    // The code is told to the notice alone: nothing written while it is typed and sent shows it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    w.type("4");
    EXPECT_EQ(w.boxes(), "1234");
    EXPECT_TRUE(w.dialog->btnOk()->isEnabled());
    EXPECT_EQ(w.dialog->typingIndex(), 4);
    w.type("5");
    EXPECT_EQ(w.boxes(), "1234") << "a fifth digit changes nothing";

    w.key(Qt::Key_Return);
    const std::string written = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find("1234"), std::string::npos) << written;
    ASSERT_EQ(w.posted.size(), 1u);
    EXPECT_EQ(w.posted[0].name, ui::kLoginDialogOkAction);
    EXPECT_EQ(w.posted[0].userInfo, (Dictionary{{"UID", "r1"}, {"VALUE", "1234"}}));
    EXPECT_TRUE(w.dialog->isHidden());
    EXPECT_EQ(w.dialog->labelDeviceName()->text(), "");
    EXPECT_EQ(w.search->text(), "") << "no digit reached the field beneath";
}

TEST(QVLoginDialog2Test, KeysOtherThanDigitsTypeNothingAndEditingKeysFollowTheTable) {
    struct Case {
        const char* name;
        std::function<void(DialogWindow&)> keys;
        std::string boxes;
        bool okEnabled;
    };
    const Case cases[] = {
        {"keypad digits type",
         [](DialogWindow& w) {
             w.key(Qt::Key_7, Qt::KeypadModifier);
             w.key(Qt::Key_0, Qt::KeypadModifier);
         },
         "70[_]_", false},
        {"= and - and shifted digits type nothing",
         [](DialogWindow& w) {
             w.type("1=-");
             w.key(Qt::Key_Exclam, Qt::ShiftModifier);
             w.key(Qt::Key_A);
         },
         "1[_]__", false},
        {"keypad Enter with four digits sends and hides",
         [](DialogWindow& w) {
             w.type("9876");
             w.key(Qt::Key_Enter, Qt::KeypadModifier);
             EXPECT_TRUE(w.dialog->isHidden());
             ASSERT_EQ(w.posted.size(), 1u);
             EXPECT_EQ(w.posted[0].userInfo, (Dictionary{{"UID", "r1"}, {"VALUE", "9876"}}));
         },
         "9876", true},
        {"BackSpace after four digits empties the fourth box and makes it current",
         [](DialogWindow& w) {
             w.type("1234");
             w.key(Qt::Key_Backspace);
         },
         "123[_]", false},
        {"BackSpace twice steps back twice",
         [](DialogWindow& w) {
             w.type("123");
             w.key(Qt::Key_Backspace);
             w.key(Qt::Key_Backspace);
         },
         "1[_]__", false},
        {"BackSpace in the first box does nothing", [](DialogWindow& w) { w.key(Qt::Key_Backspace); }, "[_]___", false},
        {"Delete is not BackSpace",
         [](DialogWindow& w) {
             w.type("12");
             w.key(Qt::Key_Delete);
         },
         "12[_]_", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogWindow w;
        w.dialog->show("r1", "Room", 0);
        c.keys(w);
        EXPECT_EQ(w.boxes(), c.boxes);
        EXPECT_EQ(w.dialog->btnOk()->isEnabled(), c.okEnabled);
        EXPECT_EQ(w.search->text(), "");
    }
}

TEST(QVLoginDialog2Test, EscapeAndCancelPostTheCancellationAndHide) {
    for (bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "Cancel button" : "Escape");
        DialogWindow w;
        w.dialog->show("r2", "Lab", 0);
        w.type("12");
        if (byButton) {
            w.click(w.dialog->btnCancel());
        } else {
            w.key(Qt::Key_Escape);
        }
        ASSERT_EQ(w.posted.size(), 1u);
        EXPECT_EQ(w.posted[0].name, ui::kLoginDialogCancelAction);
        EXPECT_EQ(w.posted[0].userInfo, (Dictionary{{"UID", "r2"}}));
        EXPECT_TRUE(w.dialog->isHidden());
        EXPECT_EQ(w.dialog->labelDeviceName()->text(), "");
    }
}

TEST(QVLoginDialog2Test, TheOkButtonSendsTheCodeAndLeavesTheDialogShown) {
    DialogWindow w;
    w.dialog->show("r1", "Room", 0);
    w.click(w.dialog->btnOk());
    EXPECT_TRUE(w.posted.empty()) << "disabled without a code";
    w.type("4321");
    w.click(w.dialog->btnOk());
    ASSERT_EQ(w.posted.size(), 1u);
    EXPECT_EQ(w.posted[0].userInfo, (Dictionary{{"UID", "r1"}, {"VALUE", "4321"}}));
    EXPECT_TRUE(w.dialog->isVisible());
}

TEST(QVLoginDialog2Test, AClickOnABoxEmptiesOnlyThatBoxAndMakesItCurrent) {
    DialogWindow w;
    w.dialog->show("r1", "Room", 0);
    w.type("1234");
    w.click(w.dialog->boxCode(2));
    EXPECT_EQ(w.boxes(), "12[_]4");
    EXPECT_FALSE(w.dialog->btnOk()->isEnabled());
    w.type("9");
    EXPECT_EQ(w.boxes(), "129[_]") << "the next box is emptied when typing reaches it";
    EXPECT_TRUE(w.dialog->hasFocus()) << "the keyboard stays with the dialog";
}

TEST(QVLoginDialog2Test, TheWarningShowsAfterARefusalUntilTheFirstDigitAndEveryShowingStartsAfresh) {
    DialogWindow w;
    w.dialog->show("r1", "Room", 2);
    EXPECT_TRUE(w.dialog->labelWarning()->isVisible());
    w.type("5");
    EXPECT_TRUE(w.dialog->labelWarning()->isHidden());

    w.key(Qt::Key_Backspace);
    w.key(Qt::Key_Escape);
    w.dialog->show("r3", "Other room", 0);
    EXPECT_EQ(w.boxes(), "[_]___") << "the first box current and highlighted again";
    EXPECT_EQ(w.dialog->uid(), "r3");
    EXPECT_EQ(w.dialog->deviceName(), "Other room");
    w.type("12");
    w.dialog->hide();
    w.dialog->show("r3", "Other room", 0);
    EXPECT_EQ(w.boxes(), "[_]___");
    EXPECT_FALSE(w.dialog->btnOk()->isEnabled());
}

TEST(QVLoginDialog2Test, ANameTooLongForItsLabelIsCutAtItsEnd) {
    DialogWindow w;
    const QString name = QString("Conference room on the fourteenth floor, north wing, ").repeated(3);
    w.dialog->show("r1", name, 0);
    const QString shown = w.dialog->labelDeviceName()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(name.startsWith(shown.chopped(1)));
    EXPECT_EQ(w.dialog->deviceName(), name);
}

} // namespace
