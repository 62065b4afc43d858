// The message box: its layout for each content, its keys and buttons, and which actions a showing runs.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/main/QVDialog2.h"

#include <QFontMetricsF>
#include <QLineEdit>

#include <cmath>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 640;

// A window covered by its message box, as the main window lays one out.
struct DialogWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QVDialog2* dialog = new QVDialog2(&window);
    std::vector<std::string> ran;

    DialogWindow() {
        window.resize(kWindowWidth, kWindowHeight);
        field->setGeometry(10, 10, 200, 30);
        dialog->setGeometry(0, 0, kWindowWidth, kWindowHeight);
        dialog->awakeFromNib();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));
        field->setFocus();
    }

    // The callers' order: icon, buttons, actions, titles, message, layout, show.
    void showMessage(int buttons, const QString& text, const std::string& tag = "") {
        dialog->setIconType(0);
        dialog->setButtonCount(buttons);
        dialog->setOnOkClick([this, tag](QVDialog2* sender) {
            EXPECT_EQ(sender, dialog);
            ran.push_back("ok" + tag);
        });
        if (buttons == 2) {
            dialog->setOnCancelClick([this, tag](QVDialog2*) { ran.push_back("cancel" + tag); });
        }
        dialog->btnOk()->setTitle("OK");
        dialog->btnCancel()->setTitle("Cancel");
        dialog->setTextStringValue(text);
        dialog->updateLayout();
        dialog->show();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    // A point of the window at a point of a widget inside it.
    QPoint at(QWidget* widget, QPoint point) const { return widget->mapTo(&window, point); }
};

TEST(QVDialog2Test, SetUpGivesTheBackdropPanelAndButtonsTheirColours) {
    DialogWindow w;
    EXPECT_EQ(w.dialog->fillColor(), QColor(4, 49, 76, 196));
    EXPECT_EQ(w.dialog->box()->layer().backgroundColor, QColor(4, 49, 76));
    for (QVButton2* button : {w.dialog->btnOk(), w.dialog->btnCancel()}) {
        EXPECT_EQ(button->backgroundColorForNormal(), QColor(16, 109, 239));
        EXPECT_EQ(button->backgroundColorForPressed(), QColor(11, 79, 174));
        EXPECT_EQ(button->backgroundColorForDisabled(), QColor(16, 109, 239, 20));
        EXPECT_EQ(button->textColorForDisabled(), QColor(255, 255, 255, 20));
        EXPECT_EQ(button->layer().cornerRadius, 3.0);
        EXPECT_EQ(button->layer().backgroundColor, QColor(16, 109, 239)) << "its look applied";
        EXPECT_EQ(button->titleColor(), QColor(Qt::white));
    }
    EXPECT_FALSE(w.dialog->iconOk().isNull() || w.dialog->iconWarning().isNull() || w.dialog->iconError().isNull());
    EXPECT_TRUE(w.dialog->isHidden());
}

