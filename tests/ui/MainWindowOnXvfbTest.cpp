// test-labels: gui
// The main window on a real X server with openbox, driven with xdotool as a user would: a click never leaves the
// window stuck to the pointer and a click on a receiver's row never moves it, only a drag on the background does;
// screenshots show a found receiver's row whole, the search field's hint, the list's scroller and the loading spinner
// in the middle of the window. The screenshots stay in the build folder's artifacts.

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/ReceiversCore.h"
#include "tests/ui/XvfbInput.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindow.h"
#include "app/ui/main/QVWindowController.h"
#include "app/ui/main/UINotificationNames.h"

#include <QScrollBar>

#include <string>
#include <vector>

NIMBRA_XVFB_APPLICATION_SIZED(1920, 1080)

namespace {

namespace Names = QVNotificationNames;
using uitest::ReceiversCore;
using uitest::xdotool;

constexpr const char* kGroup = "main-window";

class MainWindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        kit::installWindowTexts();
        auto owned = std::make_unique<QVViewController>(core);
        controller = owned.get();
        windowController.setContentViewController(std::move(owned));
        window = windowController.window();
        uitest::showActive(*window);
    }
    void TearDown() override { QTest::qWait(30); }

    // Lists the receivers found, as discovery reports them, and waits for their rows.
    void find(int count) {
        std::vector<platform::Dictionary> devices;
        for (int i = 0; i < count; ++i) {
            devices.push_back(
                ReceiversCore::found("02:00:00:00:01:" + std::to_string(10 + i), "Room " + std::to_string(10 + i)));
        }
        core->setFound(devices);
        uitest::post(Names::kDeviceListChanged, {{"UID", "02:00:00:00:01:10"}, {"STATE", 2}});
        QVDeviceTableView* table = controller->deviceListView()->tableView();
        ASSERT_TRUE(uitest::waitUntil([&] { return table->numberOfRows() == count; }));
    }
    QVDeviceCellView* row(int index) const { return controller->deviceListView()->tableView()->viewAtRow(index); }

    // The view's rectangle in the window.
    QRect inWindow(const QWidget& view) const { return QRect(view.mapTo(window, QPoint(0, 0)), view.size()); }
    std::string pointOf(const QWidget& view) const {
        const QPoint middle = view.mapTo(window, view.rect().center());
        return std::to_string(middle.x()) + " " + std::to_string(middle.y());
    }

    // Screenshots until the condition holds on one (drawing reaches the server a little after a change); the last.
    QImage screenshotWhen(const std::string& name, const std::function<bool(const QImage&)>& shows) {
        QImage shot;
        uitest::waitUntil([&] {
            shot = uitest::screenshot(*window, kGroup, name);
            return shows(shot);
        });
        return shot;
    }

    kit::MainQueueBinding binding;
    std::shared_ptr<ReceiversCore> core = std::make_shared<ReceiversCore>();
    QVWindowController windowController;
    QVViewController* controller = nullptr;
    QWidget* window = nullptr;
};

using uitest::near;
using uitest::pixels;

