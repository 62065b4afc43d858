// The text fields: length limits in user-perceived characters, the shortened display, the keys the fields take for
// themselves, the editing look, the search box's enabling and clearing, and what the search box tells the core.

#include "tests/ui/UiTestApp.h"

#include "app/ui/main/Graphemes.h"
#include "app/ui/main/QVSearchTextField.h"
#include "app/ui/main/QVTextField2.h"
#include "source/Utils/Logger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

// Characters of one, two and many UTF-16 units.
const QString kCombined = QString::fromUtf8("e\xCC\x81\xCC\xA3"); // e, acute, dot below
const QString kFamily = QString::fromUtf8(
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // woman ZWJ woman ZWJ girl
const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");     // France

struct Truncation {
    const char* name;
    QString unit;
    int count;
    int limit;
    QString shown;
};

// The table both fields share: a limit of 20 characters, whatever each character is made of.
std::vector<Truncation> truncationTable() {
    return {
        {"25 letters: 20 and dots", "a", 25, 20, QString("a").repeated(20) + "..."},
        {"exactly 20 letters: all", "a", 20, 20, QString("a").repeated(20)},
        {"no limit (0)", "a", 25, 0, QString("a").repeated(25)},
        {"no limit (-1)", "a", 25, -1, QString("a").repeated(25)},
        {"combining marks stay with their letter", kCombined, 21, 20, kCombined.repeated(20) + "..."},
        {"20 combined letters are 20 characters", kCombined, 20, 20, kCombined.repeated(20)},
        {"a joined emoji is one character", kFamily, 21, 20, kFamily.repeated(20) + "..."},
        {"20 joined emoji are 20 characters", kFamily, 20, 20, kFamily.repeated(20)},
        {"a flag is one character", kFlag, 22, 20, kFlag.repeated(20) + "..."},
    };
}

TEST(GraphemesTest, CountsAndCutsWholeCharacters) {
    // (Qt 6.4 splits a flag that directly follows a joined emoji, so the flag comes first here.)
    const QString mixed = "a" + kCombined + kFlag + kFamily + "z";
    EXPECT_EQ(Graphemes::count(mixed), 5);
    EXPECT_EQ(Graphemes::count(""), 0);
    EXPECT_EQ(Graphemes::left(mixed, 4), "a" + kCombined + kFlag + kFamily);
    EXPECT_EQ(Graphemes::left(mixed, 9), mixed);
    EXPECT_EQ(Graphemes::left(mixed, 0), "");
    const qsizetype beforeFamily = 1 + kCombined.size() + kFlag.size();
    EXPECT_EQ(Graphemes::next(mixed, beforeFamily), beforeFamily + kFamily.size());
    EXPECT_EQ(Graphemes::previous(mixed, beforeFamily + kFamily.size()), beforeFamily);
    EXPECT_EQ(Graphemes::next(mixed, mixed.size()), mixed.size());
    EXPECT_EQ(Graphemes::previous(mixed, 0), 0);
}

// A window with the display-name field, its clear button and another control to take the keyboard.
struct FieldWindow {
    QWidget window;
    QVTextField2* field = new QVTextField2(&window);
    QVButton2* clear = new QVButton2(&window);
    QLineEdit* other = new QLineEdit(&window);

    FieldWindow() {
        window.resize(300, 120);
        field->setGeometry(10, 10, 200, 30);
        clear->setGeometry(215, 10, 30, 30);
        other->setGeometry(10, 60, 200, 30);
        field->setBtnClear(clear);
        field->awakeFromNib();
        clear->awakeFromNib();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));
        other->setFocus();
    }
    void focusField() {
        field->setFocus();
        EXPECT_TRUE(uitest::waitUntil([&] { return field->hasFocus(); }));
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    // Types text as one key carrying it, as an input method hands over a composed character.
    void typeText(const QString& text) { QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, {}); }
};

TEST(QVTextField2Test, ALongTextIsShownCutWithDotsAndTheFullTextKept) {
    for (const Truncation& c : truncationTable()) {
        SCOPED_TRACE(c.name);
        FieldWindow w;
        w.field->setLabelStringLengthMax(c.limit);
        const QString full = c.unit.repeated(c.count);
        w.field->setLabelString(full);
        EXPECT_EQ(w.field->text(), c.shown);
        EXPECT_EQ(w.field->labelString(), full);
        EXPECT_TRUE(w.clear->isVisible());
    }
}

TEST(QVTextField2Test, AnEmptyTextHidesTheClearButtonAndTheClearButtonEmptiesTheField) {
    FieldWindow w;
    w.field->setLabelString("Jane");
    EXPECT_TRUE(w.clear->isVisible());
    QTest::mouseClick(w.clear, Qt::LeftButton, {}, w.clear->rect().center());
    EXPECT_EQ(w.field->labelString(), "");
    EXPECT_EQ(w.field->text(), "");
    EXPECT_TRUE(w.clear->isHidden());
}

