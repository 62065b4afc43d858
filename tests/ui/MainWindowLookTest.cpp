// What a person sees in the main window, measured on the window as drawn: a receiver's row drawn whole the first
// time it shows, the search field's hint, the loading spinner in the middle of the window.

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "app/ui/main/QVDeviceTableScrollView.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/UINotificationNames.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/ReceiversCore.h"

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using platform::Dictionary;
using uitest::post;

using uitest::ReceiversCore;

struct MainWindowLook : uitest::MainWindowFixture<ReceiversCore> {
    void settle() override { QTest::qWait(30); }

    // The window's content as drawn, kept for a person to look at.
    QImage drawn(const std::string& name) {
        const QImage image = uitest::grabImage(*view);
        image.save(QString::fromStdString(testsupport::artifactPath("main-window-offscreen", name + ".png")));
        return image;
    }
};

// The pixels of the rectangle that have the colour (within a small tolerance for antialiasing).
int pixelsOfColour(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor got = image.pixelColor(x, y);
            if (std::abs(got.red() - colour.red()) + std::abs(got.green() - colour.green()) +
                    std::abs(got.blue() - colour.blue()) <=
                tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// The widget's rectangle in the window's content.
QRect inWindow(const QWidget& widget, const QWidget& window) {
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

TEST_F(MainWindowLook, AReceiverFoundIsDrawnWholeInItsRowTheFirstTimeItShows) {
    core->setFound({ReceiversCore::found("02:00:00:00:00:0B", "Board Room")});
    post(Names::kDeviceListChanged, {{"UID", "02:00:00:00:00:0B"}, {"STATE", 2}});
    QVDeviceTableView* table = controller->deviceListView()->tableView();
    ASSERT_TRUE(uitest::waitUntil([&] { return table->numberOfRows() == 1 && table->viewAtRow(0) != nullptr; }));
    QVDeviceCellView* row = table->viewAtRow(0);
    const QImage image = drawn("receiver-found");

    // The row runs across the list: its white band reaches from the window's left edge to its right edge.
    const QRect band = inWindow(*row, *view);
    EXPECT_EQ(band.left(), 0);
    EXPECT_EQ(band.right(), view->width() - 1);
    const int middle = band.center().y();
    EXPECT_EQ(image.pixelColor(2, band.top() + 2), QColor(Qt::white)) << "left end of the row";
    EXPECT_EQ(image.pixelColor(view->width() - 3, band.top() + 2), QColor(Qt::white)) << "right end of the row";
    // The name and the state are written in the row's blue, each in its own place; the star and the whole
    // connect button are there.
    EXPECT_GT(pixelsOfColour(image, inWindow(*row->deviceNameLabel(), *view), row->textColor()), 20) << "the name";
    EXPECT_GT(pixelsOfColour(image, inWindow(*row->deviceStateLabel(), *view), QColor(15, 94, 152)), 20) << "the state";
    EXPECT_GT(pixelsOfColour(image, inWindow(*row->bookmarkedButton(), *view).adjusted(2, 2, -2, -2), Qt::white, 0), 0);
    EXPECT_LT(pixelsOfColour(image, inWindow(*row->bookmarkedButton(), *view), Qt::white, 0),
              row->bookmarkedButton()->width() * row->bookmarkedButton()->height())
        << "the star is drawn";
    const QRect button = inWindow(*row->connectButton(), *view);
    EXPECT_LE(button.right(), view->width() - 1);
    EXPECT_GE(button.left(), band.width() / 2) << "the connect button stands at the row's right end";
    EXPECT_EQ(image.pixelColor(button.left() + 4, middle), image.pixelColor(button.right() - 4, middle))
        << "both ends of the connect button are drawn";
    EXPECT_NE(image.pixelColor(button.left() + 4, middle), QColor(Qt::white));
}

TEST_F(MainWindowLook, ScrollingTheListShowsAKnobOverTheRowsAndNoDarkBar) {
    std::vector<Dictionary> devices;
    for (int i = 0; i < 20; ++i) {
        devices.push_back(
            ReceiversCore::found("02:00:00:00:01:" + std::to_string(10 + i), "Room " + std::to_string(10 + i)));
    }
    core->setFound(devices);
    post(Names::kDeviceListChanged, {{"UID", "02:00:00:00:01:10"}, {"STATE", 2}});
    QVDeviceTableView* table = controller->deviceListView()->tableView();
    ASSERT_TRUE(uitest::waitUntil([&] { return table->numberOfRows() == 20; }));
    QVDeviceTableScrollView* scroll = controller->deviceListView()->scrollView();
    scroll->verticalScrollBar()->setValue(3 * QVDeviceCellView::kRowHeight);
    QVDeviceTableScroller* scroller = scroll->verticalScroller();
    ASSERT_TRUE(scroller->isVisible()) << "the rows moved";
    const QImage image = drawn("list-scrolled");

    // The bar lies within the list, and over the rows it only darkens the knob's part a little.
    const QRect list = inWindow(*scroll, *view);
    const QRect bar = inWindow(*scroller, *view);
    EXPECT_TRUE(list.contains(bar)) << "the scroller stays inside the list";
    int knob = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        for (int x = bar.left(); x <= bar.right(); ++x) {
            const QColor got = image.pixelColor(x, y);
            ASSERT_GT(got.lightness(), 100) << "a dark pixel in the scroller at " << x << "," << y;
            knob += got.lightness() < image.pixelColor(bar.left() - 20, y).lightness() - 40 ? 1 : 0;
        }
    }
    EXPECT_GT(knob, bar.height()) << "the knob shows over the rows";
}

TEST_F(MainWindowLook, TheSearchFieldShowsItsHintWhileEmptyFocusedOrNot) {
    QVSearchTextField* search = controller->textFieldSearch();
    const QRect field = inWindow(*search, *view);
    const QColor hint = search->textFieldPlaceholder()->palette().color(QPalette::WindowText);
    ASSERT_EQ(search->textFieldPlaceholder()->text(), "Receiver name or address");

    view->setFocus();
    ASSERT_FALSE(search->textField()->hasFocus());
    const int shown = pixelsOfColour(drawn("search-hint"), field, hint, 30);
    EXPECT_GT(shown, 30) << "the hint, not focused";

    view->activateWindow();
    search->textField()->setFocus();
    ASSERT_TRUE(uitest::waitUntil([&] { return search->textField()->hasFocus(); }));
    EXPECT_GT(pixelsOfColour(drawn("search-hint-focused"), field, hint, 30), 30) << "the hint, focused";

    QTest::keyClicks(search->textField(), "192.0.2.2");
    // The typed text's antialiased edges hold a few pixels of the hint's grey; the hint itself is gone.
    EXPECT_LT(pixelsOfColour(drawn("search-typed"), field, hint, 30), shown / 4) << "typed text replaces the hint";
}

// A row whose receiver the core reports connected (its click disconnects) keeps its button at the limit.
TEST_F(MainWindowLook, WithFourReceiversConnectedNoRowOffersToConnectUntilOneLeaves) {
    platform::Dictionary projecting = ReceiversCore::found("02:00:00:00:00:0C", "Lab");
    projecting.set("STATE", 5);
    core->setFound({ReceiversCore::found("02:00:00:00:00:0B", "Board Room"), projecting});
    post(Names::kDeviceListChanged, {{"UID", "02:00:00:00:00:0B"}, {"STATE", 2}});
    QVDeviceTableView* table = controller->deviceListView()->tableView();
    ASSERT_TRUE(uitest::waitUntil([&] { return table->viewAtRow(1) != nullptr; }));
    QVDeviceCellView* row = table->viewAtRow(0);
    QVDeviceCellView* disconnecting = table->viewAtRow(1);
    const std::vector<std::string> connected{"R1", "R2", "R3", "R4"};
    for (const std::string& uid : connected) {
        core->setConnected(uid, uitest::device(uid, "Room " + uid));
        post(Names::kDeviceStateChanged, {{"UID", uid}, {"OLD_STATE", 3}, {"STATE", 4}});
        ASSERT_TRUE(row->connectButton()->isEnabled()) << "a panel is still free before " << uid;
    }
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().size() == 4; }));
    EXPECT_FALSE(row->connectButton()->isEnabled());
    EXPECT_EQ(row->connectButton()->toolTip(), kit::text("ONE2MANY_MAXIMUM_ERROR"));
    EXPECT_TRUE(disconnecting->connectButton()->isEnabled());
    EXPECT_TRUE(disconnecting->connectButton()->toolTip().isEmpty());
    drawn("four-connected");

    post(Names::kDeviceStateChanged, {{"UID", "R2"}, {"OLD_STATE", 4}, {"STATE", 1}});
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().size() == 3; }));
    EXPECT_TRUE(row->connectButton()->isEnabled());
}

