// The device list's views: the overlaid vertical scroller's place along the list whatever its size, its
// showing while the rows move and hiding afterwards, and rows that follow the table's width.

#include "tests/ui/UiTestApp.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "app/ui/main/QVDeviceListView.h"
#include "app/ui/main/QVDeviceTableScrollView.h"
#include "tests/ui/RecordingRowCore.h"

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

TEST(QVDeviceListViewTest, TheScrollerRunsAlongTheRightEdgeInsideTheScrollViewWhateverItsSize) {
    // The window's list is 509 points high with no panel open and shrinks as panels open.
    for (const QSize size : {QSize(400, 509), QSize(300, 900), QSize(360, 85)}) {
        SCOPED_TRACE(size.height());
        QVDeviceTableScrollView scrollView;
        scrollView.show();
        scrollView.resize(size);
        const QRect bar = scrollView.verticalScroller()->geometry();
        EXPECT_TRUE(scrollView.rect().contains(bar)) << "the bar lies inside the list";
        EXPECT_EQ(bar.right(), size.width() - 1) << "along its right edge";
        EXPECT_GE(bar.height(), size.height() - 12) << "over nearly all of its height";
        EXPECT_EQ(scrollView.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
}

TEST(QVDeviceListViewTest, TheScrollerShowsWhileTheRowsMoveAndHidesAfterTheLastMove) {
    QVDeviceListView list;
    list.resize(360, 200);
    QWidget* rows = list.tableView();
    rows->resize(360, 44 * 20);
    list.show();
    QVDeviceTableScroller* scroller = list.scrollView()->verticalScroller();
    ASSERT_TRUE(uitest::waitUntil([&] { return !scroller->isVisible(); }));

    list.scrollView()->verticalScrollBar()->setValue(100);
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_EQ(scroller->value(), 100);
    const QTimer* first = list.scrollView()->autoHideTimer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->interval(), 1000);
    // A second move starts the wait again with a new timer.
    list.scrollView()->verticalScrollBar()->setValue(200);
    const QTimer* second = list.scrollView()->autoHideTimer();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isActive());
    EXPECT_NE(second, first);
    EXPECT_TRUE(uitest::waitUntil([&] { return !scroller->isVisible(); }));
    EXPECT_EQ(list.scrollView()->autoHideTimer(), nullptr);
    // Dragging the overlaid scroller moves the rows.
    scroller->setValue(40);
    EXPECT_EQ(list.scrollView()->verticalScrollBar()->value(), 40);
}

TEST(QVDeviceListViewTest, RowsFollowTheTablesWidth) {
    QVDeviceListView list;
    auto core = std::make_shared<uitest::RecordingRowCore>();
    list.tableView()->registerMaker(QVDeviceCellView::kIdentifier,
                                    [core](QWidget* parent) { return new QVDeviceCellView(core, parent); });
    QVDeviceCellView* cell = list.tableView()->makeView(QVDeviceCellView::kIdentifier);
    ASSERT_NE(cell, nullptr);
    list.show();
    list.resize(500, 300);
    list.tableView()->resize(list.tableView()->width(), 44);
    EXPECT_EQ(cell->width(), list.tableView()->width());
    EXPECT_EQ(list.tableView()->width(), 500);
}

} // namespace