TEST(QVTextField2Test, TypingStopsAtTheLimitWhileDeletingAndShortPastesWork) {
    FieldWindow w;
    w.field->setLabelStringLengthMax(20);
    w.field->setLabelString(kFlag.repeated(19));
    w.focusField();
    w.field->end(false);

    w.typeText(kFamily);
    EXPECT_EQ(w.field->text(), kFlag.repeated(19) + kFamily) << "the 20th character";
    w.typeText("x");
    w.typeText(kCombined);
    EXPECT_EQ(w.field->text(), kFlag.repeated(19) + kFamily) << "nothing past 20";
    const QString full = w.field->text();
    w.key(Qt::Key_Backspace);
    EXPECT_LT(w.field->text().size(), full.size()) << "deleting is allowed";

    // 18 characters and a paste of 5: the first 20 stay, without dots, and the owner's text is not touched.
    w.field->setText(kFlag.repeated(18));
    w.field->end(false);
    QGuiApplication::clipboard()->setText("abcde");
    w.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.field->text(), kFlag.repeated(18) + "ab");
    EXPECT_EQ(w.field->labelString(), kFlag.repeated(19));
    EXPECT_TRUE(w.field->isEditing());
}

TEST(QVTextField2Test, ReturnEndsEditingAndOtherCommandKeysAreSwallowed) {
    FieldWindow w;
    w.field->setLabelString("abc");
    w.focusField();
    w.field->setCursorPosition(1);

    for (Qt::Key key :
         {Qt::Key_Tab, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_Escape, Qt::Key_Delete}) {
        w.key(key);
        EXPECT_TRUE(w.field->hasFocus()) << key;
        EXPECT_EQ(w.field->text(), "abc") << key;
        EXPECT_EQ(w.field->cursorPosition(), 1) << key;
    }
    w.key(Qt::Key_Right);
    EXPECT_EQ(w.field->cursorPosition(), 2);
    EXPECT_TRUE(w.field->isEditing());
    EXPECT_EQ(w.field->borderColor(), QColor(Qt::black));

    w.key(Qt::Key_Return);
    EXPECT_FALSE(w.field->hasFocus());
    EXPECT_FALSE(w.field->isEditing());
    EXPECT_EQ(w.field->borderColor(), QColor(Qt::white));
    EXPECT_TRUE(w.clear->isHidden());
}

TEST(QVTextField2Test, ArrowsMoveTheCaretByWholeCharactersAndStopAtTheEnds) {
    struct Case {
        const char* name;
        int start;
        int selectionLength;
        Qt::Key key;
        qsizetype caret;
    };
    const QString text = "a" + kFlag + kCombined;
    const int afterA = 1;
    const int afterFlag = 1 + static_cast<int>(kFlag.size());
    const Case cases[] = {
        {"left at the start stays", 0, 0, Qt::Key_Left, 0},
        {"right at the end stays", static_cast<int>(text.size()), 0, Qt::Key_Right, text.size()},
        {"right steps over a flag", afterA, 0, Qt::Key_Right, afterFlag},
        {"left steps back over a flag", afterFlag, 0, Qt::Key_Left, afterA},
        {"right from a selection counts from its start", 0, afterFlag, Qt::Key_Right, afterA},
        {"left from a selection counts from its start", afterA, static_cast<int>(text.size()) - afterA, Qt::Key_Left,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldWindow w;
        w.field->setLabelString(text);
        w.focusField();
        w.field->setSelection(c.start, c.selectionLength);
        w.key(c.key);
        EXPECT_EQ(w.field->cursorPosition(), c.caret);
        EXPECT_FALSE(w.field->hasSelectedText());
    }
}

TEST(QVTextField2Test, TheBorderFollowsEditingAndTheHoverColourComesAtTheNextChangeOfLook) {
    FieldWindow w;
    w.field->awakeFromNib();
    EXPECT_EQ(w.field->borderColor(), QColor(Qt::white));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w.field, &enter);
    EXPECT_TRUE(w.field->mouseHover());
    EXPECT_EQ(w.field->borderColor(), QColor(Qt::white)) << "not yet";
    w.focusField();
    EXPECT_EQ(w.field->borderColor(), QColor(Qt::black));
    w.other->setFocus();
    EXPECT_TRUE(uitest::waitUntil([&] { return !w.field->hasFocus(); }));
    EXPECT_EQ(w.field->borderColor(), QColor(Qt::black)) << "the hover colour";
    // The border is drawn: a pixel of the edge is the border colour.
    const QImage picture = uitest::grabImage(*w.field);
    EXPECT_EQ(picture.pixelColor(0, picture.height() / 2), QColor(Qt::black));
}

