// The device list's row: the name's colours as drawn (search highlight, reachable and offline receivers), the
// buttons' commands for each device state, and the connect button enabled again by "HideDialog".

#include "tests/ui/UiTestApp.h"

#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "tests/ui/RecordingRowCore.h"

#include <QFontMetrics>

#include <memory>
#include <optional>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using uitest::deviceRecord;
using uitest::RecordingRowCore;

struct Row {
    std::shared_ptr<RecordingRowCore> core = std::make_shared<RecordingRowCore>();
    QVDeviceCellView cell{core};

    explicit Row(const platform::Dictionary& record, const QString& name) {
        cell.resize(420, QVDeviceCellView::kRowHeight);
        cell.awakeFromNib();
        QFont font = cell.deviceNameLabel()->font();
        font.setPixelSize(24);
        cell.deviceNameLabel()->setFont(font);
        cell.deviceNameLabel()->setText(name);
        cell.setObjectValue(record);
    }

    // What each column of the drawn name shows: 'S' a pixel of the highlight's blue, 'U' one of the grey of the
    // unmatched part, '.' neither (a gap between letters, or the background).
    std::string columns() {
        const QImage image = uitest::grabImage(cell);
        const QRect label = cell.deviceNameLabel()->geometry();
        std::string shown;
        for (int x = label.left(); x <= label.right(); ++x) {
            char column = '.';
            for (int y = label.top(); y <= label.bottom(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                const int spread = std::max({pixel.red(), pixel.green(), pixel.blue()}) -
                                   std::min({pixel.red(), pixel.green(), pixel.blue()});
                if (pixel.blue() - pixel.red() > 60) {
                    column = 'S';
                    break;
                }
                if (spread < 8 && pixel.red() < 235) {
                    column = 'U';
                }
            }
            shown += column;
        }
        return shown;
    }

    // Where each character of the name begins and ends in the label, by the font's advances.
    std::pair<int, int> span(const QString& name, int from, int length) {
        const QFontMetrics metrics(cell.deviceNameLabel()->font());
        const int begin = metrics.horizontalAdvance(name.left(from));
        return {begin, metrics.horizontalAdvance(name.left(from + length))};
    }
};

TEST(QVDeviceCellViewTest, TheSearchTextIsDrawnInTheSelectedColourWhereverItMatchesIgnoringCase) {
    const QString name = "Lab Room";
    for (const QString token : {"ab", "AB"}) {
        SCOPED_TRACE(token.toStdString());
        Row row(deviceRecord("r1", "Lab Room", 2, false), name);
        row.cell.setSearchToken(token);
        const std::string columns = row.columns();
        const auto [abBegin, abEnd] = row.span(name, 1, 2);
        const auto [lBegin, lEnd] = row.span(name, 0, 1);
        const auto [roomBegin, roomEnd] = row.span(name, 4, 4);
        const auto count = [&](int begin, int end, char kind) {
            return std::count(columns.begin() + begin, columns.begin() + std::min<int>(end, columns.size()), kind);
        };
        // The matched letters are blue, the rest grey; a column shared at a letter's edge may show either.
        EXPECT_GT(count(abBegin + 1, abEnd - 1, 'S'), 4) << columns;
        EXPECT_EQ(count(abBegin + 1, abEnd - 1, 'U'), 0) << columns;
        EXPECT_GT(count(lBegin, lEnd - 1, 'U'), 1) << columns;
        EXPECT_EQ(count(lBegin, lEnd - 1, 'S'), 0) << columns;
        EXPECT_GT(count(roomBegin + 1, roomEnd, 'U'), 8) << columns;
        EXPECT_EQ(count(roomBegin + 1, roomEnd, 'S'), 0) << columns;

        const auto& runs = row.cell.deviceNameLabel()->runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].start, 1);
        EXPECT_EQ(runs[0].length, 2);
        EXPECT_EQ(runs[0].color, QColor(15, 94, 152));
        EXPECT_EQ(row.cell.deviceNameLabel()->textColor(), QColor(185, 184, 184));
    }
}