TEST_F(MainWindowLook, AReceiverJoinedByItsTypedAddressEmptiesTheSearchAndTheListShowsEveryReceiverAgain) {
    core->setFound({ReceiversCore::found("02:00:00:00:00:0B", "Board Room", "192.0.2.2"),
                    ReceiversCore::found("02:00:00:00:00:0C", "Lab", "192.0.2.3")});
    post(Names::kDeviceListChanged, {{"UID", "02:00:00:00:00:0B"}, {"STATE", 2}});
    QVDeviceTableView* table = controller->deviceListView()->tableView();
    ASSERT_TRUE(uitest::waitUntil([&] { return table->numberOfRows() == 2; }));
    QLineEdit* field = controller->textFieldSearch()->textField();
    struct Case {
        const char* typed;
        const char* changedTo; // what the user typed instead while the receiver connected; empty: nothing
        const char* left;
        int rows;
    };
    const Case cases[] = {{"192.0.2.7", "", "", 2}, {"192.0.2.8", "Lab", "Lab", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->setFocus();
        QTest::keyClicks(field, c.typed);
        ASSERT_TRUE(uitest::waitUntil([&] { return table->numberOfRows() == 0; })) << "the text filters the list";
        QTest::keyClick(field, Qt::Key_Return);
        if (*c.changedTo != 0) {
            field->selectAll();
            QTest::keyClicks(field, c.changedTo);
        }
        // The receiver the address named connects.
        core->setConnected(c.typed, uitest::device(c.typed, c.typed, c.typed));
        post(Names::kDeviceStateChanged, {{"UID", std::string(c.typed)}, {"OLD_STATE", 3}, {"STATE", 4}});
        ASSERT_TRUE(uitest::waitUntil(
            [&] { return controller->deviceControlPanelCurrentList().size() == static_cast<size_t>(&c - cases + 1); }));
        EXPECT_TRUE(uitest::waitUntil([&] { return table->numberOfRows() == c.rows; })) << table->numberOfRows();
        EXPECT_EQ(field->text().toStdString(), c.left);
        field->clear();
        QTest::keyClicks(field, " ");
        QTest::keyClick(field, Qt::Key_Backspace);
    }
    drawn("joined-by-address");
}

// The pixels of the rectangle much lighter than the overlay's dark fill: the spinner's spokes.
int spokePixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += image.pixelColor(x, y).lightness() > 150 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(MainWindowLook, TheLoadingSpinnerTurnsInTheMiddleOfTheWindow) {
    post(UINotificationNames::kShowLoading);
    QVLoading* loading = controller->loading();
    ASSERT_TRUE(uitest::waitUntil([&] { return loading->isVisible() && loading->progressIndicator()->isAnimating(); }));
    const QImage image = drawn("loading");

    const QPoint middle = view->rect().center();
    const QRect spinner = inWindow(*loading->progressIndicator(), *view);
    EXPECT_LE((spinner.center() - middle).manhattanLength(), 2) << "the spinner's frame is centred";
    EXPECT_GT(spokePixels(image, QRect(middle - QPoint(30, 30), QSize(60, 60))), 40) << "spokes around the middle";
    EXPECT_EQ(spokePixels(image, QRect(0, view->height() - 100, 100, 100)), 0) << "nothing in the bottom-left corner";
}

} // namespace