TEST(QVTextField2Test, AFocusSwitchLeavesEditingAndFillsAnEmptyFieldWithItsPlaceholder) {
    FieldWindow w;
    w.field->setPlaceholderText("Jane Doe");
    w.field->setLabelString("");
    w.focusField();
    EXPECT_TRUE(w.field->isEditing());
    w.field->setFocusSwitchFlag(true);
    w.other->setFocus();
    EXPECT_TRUE(uitest::waitUntil([&] { return !w.field->hasFocus(); }));
    EXPECT_FALSE(w.field->focusSwitchFlag());
    EXPECT_FALSE(w.field->isEditing());
    EXPECT_EQ(w.field->labelString(), "Jane Doe");
    EXPECT_EQ(w.field->text(), "Jane Doe");

    // With a text, the switch only leaves editing.
    w.field->setLabelString("Max");
    w.focusField();
    w.field->setFocusSwitchFlag(true);
    w.other->setFocus();
    EXPECT_TRUE(uitest::waitUntil([&] { return !w.field->hasFocus(); }));
    EXPECT_EQ(w.field->labelString(), "Max");
}

// What the search box asked of the core, in order.
class RecordingSearchCore : public QVSearchTextField::Core {
public:
    explicit RecordingSearchCore(bool mayRecord = true) : mMayRecord(mayRecord) {}

    void logOp(int operation, const std::string& text) override {
        calls.push_back("log " + std::to_string(operation) + " " + text);
    }
    void postNotificationSearchToken(const std::string& text) override { calls.push_back("token " + text); }
    void postNotificationSearchEnter(const std::string& text) override { calls.push_back("enter " + text); }
    void postNotificationNoRecordPermission() override { calls.push_back("no permission"); }
    bool canRecordScreen() override { return mMayRecord; }

    std::vector<std::string> calls;

private:
    const bool mMayRecord;
};

// The keys that reach a widget, from its children too.
class KeyCatcher : public QObject {
public:
    std::vector<int> keys;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        }
        return QObject::eventFilter(watched, event);
    }
};

// The search box in a window, with the main window's clear button.
struct SearchWindow {
    QWidget window;
    QVSearchTextField* search = new QVSearchTextField(&window);
    QVButton2* clear = new QVButton2(&window);
    QLineEdit* other = new QLineEdit(&window);
    std::shared_ptr<RecordingSearchCore> core;

    explicit SearchWindow(bool mayRecord = true) : core(std::make_shared<RecordingSearchCore>(mayRecord)) {
        search->setCore(core);
        window.resize(400, 120);
        search->setGeometry(10, 10, 300, 32);
        clear->setGeometry(315, 10, 30, 30);
        other->setGeometry(10, 60, 200, 30);
        search->setBtnClear(clear);
        search->awakeFromNib();
        search->textFieldPlaceholder()->setText("Receiver name or address");
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));
        other->setFocus();
        EXPECT_TRUE(uitest::waitUntil([&] { return !search->isEditing(); }));
    }
    void focusSearch() {
        search->textField()->setFocus();
        EXPECT_TRUE(uitest::waitUntil([&] { return search->textField()->hasFocus(); }));
    }
    void typeText(const QString& text) {
        QTest::sendKeyEvent(QTest::Click, search->textField(), Qt::Key_unknown, text, {});
    }
    void key(Qt::Key key) { QTest::keyClick(window.windowHandle(), key); }
};

TEST(QVSearchTextFieldTest, TheBorderHintAndClearButtonFollowEditing) {
    SearchWindow w;
    EXPECT_EQ(w.search->layer().borderWidth, 2.0);
    EXPECT_EQ(w.search->layer().cornerRadius, 2.0);
    EXPECT_EQ(w.search->layer().borderColor, QColor(Qt::white));
    EXPECT_TRUE(w.search->textFieldPlaceholder()->isVisible());

    w.focusSearch();
    EXPECT_TRUE(w.search->isEditing());
    EXPECT_EQ(w.search->layer().borderColor, QColor(169, 197, 248));
    EXPECT_TRUE(w.clear->isHidden()) << "nothing to clear";
    uitest::typeInto(w.window.windowHandle(), "tv");
    EXPECT_EQ(w.search->textField()->text(), "tv");
    EXPECT_TRUE(w.search->textFieldPlaceholder()->isHidden());
    EXPECT_TRUE(w.clear->isVisible());

    w.other->setFocus();
    EXPECT_TRUE(uitest::waitUntil([&] { return !w.search->isEditing(); }));
    EXPECT_TRUE(w.clear->isHidden());
    w.search->clearText();
    EXPECT_EQ(w.search->textField()->text(), "");
    EXPECT_TRUE(w.search->textFieldPlaceholder()->isVisible());
}

