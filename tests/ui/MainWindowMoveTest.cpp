// Moving the main window by its background: a drag on the background moves it, a click does not, and a drag that
// starts on the device list, on one of its rows or on a receiver's control panel never does; the window stays on
// the screen. The generic views say whether a drag on them may move their window.

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "app/ui/main/QVImageView.h"
#include "app/ui/main/QVView.h"
#include "app/ui/main/QVView2.h"
#include "app/ui/main/QVView3.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindow.h"
#include "app/ui/main/QVWindowController.h"
#include "tests/ui/ReceiversCore.h"

#include <QScreen>

#include <functional>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using platform::Dictionary;
using uitest::post;

constexpr const char* kFound = "02:00:00:00:00:0B";
constexpr const char* kConnected = "02:00:00:00:00:0C";

class MainWindowMove : public ::testing::Test {
protected:
    void SetUp() override {
        kit::installWindowTexts();
        core->setFound({uitest::ReceiversCore::found(kFound, "Board Room")});
        core->setConnected(kConnected, uitest::device(kConnected, "Lab", "192.0.2.3"));
        auto owned = std::make_unique<QVViewController>(core);
        controller = owned.get();
        windowController.setContentViewController(std::move(owned));
        window = static_cast<QVWindow*>(windowController.window());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, uitest::kWindowWait));
        window->move(100, 0);

        post(Names::kDeviceListChanged, {{"UID", kFound}, {"STATE", 2}});
        post(Names::kDeviceStateChanged, {{"UID", kConnected}, {"OLD_STATE", 3}, {"STATE", 4}});
        QVDeviceTableView* table = controller->deviceListView()->tableView();
        ASSERT_TRUE(uitest::waitUntil([&] {
            return table->viewAtRow(0) != nullptr && controller->deviceControlPanelCurrentList().size() == 1 &&
                   controller->deviceControlPanelCurrentList().front()->isVisible();
        }));
    }
    void TearDown() override { QTest::qWait(30); }

    // The point at the middle of the view, in the window.
    QPoint middleOf(const QWidget& view) const { return view.mapTo(window, view.rect().center()); }

    // A press at the point, the pointer moved by the distance with the button held, and the release there.
    void drag(QPoint at, QPoint by) {
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
        // The window may move under the pointer: each position is where the pointer is on the screen, in the
        // window's coordinates of the moment.
        const QPoint target = window->mapToGlobal(at) + by;
        QTest::mouseMove(window->windowHandle(), window->mapFromGlobal(target));
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(target));
    }

    kit::MainQueueBinding binding;
    std::shared_ptr<uitest::ReceiversCore> core = std::make_shared<uitest::ReceiversCore>();
    QVWindowController windowController;
    QVViewController* controller = nullptr;
    QVWindow* window = nullptr;
};

TEST_F(MainWindowMove, ADragMovesTheWindowOnlyFromItsBackground) {
    struct Case {
        const char* where;
        std::function<QPoint()> point;
        bool moves;
    };
    const auto row = [this] { return controller->deviceListView()->tableView()->viewAtRow(0); };
    const auto panel = [this] { return controller->deviceControlPanelCurrentList().front(); };
    const Case cases[] = {
        {"the label above the list", [&] { return middleOf(*controller->labelNearbyNimbra()); }, true},
        {"the search panel beside its buttons", [&] { return controller->btnConnect()->mapTo(window, QPoint(-4, -4)); },
         true},
        {"the list below its rows",
         [&] {
             return middleOf(*controller->deviceListView()) + QPoint(0, controller->deviceListView()->height() / 4);
         },
         false},
        {"a row's name", [&] { return middleOf(*row()->deviceNameLabel()); }, false},
        {"a row's state", [&] { return middleOf(*row()->deviceStateLabel()); }, false},
        {"a control panel's name", [&] { return middleOf(*panel()->labelName()); }, false},
        {"a control panel's state", [&] { return middleOf(*panel()->labelState()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        window->move(100, 0);
        const QPoint before = window->pos();
        const QPoint at = c.point();
        ASSERT_TRUE(window->rect().contains(at));
        drag(at, QPoint(60, 0));
        EXPECT_EQ(window->pos(), c.moves ? before + QPoint(60, 0) : before);
        EXPECT_FALSE(window->isMoving()) << "the release ends the drag";
    }
}

TEST(GenericViewsMoveTest, ADragOnAViewMovesItsWindowExactlyWhenTheViewSaysItMay) {
    QVWindow window(QSize(400, 100));
    auto* panel = new QVView(QRect(0, 0, 100, 100), &window);
    auto* image = new QVImageView(QRect(100, 0, 100, 100), &window);
    auto* light = new QVView2(QRect(200, 0, 100, 100), &window);
    auto* plain = new QVView3(&window);
    plain->setGeometry(300, 0, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, uitest::kWindowWait));
    const std::pair<QWidget*, bool> cases[] = {{panel, true}, {image, true}, {light, false}, {plain, false}};
    for (const auto& [view, moves] : cases) {
        SCOPED_TRACE(view->metaObject()->className());
        window.move(200, 0);
        const QPoint before = window.pos();
        const QPoint at = view->geometry().center();
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseMove(window.windowHandle(), at + QPoint(50, 0));
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, window.mapFromGlobal(window.mapToGlobal(at)));
        EXPECT_EQ(window.pos(), moves ? before + QPoint(50, 0) : before);
    }
}

TEST_F(MainWindowMove, AClickOnTheBackgroundLeavesTheWindowWhereItIsAndThePointerFree) {
    const QPoint before = window->pos();
    const QPoint at = middleOf(*controller->labelNearbyNimbra());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    // The pointer then moves with no button held, as after any click.
    QTest::mouseMove(window->windowHandle(), at + QPoint(80, 0));
    EXPECT_FALSE(window->isMoving());
    EXPECT_EQ(window->pos(), before);
    // A move shorter than the drag distance is still a click.
    drag(at, QPoint(QApplication::startDragDistance() - 2, 0));
    EXPECT_EQ(window->pos(), before);
}

TEST_F(MainWindowMove, ADragPastTheScreensEdgeKeepsTheWindowOnTheScreen) {
    const QRect room = window->screen()->availableVirtualGeometry();
    drag(middleOf(*controller->labelNearbyNimbra()), QPoint(-5000, 0));
    EXPECT_EQ(window->frameGeometry().left(), room.left());
    drag(middleOf(*controller->labelNearbyNimbra()), QPoint(5000, 0));
    EXPECT_EQ(window->frameGeometry().right(), room.right());
}

} // namespace
