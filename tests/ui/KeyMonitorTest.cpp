// Application-local key monitors: each sees the events its mask selects, once per key, before the key goes on to
// its target unchanged.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/KeyMonitor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using kit::KeyMonitor;

// A window with a text field that has the focus; keys go in through the window, as the platform sends them.
struct FieldWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);

    FieldWindow() {
        (new QVBoxLayout(&window))->addWidget(field);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));
        field->setFocus();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
};

TEST(KeyMonitorTest, EachMonitorSeesItsKindOfEventOnceAndTheEventStillReachesItsTarget) {
    FieldWindow fields;
    std::vector<std::string> seen;
    const auto record = [&](const char* name) {
        return [&seen, name](const QKeyEvent& event) { seen.push_back(name + (" " + event.text().toStdString())); };
    };
    const auto down = KeyMonitor::addLocalMonitor(KeyMonitor::KeyDown, record("down"));
    const auto up = KeyMonitor::addLocalMonitor(KeyMonitor::KeyUp, record("up"));
    const auto flags = KeyMonitor::addLocalMonitor(KeyMonitor::FlagsChanged, record("flags"));
    const auto both = KeyMonitor::addLocalMonitor(KeyMonitor::KeyDown | KeyMonitor::KeyUp, record("both"));
    EXPECT_EQ(KeyMonitor::monitorCount(), 4);

    fields.press(Qt::Key_A);
    QTest::keyPress(fields.window.windowHandle(), Qt::Key_Shift);
    QTest::keyRelease(fields.window.windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(seen, (std::vector<std::string>{"down a", "both a", "up a", "both a", "flags ", "flags "}));
    EXPECT_EQ(fields.field->text(), "a") << "a monitor never consumes the key";

    for (const auto token : {down, up, flags, both}) {
        KeyMonitor::removeMonitor(token);
    }
    KeyMonitor::removeMonitor(0);
    KeyMonitor::removeMonitor(down); // twice: nothing
    EXPECT_EQ(KeyMonitor::monitorCount(), 0);
    seen.clear();
    fields.press(Qt::Key_B);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(fields.field->text(), "ab");
}

TEST(KeyMonitorTest, AKeyThatNoWidgetTakesIsSeenOnceAndAMonitorRemovedMidEventIsNotCalled) {
    FieldWindow fields;
    fields.field->setReadOnly(true);
    int first = 0;
    int second = 0;
    KeyMonitor::Token secondToken = 0;
    // A key the field ignores travels up to the window; the monitor sees it where it entered, once.
    const auto firstToken = KeyMonitor::addLocalMonitor(KeyMonitor::KeyDown, [&](const QKeyEvent&) {
        ++first;
        KeyMonitor::removeMonitor(secondToken);
    });
    secondToken = KeyMonitor::addLocalMonitor(KeyMonitor::KeyDown, [&](const QKeyEvent&) { ++second; });
    fields.press(Qt::Key_F5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    KeyMonitor::removeMonitor(firstToken);
}

} // namespace
