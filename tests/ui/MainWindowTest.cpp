// The main window's frame rules and the loading overlay: what it swallows while shown and what it installs.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/KeyMonitor.h"
#include "app/ui/main/QVLoading.h"
#include "app/ui/main/QVWindow.h"
#include "app/ui/main/QVWindowController.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

std::vector<std::string>* gMessages = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    gMessages->push_back(message.toStdString());
}

TEST(QVWindowTest, IsClosableAndMinimisableButNeverResizable) {
    QVWindowController controller;
    QWidget* window = controller.window();
    EXPECT_EQ(window->minimumSize(), QVWindowController::kMainWindowContentSize);
    EXPECT_EQ(window->maximumSize(), QVWindowController::kMainWindowContentSize);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->windowTitle(), "Nimbra");
}

TEST(QVWindowTest, EveryMenuItemStaysEnabledAndEachCheckWritesOneLine) {
    QVWindow window(QSize(100, 100));
    QMenu menu;
    QAction* minimize = menu.addAction("Minimize");
    minimize->setData(3);
    minimize->setEnabled(false);
    QAction* front = menu.addAction("Bring All to Front");
    std::vector<std::string> messages;
    gMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    window.validateMenuOnShow(&menu);
    emit menu.aboutToShow();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(minimize->isEnabled() && front->isEnabled());
    EXPECT_EQ(messages, (std::vector<std::string>{">>>>>>>>>>>>>>>Minimize 3", ">>>>>>>>>>>>>>>Bring All to Front 0"}));
}

TEST(QVWindowTest, CentresOnItsScreenFromTheTwoSizes) {
    QVWindow window(QSize(300, 200));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, uitest::kWindowWait));
    window.centerOnScreen();
    const QSize screen = window.screen()->geometry().size();
    const QSize frame = window.frameGeometry().size();
    EXPECT_EQ(window.frameGeometry().topLeft(),
              QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2));
}

// Counts what the overlay's monitors hand it.
class CountingLoading : public QVLoading {
public:
    using QVLoading::QVLoading;
    int keyDowns = 0;

protected:
    void keyDown(const QKeyEvent&) override { ++keyDowns; }
};

// A text field and a button with the overlay laid over both.
struct CoveredWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QPushButton* button = new QPushButton("Connect", &window);
    CountingLoading* loading = new CountingLoading(&window);
    int clicks = 0;

    CoveredWindow() {
        window.resize(300, 200);
        field->setGeometry(10, 10, 200, 30);
        button->setGeometry(10, 60, 100, 30);
        loading->setGeometry(0, 0, 300, 200);
        loading->awakeFromNib();
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));
        field->setFocus();
    }
};

TEST(QVLoadingTest, IsADarkTranslucentBoxWithItsSpinnerInTheMiddleWhateverItsSize) {
    QWidget parent;
    parent.resize(400, 640);
    QVLoading loading(QRect(0, 0, 100, 100), &parent);
    EXPECT_EQ(loading.fillColor(), QColor(4, 49, 76, 196));
    parent.show();
    loading.show();
    for (const QSize size : {QSize(100, 100), QSize(100, 300), QSize(400, 640), QSize(584, 420)}) {
        loading.resize(size);
        const QWidget* spinner = loading.progressIndicator();
        const QRect drawn(spinner->mapTo(&loading, QPoint(0, 0)), spinner->size());
        EXPECT_EQ(drawn.size(), QSize(50, 50));
        EXPECT_LE((drawn.center() - loading.rect().center()).manhattanLength(), 1)
            << size.width() << "x" << size.height();
    }

    QVLoading bare(&parent);
    EXPECT_FALSE(bare.initialied());
    EXPECT_EQ(bare.fillColor().alpha(), 0) << "made bare: no look before awakeFromNib";
    EXPECT_TRUE(bare.isHidden()) << "an overlay starts hidden";
}

TEST(QVLoadingTest, WhileShownNoKeyOrClickReachesTheControlsBeneath) {
    CoveredWindow w;
    w.loading->show();
    EXPECT_EQ(w.window.focusWidget(), w.loading);
    uitest::typeInto(w.window.windowHandle(), "abc");
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Tab);
    uitest::typeInto(w.window.windowHandle(), "d");
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 75));
    EXPECT_EQ(w.field->text(), "");
    EXPECT_EQ(w.clicks, 0);
    EXPECT_EQ(w.window.focusWidget(), w.loading) << "Tab did not move the focus beneath";

    w.loading->hide();
    EXPECT_EQ(w.window.focusWidget(), nullptr) << "hiding leaves the window without a focus widget";
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 75));
    EXPECT_EQ(w.clicks, 1);
}

TEST(QVLoadingTest, ShowHideShowLeavesOneSetOfMonitorsAndHidingTwiceIsHarmless) {
    CoveredWindow w;
    const int before = kit::KeyMonitor::monitorCount();
    w.loading->show();
    w.loading->show();
    EXPECT_EQ(kit::KeyMonitor::monitorCount(), before + 3);
    w.loading->hide();
    w.loading->hide();
    EXPECT_EQ(kit::KeyMonitor::monitorCount(), before);
    EXPECT_FALSE(w.loading->isKeyMonitored());
    EXPECT_FALSE(w.loading->isTrackingPointer());
    w.loading->show();
    EXPECT_EQ(kit::KeyMonitor::monitorCount(), before + 3);
    EXPECT_TRUE(w.loading->isTrackingPointer());
    QTest::keyClick(w.window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(w.loading->keyDowns, 1) << "one key, one call: one set of monitors";
}

TEST(QVLoadingTest, KeysOfAnotherWindowPassTheMonitorsUnchanged) {
    CoveredWindow covered;
    covered.loading->show();
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, uitest::kWindowWait));
    field->setFocus();
    uitest::typeInto(other.windowHandle(), "xy");
    EXPECT_EQ(field->text(), "xy");
    EXPECT_EQ(covered.loading->keyDowns, 2) << "the overlay's monitors saw them on the way";
}

TEST(QVLoadingTest, GoingAwayWhileShownRemovesItsMonitors) {
    const int before = kit::KeyMonitor::monitorCount();
    {
        CoveredWindow w;
        w.loading->show();
        EXPECT_EQ(kit::KeyMonitor::monitorCount(), before + 3);
    }
    EXPECT_EQ(kit::KeyMonitor::monitorCount(), before);
}

} // namespace