TEST_F(MainWindowOnXvfb, OnlyARealDragOnTheBackgroundMovesTheWindow) {
    find(1);
    struct Case {
        const char* clicked;
        std::function<QWidget*()> view;
    };
    const Case cases[] = {
        {"the label above the list", [&] { return controller->labelNearbyNimbra(); }},
        {"a receiver's name", [&] { return row(0)->deviceNameLabel(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        const QPoint before = window->pos();
        // A click as quick as a program's, then the pointer wanders off with no button held.
        xdotool(*window, "mousemove --window %w " + pointOf(*c.view()) + " click 1");
        xdotool(*window, "mousemove_relative --sync 150 90");
        // A real drag on the background: press, move in two steps, release.
        xdotool(*window, "mousemove --window %w " + pointOf(*controller->labelNearbyNimbra()) + " mousedown 1");
        xdotool(*window, "mousemove_relative --sync 10 5");
        xdotool(*window, "mousemove_relative --sync 30 25 mouseup 1");
        ASSERT_TRUE(uitest::waitUntil([&] { return window->pos() != before; })) << "the drag moved nothing";
        uitest::settle();
        EXPECT_EQ(window->pos() - before, QPoint(40, 30)) << "the window moved by the drag alone";
        EXPECT_FALSE(static_cast<QVWindow*>(window)->isMoving());
    }
}

TEST_F(MainWindowOnXvfb, AFoundReceiversRowIsDrawnWholeWithItsName) {
    uitest::screenshot(*window, kGroup, "idle");
    find(1);
    const QRect name = inWindow(*row(0)->deviceNameLabel());
    const QRect button = inWindow(*row(0)->connectButton());
    const QImage shot = screenshotWhen("receiver-found", [&](const QImage& image) {
        return pixels(image, name, [](QColor c) { return near(c, QColor(15, 94, 152), 40); }) > 20;
    });
    EXPECT_GT(pixels(shot, name, [](QColor c) { return near(c, QColor(15, 94, 152), 40); }), 20) << "the name";
    EXPECT_LE(button.right(), window->width() - 1);
    EXPECT_GT(pixels(shot, button, [](QColor c) { return near(c, QColor(16, 109, 239), 30); }),
              button.width() * button.height() / 2)
        << "the whole connect button";
    EXPECT_EQ(shot.pixelColor(window->width() - 3, inWindow(*row(0)).top() + 2), QColor(Qt::white))
        << "the row reaches the window's right edge";
}

TEST_F(MainWindowOnXvfb, TheSearchFieldsHintShowsUntilSomethingIsTyped) {
    QVSearchTextField* search = controller->textFieldSearch();
    const QRect field = inWindow(*search);
    const auto hint = [](QColor c) { return near(c, QColor(150, 150, 150), 30); };
    const QImage idle =
        screenshotWhen("search-hint", [&](const QImage& image) { return pixels(image, field, hint) > 30; });
    EXPECT_GT(pixels(idle, field, hint), 30) << "the hint while the field is not focused";

    xdotool(*window, "mousemove --window %w " + pointOf(*search) + " click 1");
    ASSERT_TRUE(uitest::waitUntil([&] { return search->textField()->hasFocus(); }));
    const QImage focused =
        screenshotWhen("search-hint-focused", [&](const QImage& image) { return pixels(image, field, hint) > 30; });
    EXPECT_GT(pixels(focused, field, hint), 30) << "the hint in the focused field";

    xdotool(*window, "type --delay 20 Board");
    ASSERT_TRUE(uitest::waitUntil([&] { return search->textField()->text() == "Board"; }));
    const int before = pixels(focused, field, hint);
    const QImage typed =
        screenshotWhen("search-typed", [&](const QImage& image) { return pixels(image, field, hint) < before / 4; });
    EXPECT_LT(pixels(typed, field, hint), before / 4) << "the typed text replaces the hint";
}

TEST_F(MainWindowOnXvfb, ScrollingTheListShowsAKnobOverTheRowsAndNoBlackBar) {
    find(20);
    QVDeviceTableScrollView* scroll = controller->deviceListView()->scrollView();
    QVDeviceTableScroller* scroller = scroll->verticalScroller();
    xdotool(*window, "mousemove --window %w " + pointOf(*row(2)->deviceStateLabel()) + " click --repeat 3 5");
    ASSERT_TRUE(uitest::waitUntil([&] { return scroll->verticalScrollBar()->value() > 0; })) << "the wheel scrolled";
    // The scroller hides a second after the rows last moved: the wheel turns again whenever it has.
    const auto knob = [](QColor c) { return c.lightness() < 200; };
    QImage shot;
    QRect bar;
    ASSERT_TRUE(uitest::waitUntil([&] {
        if (!scroller->isVisible()) {
            xdotool(*window, "click 5");
            uitest::waitUntil([&] { return scroller->isVisible(); }, 2000);
            uitest::settle();
        }
        bar = inWindow(*scroller);
        shot = uitest::screenshot(*window, kGroup, "list-scrolled");
        return pixels(shot, bar, knob) > bar.height();
    })) << "no knob was drawn";
    EXPECT_EQ(pixels(shot, bar, [](QColor c) { return c.lightness() < 100; }), 0) << "no dark bar";
}

TEST_F(MainWindowOnXvfb, TheLoadingSpinnerTurnsInTheMiddleOfTheWindow) {
    uitest::post(UINotificationNames::kShowLoading);
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->loading()->progressIndicator()->isAnimating(); }));
    const QPoint middle = window->rect().center();
    const QRect centre(middle - QPoint(30, 30), QSize(60, 60));
    const QRect corner(0, window->height() - 100, 100, 100);
    const auto spoke = [](QColor c) { return c.lightness() > 150; };
    // The dark overlay has reached the screen once the corner is dark.
    const QImage shot = screenshotWhen("loading", [&](const QImage& image) {
        return image.pixelColor(corner.center()).lightness() < 100 && pixels(image, centre, spoke) > 40;
    });
    EXPECT_GT(pixels(shot, centre, spoke), 40) << "spokes around the middle";
    EXPECT_EQ(pixels(shot, corner, spoke), 0) << "none in the bottom-left corner";
    uitest::post(UINotificationNames::kHideLoading);
}

} // namespace