TEST(QVDeviceCellViewTest, TheNameColourFollowsReachabilityTheListsMarkAndTheSearchText) {
    const QColor text(15, 94, 152);
    QColor offline = text;
    offline.setAlphaF(0.5f);
    struct Case {
        const char* what;
        int32_t state;
        bool bookmarked;
        bool enabled;
        std::optional<QString> token;
        QColor expected;
    };
    const Case cases[] = {
        {"offline, not bookmarked", 0, false, true, std::nullopt, offline},
        {"offline, bookmarked", 0, true, true, std::nullopt, text},
        {"standby", 2, false, true, std::nullopt, text},
        {"empty search text counts as none", 0, false, true, QString(), offline},
        {"search text not found, offline", 0, false, true, QString("zz"), text},
        // The list marks a receiver whose connection failed: a favourite that is offline turns grey when drawn, a
        // receiver still on standby keeps the text colour.
        {"marked invalid, standby", 2, false, false, std::nullopt, text},
        {"marked invalid, standby favourite", 2, true, false, std::nullopt, text},
        {"marked invalid, offline favourite", 0, true, false, std::nullopt, offline},
        {"marked invalid, offline", 0, false, false, std::nullopt, offline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row row(deviceRecord("r1", "Lab", c.state, c.bookmarked), "Lab");
        row.cell.setEnableDevice(c.enabled);
        row.cell.setSearchToken(c.token);
        (void)uitest::grabImage(row.cell);
        EXPECT_EQ(row.cell.deviceNameLabel()->textColor(), c.expected);
        EXPECT_TRUE(row.cell.deviceNameLabel()->runs().empty());
    }
    // The name is drawn as it stands, never read as markup.
    Row markup(deviceRecord("r1", "<b>x</b>", 2, false), "<b>x</b>");
    EXPECT_EQ(markup.cell.deviceNameLabel()->text(), "<b>x</b>");
}

TEST(QVDeviceCellViewTest, ConnectActsByTheDeviceStateAndBookmarkByTheRowsFlag) {
    struct Case {
        int32_t state;
        bool canRecord;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, true, {"connect r1"}},
        {2, true, {"connect r1"}},
        {0, false, {"postNotificationNoRecordPermission"}},
        {1, true, {}},
        {3, true, {}},
        {4, true, {"disconnect r1"}},
        {5, false, {"disconnect r1"}},
        {6, true, {"disconnect r1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Row row(deviceRecord("r1", "Lab", c.state, false), "Lab");
        row.core->setCanRecord(c.canRecord);
        row.cell.connectButtonAction();
        EXPECT_EQ(row.core->take(), c.calls);
    }

    Row row(deviceRecord("r1", "Lab", 2, false), "Lab");
    row.cell.bookmarkedButtonAction();
    row.cell.setBookmarked(true);
    row.cell.bookmarkedButtonAction();
    EXPECT_EQ(row.core->take(), (std::vector<std::string>{"bookmark r1", "unbookmark r1"}));
    EXPECT_EQ(row.cell.bookmarkedButton()->imageForNormal().toImage(), kit::namedImage("Bookmarked").toImage());
    row.cell.setBookmarked(false);
    EXPECT_EQ(row.cell.bookmarkedButton()->imageForNormal().toImage(), kit::namedImage("Bookmark2").toImage());

    // Without a UID or a state the buttons do nothing.
    for (const platform::Dictionary& record :
         {platform::Dictionary{{"STATE", 0}, {"BOOKMARKED", false}}, platform::Dictionary{{"UID", "r1"}}}) {
        Row bare(record, "Lab");
        bare.cell.connectButtonAction();
        if (record.contains("STATE")) {
            bare.cell.bookmarkedButtonAction();
        }
        EXPECT_TRUE(bare.core->take().empty());
    }
}

TEST(QVDeviceCellViewTest, HideDialogEnablesTheConnectButtonAgainOnTheGuiThread) {
    kit::MainQueueBinding binding;
    auto row = std::make_unique<Row>(deviceRecord("r1", "Lab", 2, false), "Lab");
    row->cell.connectButton()->setEnabled(false);
    std::thread([] { platform::NotificationCenter::defaultCenter().post(QVNotificationNames::kHideDialog); }).join();
    EXPECT_TRUE(uitest::waitUntil([&] { return row->cell.connectButton()->isEnabled(); }));
    // A row gone before the queued work runs is left alone.
    row->cell.connectButton()->setEnabled(false);
    platform::NotificationCenter::defaultCenter().post(QVNotificationNames::kHideDialog);
    row.reset();
    QTest::qWait(50);
}

// At the limit of receivers only a row that would connect is refused, with the tooltip that says why; a row that
// disconnects keeps its button, and a click on it still disconnects.
TEST(QVDeviceCellViewTest, AtTheLimitOnlyARowThatWouldConnectIsRefusedAndSaysWhy) {
    kit::MainQueueBinding binding;
    kit::installWindowTexts();
    const QString why = kit::text("ONE2MANY_MAXIMUM_ERROR");
    struct Case {
        int32_t state;
        bool refused;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, true, {}},
        {2, true, {}},
        {1, false, {}},
        {3, false, {}},
        {4, false, {"disconnect r1"}},
        {5, false, {"disconnect r1"}},
        {6, false, {"disconnect r1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Row row(deviceRecord("r1", "Lab", c.state, false), "Lab");
        row.cell.setConnectAllowed(false);
        EXPECT_EQ(row.cell.connectButton()->isEnabled(), !c.refused);
        EXPECT_EQ(row.cell.connectButton()->toolTip(), c.refused ? why : QString());
        platform::NotificationCenter::defaultCenter().post(QVNotificationNames::kHideDialog);
        QTest::qWait(30);
        EXPECT_EQ(row.cell.connectButton()->isEnabled(), !c.refused) << "a closed message box changes nothing";
        // A click as a person makes it: a refused button sends nothing.
        QTest::mouseClick(row.cell.connectButton(), Qt::LeftButton);
        EXPECT_EQ(row.core->take(), c.calls);

        row.cell.setConnectAllowed(true);
        EXPECT_TRUE(row.cell.connectButton()->isEnabled());
        EXPECT_TRUE(row.cell.connectButton()->toolTip().isEmpty());
    }

    // A reused row takes the refusal of the receiver it shows now.
    Row row(deviceRecord("r1", "Lab", 4, false), "Lab");
    row.cell.setConnectAllowed(false);
    EXPECT_TRUE(row.cell.connectButton()->isEnabled());
    row.cell.setObjectValue(deviceRecord("r2", "Annex", 2, false));
    EXPECT_FALSE(row.cell.connectButton()->isEnabled());
    EXPECT_EQ(row.cell.connectButton()->toolTip(), why);
}

} // namespace