TEST(QVDialog2Test, TheLayoutStacksButtonsMessageAndIconFromTheBottomAndCentresThePanel) {
    const QString longText = QString("A receiver far away said something rather long. ").repeated(12);
    struct Case {
        const char* name;
        int buttons;
        QString text;
        int lines;
    };
    const Case cases[] = {
        {"one button", 1, "Connected.", 1},
        {"two buttons", 2, "Disconnect from the receiver?", 1},
        {"no message", 1, "", 0},
        {"a long message", 2, longText, 6},
        {"any count but two is one", 3, "Three?", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogWindow w;
        w.showMessage(c.buttons, c.text);
        QVDialog2& d = *w.dialog;
        const double panelWidth = QVDialog2::kPanelWidth;
        const double lineSpacing = QFontMetricsF(d.text()->font()).lineSpacing();
        const double textHeight = std::ceil(c.lines * lineSpacing);
        const double panelHeight = c.lines > 0 ? 48 + 23 + 11 + textHeight + 36 + 30 + 23 : 48 + 23 + 30 + 30 + 23;

        const platform::Rect panel = kit::frame(*d.box());
        EXPECT_EQ(panel.size.width, panelWidth);
        EXPECT_NEAR(panel.size.height, panelHeight, 0.5);
        EXPECT_NEAR(panel.origin.y, (kWindowHeight - panelHeight) / 2, 0.5) << "centred up and down";

        const platform::Rect ok = kit::frame(*d.btnOk());
        EXPECT_EQ(ok.origin.y, 23);
        if (c.buttons == 2) {
            EXPECT_TRUE(d.btnCancel()->isVisible());
            EXPECT_EQ(kit::frame(*d.btnCancel()).origin, (platform::Point{64, 23}));
            EXPECT_EQ(ok.origin.x, 64 + QVDialog2::kButtonWidth + 35);
        } else {
            EXPECT_FALSE(d.btnCancel()->isVisible());
            EXPECT_EQ(ok.origin.x, (panelWidth - QVDialog2::kButtonWidth) / 2);
        }

        const platform::Rect icon = kit::frame(*d.icon());
        if (c.lines > 0) {
            EXPECT_TRUE(d.text()->isVisible());
            const platform::Rect text = kit::frame(*d.text());
            EXPECT_EQ(text.origin.y, 23 + 30 + 36);
            EXPECT_EQ(text.size.height, textHeight);
            EXPECT_EQ(icon.origin.y, 23 + 30 + 36 + textHeight + 11);
            EXPECT_EQ(d.text()->visibleLines().size(), c.lines);
        } else {
            EXPECT_FALSE(d.text()->isVisible());
            EXPECT_EQ(d.text()->text(), "");
            EXPECT_EQ(icon.origin.y, 23 + 30 + 30);
        }
        if (c.lines == 6) {
            EXPECT_TRUE(d.text()->visibleLines().back().endsWith(QChar(0x2026))) << "cut with an ellipsis";
        }
    }
}

TEST(QVDialog2Test, TheIconFollowsTheIconType) {
    DialogWindow w;
    for (const auto& [type, expected] : {std::pair{0, w.dialog->iconOk()}, std::pair{1, w.dialog->iconWarning()},
                                         std::pair{7, w.dialog->iconError()}, std::pair{-1, w.dialog->iconError()}}) {
        w.dialog->setIconType(type);
        w.dialog->updateLayout();
        EXPECT_EQ(w.dialog->icon()->pixmap().toImage(), expected.toImage()) << type;
    }
}

TEST(QVDialog2Test, TheMessageIsShownAsItStands) {
    DialogWindow w;
    w.showMessage(1, "<b>x</b>\nline two");
    EXPECT_EQ(w.dialog->text()->visibleLines(), (QStringList{"<b>x</b>", "line two"}));
}

TEST(QVDialog2Test, ReturnIsOkAndEscapeIsCancelWhateverTheModifiers) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int buttons;
        std::vector<std::string> ran;
        bool stillShown;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 2, {"ok"}, false},
        {Qt::Key_Return, Qt::ControlModifier, 2, {"ok"}, false},
        {Qt::Key_Escape, Qt::NoModifier, 2, {"cancel"}, false},
        {Qt::Key_Escape, Qt::ControlModifier, 2, {"cancel"}, false},
        {Qt::Key_Return, Qt::NoModifier, 1, {"ok"}, false},
        {Qt::Key_Escape, Qt::NoModifier, 1, {}, false}, // one button: no cancel action, the box just goes
        {Qt::Key_Enter, Qt::KeypadModifier, 2, {}, true},
        {Qt::Key_A, Qt::NoModifier, 2, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString() + " with " + std::to_string(c.buttons));
        DialogWindow w;
        w.showMessage(c.buttons, "Message");
        w.press(c.key, c.modifiers);
        EXPECT_EQ(w.ran, c.ran);
        EXPECT_EQ(w.dialog->isVisible(), c.stillShown);
        EXPECT_EQ(w.field->text(), "") << "the field beneath got no key";
        if (!c.stillShown) {
            w.press(Qt::Key_Return);
            w.press(Qt::Key_Escape);
            EXPECT_EQ(w.ran, c.ran) << "a hidden box answers no key";
        }
    }
}

TEST(QVDialog2Test, TheMouseDoesNothingOutsideTheButtonsAndAButtonRunsItsAction) {
    DialogWindow w;
    w.showMessage(2, "Message");
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));                        // backdrop
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.at(w.dialog->box(), QPoint(5, 5))); // panel
    EXPECT_TRUE(w.dialog->isVisible());
    EXPECT_TRUE(w.ran.empty());

    QVButton2 stranger;
    w.dialog->btnAction(&stranger);
    EXPECT_TRUE(w.dialog->isVisible());
    EXPECT_TRUE(w.ran.empty());

    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.at(w.dialog->btnCancel(), QPoint(10, 10)));
    EXPECT_EQ(w.ran, (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(w.dialog->isVisible());
}

TEST(QVDialog2Test, ActionsBelongToTheShowingTheyCameWith) {
    DialogWindow w;
    // A two-button box replaced, while shown, by a one-button one: Escape runs no cancel of the first.
    w.showMessage(2, "First", " first");
    w.showMessage(1, "Second", " second");
    w.press(Qt::Key_Escape);
    EXPECT_TRUE(w.ran.empty());

    // A box hidden by its owner takes its actions along: filling the next one without a cancel leaves none.
    w.showMessage(2, "Third", " third");
    w.dialog->hide();
    w.dialog->setButtonCount(2);
    w.dialog->setOnOkClick([&](QVDialog2*) { w.ran.push_back("ok fourth"); });
    w.dialog->updateLayout();
    w.dialog->show();
    w.press(Qt::Key_Escape);
    EXPECT_TRUE(w.ran.empty());

    // An OK action that shows the next message leaves that message up, with its own actions.
    w.showMessage(1, "Fifth", " fifth");
    w.dialog->setOnOkClick([&](QVDialog2*) {
        w.ran.push_back("ok fifth");
        w.showMessage(2, "Sixth", " sixth");
    });
    w.press(Qt::Key_Return);
    EXPECT_TRUE(w.dialog->isVisible());
    EXPECT_EQ(w.dialog->textStringValue(), "Sixth");
    w.press(Qt::Key_Escape);
    EXPECT_EQ(w.ran, (std::vector<std::string>{"ok fifth", "cancel sixth"}));
    EXPECT_FALSE(w.dialog->isVisible());
}

} // namespace