TEST(QVSearchTextFieldTest, ADisabledBoxIsFadedAndLeavesEditing) {
    SearchWindow w;
    w.focusSearch();
    w.search->setIsEnabled(false);
    EXPECT_FALSE(w.search->isEditing());
    EXPECT_FALSE(w.search->mouseHover());
    EXPECT_FALSE(w.search->textField()->isEnabled());
    EXPECT_EQ(w.search->alphaValue(), 0.5);
    EXPECT_EQ(w.search->layer().borderColor, QColor(Qt::white));
    // Drawn at half strength over the window's background.
    QPalette black = w.window.palette();
    black.setColor(QPalette::Window, Qt::black);
    w.window.setPalette(black);
    w.window.setAutoFillBackground(true);
    const QPoint inside(w.search->geometry().left() + 4, w.search->geometry().center().y());
    const QColor faded = uitest::grabImage(w.window).pixelColor(inside);
    EXPECT_NEAR(faded.red(), 128, 3);

    w.search->setIsEnabled(true);
    EXPECT_EQ(w.search->alphaValue(), 1.0);
    EXPECT_TRUE(w.search->textField()->isEnabled());
}

TEST(QVSearchTextFieldTest, ALimitCutsTypedTextAtWholeCharacters) {
    struct Case {
        const char* name;
        QString typed;
        int limit;
        QString kept;
    };
    const Case cases[] = {
        {"letters", "abcdef", 4, "abcd"},
        {"combining marks", kCombined.repeated(5), 4, kCombined.repeated(4)},
        {"joined emoji", kFamily.repeated(5), 4, kFamily.repeated(4)},
        {"flags", kFlag.repeated(5), 4, kFlag.repeated(4)},
        {"no limit", kFlag.repeated(5), -1, kFlag.repeated(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchWindow w;
        w.search->setMaxLength(c.limit);
        w.focusSearch();
        w.typeText(c.typed);
        EXPECT_EQ(w.search->textField()->text(), c.kept);
    }
}

std::string searchLine(const std::string& text) {
    return "log " + std::to_string(PLX::Logger::eOpSearch) + " " + text;
}

TEST(QVSearchTextFieldTest, EveryEditLogsOneSearchLineAndHandsTheTextOnOnceAndClearingTellsNothing) {
    SearchWindow w;
    w.search->setMaxLength(3);
    w.focusSearch();
    uitest::typeInto(w.window.windowHandle(), "tv");
    w.typeText(kFlag + kFamily);
    w.search->textField()->selectAll();
    w.key(Qt::Key_Backspace);
    w.key(Qt::Key_Backspace);
    const std::string cut = ("tv" + kFlag).toStdString();
    EXPECT_EQ(w.core->calls, (std::vector<std::string>{searchLine("t"), "token t", searchLine("tv"), "token tv",
                                                       // Past the limit the kept text is what is told.
                                                       searchLine(cut), "token " + cut, searchLine(""), "token "}))
        << "a BackSpace in an empty box edits nothing";

    w.core->calls.clear();
    w.typeText("x");
    w.search->clearText();
    w.other->setFocus();
    EXPECT_TRUE(uitest::waitUntil([&] { return !w.search->isEditing(); }));
    EXPECT_EQ(w.core->calls, (std::vector<std::string>{searchLine("x"), "token x"}));
}

TEST(QVSearchTextFieldTest, ReturnConnectsByTheTextOrTellsThatTheScreenMayNotBeRecordedAndGoesNoFurther) {
    const std::string enterLine = "log " + std::to_string(PLX::Logger::eOpSearchEnter) + " ";
    struct Case {
        const char* name;
        bool mayRecord;
        Qt::Key key;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"Return", true, Qt::Key_Return, {enterLine + "10.0.0.5", "enter 10.0.0.5"}},
        {"the keypad's Enter", true, Qt::Key_Enter, {enterLine + "10.0.0.5", "enter 10.0.0.5"}},
        {"no permission to record", false, Qt::Key_Return, {"no permission"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchWindow w(c.mayRecord);
        KeyCatcher window;
        w.window.installEventFilter(&window);
        w.search->textField()->setText("10.0.0.5");
        w.focusSearch();
        w.key(c.key);
        EXPECT_EQ(w.core->calls, c.calls);
        EXPECT_TRUE(window.keys.empty()) << "handled by the box";
        EXPECT_EQ(w.search->textField()->text(), "10.0.0.5");
    }
}

} // namespace
