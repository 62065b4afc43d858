// test-labels: e2e
// Receivers that name themselves to deceive or to break the windows, against the main window over the whole core
// and the test receiver in another process: a name that would read backwards (right-to-left override), one wrapped
// in left-to-right overrides or isolates, one with terminal escapes and C0 and C1 controls, one that is not UTF-8,
// and one of 12 KB. The login dialog's title, the receiver's panel, its row in the list (kept as a favourite after
// the Disconnect) and the core's log line of the name change show the name without any of it, cut to 255 bytes at
// a character boundary. Each label is checked as drawn: it draws exactly as a label of the same look given the clean
// name does, while the raw name would draw otherwise.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_StreamManagerDelegate.h"
#include "app/core/StreamRegistry.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/PlainLabel.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/AttributedLabel.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "app/ui/main/QVDeviceListView.h"
#include "app/ui/main/QVDeviceTableView.h"
#include "app/ui/main/QVLoginDialog2.h"
#include "app/ui/main/QVViewController.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/CountingSource.h"
#include "tests/support/AcceptingStreamManagerPeer.h"
#include "tests/support/LogRecords.h"
#include "tests/support/Shell.h"
#include "tests/support/TestReceiverProcess.h"

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

using namespace std::chrono_literals;

constexpr const char* kCode = "4711";
constexpr const char* kMac = "02:00:00:00:00:01"; // the test receiver's, which senders take as its UID

const std::string kRlo = "\xE2\x80\xAE";
const std::string kLro = "\xE2\x80\xAD";
const std::string kPdf = "\xE2\x80\xAC";
const std::string kLri = "\xE2\x81\xA6";
const std::string kRli = "\xE2\x81\xA7";
const std::string kPdi = "\xE2\x81\xA9";
const std::string kReplacement = "\xEF\xBF\xBD";

std::string repeated(const std::string& piece, size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

struct NameCase {
    const char* what;
    std::string name;               // as the receiver gives it
    std::string expected;           // as every window and the log show it
    bool rawLooksOtherwise = false; // drawn as it came, the name would read otherwise
};

const std::vector<NameCase>& nameTable() {
    static const std::vector<NameCase> cases = {
        {"a right-to-left override that turns the end around", "Board Room" + kRlo + "gpj.exe", "Board Roomgpj.exe",
         true},
        {"left-to-right overrides and their pops", kLro + "Lobby" + kPdf + " " + kLro + "2" + kPdf, "Lobby 2"},
        {"isolates", kRli + "Hall" + kPdi + " " + kLri + "B" + kPdi, "Hall B"},
        {"a terminal escape, C0 and C1 controls",
         "Board\x1B[2J\tRoom\r\n\xC2\x9B"
         "7",
         "Board[2JRoom7"},
        {"bytes that are not UTF-8",
         "Caf\xE9 \xFF"
         "East",
         "Caf" + kReplacement + " " + kReplacement + "East"},
        // The receiver's library sends at most 255 bytes, cut inside the last character; what is left of it goes.
        {"12 KB of two-byte characters", repeated("\xC3\xA9", 12 * 1024), repeated("\xC3\xA9", 254)},
    };
    return cases;
}

// The widget's own drawing over a fixed colour (no window background, so that a child and a lone widget compare).
QImage drawing(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether the two widgets draw alike, pixel for pixel.
bool drawAlike(QWidget& shown, QWidget& reference) {
    return drawing(shown) == drawing(reference);
}

// A label with the look of the shown one and the given text.
std::unique_ptr<kit::PlainLabel> plainLike(const QLabel& shown, const std::string& text) {
    auto label = std::make_unique<kit::PlainLabel>(QString::fromStdString(text));
    label->setFont(shown.font());
    label->setPalette(shown.palette());
    label->setAlignment(shown.alignment());
    label->setAutoFillBackground(shown.autoFillBackground());
    label->setStyleSheet(shown.styleSheet());
    label->resize(shown.size());
    return label;
}

std::unique_ptr<AttributedLabel> attributedLike(const AttributedLabel& shown, const std::string& text) {
    auto label = std::make_unique<AttributedLabel>();
    label->setFont(shown.font());
    label->setPalette(shown.palette());
    label->setText(QString::fromStdString(text));
    label->setTextColor(shown.textColor());
    label->resize(shown.size());
    return label;
}

// The label shows the name whole, or its start cut with an ellipsis where the label is too narrow.
::testing::AssertionResult showsName(const QString& shown, const std::string& name) {
    const QString whole = QString::fromStdString(name);
    if (shown == whole) {
        return ::testing::AssertionSuccess();
    }
    const QString ellipsis(QChar(0x2026));
    if (shown.size() > 1 && shown.endsWith(ellipsis) && whole.startsWith(shown.chopped(1))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "shows \"" << shown.toStdString() << "\"";
}

// Neither a control character nor a bidirectional control inside the line, and the line is UTF-8 (iconv says so).
::testing::AssertionResult cleanLine(const std::string& line) {
    const std::string body = line.substr(0, line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0));
    for (const unsigned char c : body) {
        if (c < 0x20 || c == 0x7F) {
            return ::testing::AssertionFailure() << "a control character in: " << line;
        }
    }
    for (const std::string& bidi : {kRlo, kLro, kPdf, kLri, kRli, kPdi, std::string("\xC2\x9B")}) {
        if (body.find(bidi) != std::string::npos) {
            return ::testing::AssertionFailure() << "a bidirectional or C1 control in: " << line;
        }
    }
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "line", body);
    if (testsupport::run("iconv -f UTF-8 -t UTF-8 " + testsupport::quote(dir / "line") + " >/dev/null 2>&1").exitCode !=
        0) {
        return ::testing::AssertionFailure() << "not UTF-8: " << line;
    }
    return ::testing::AssertionSuccess();
}

class ReceiverNamesRoad : public ::testing::Test {
protected:
    void SetUp() override {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        kit::installWindowTexts();
        QV_StreamManagerDelegate::setStandInForTesting(&application);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        facade->setDisplayName("Alice");
        facade->setAutoProjection(false);
        StreamRegistry::SharedInstance()->setSourceProvider(&provider);
        controller = std::make_unique<QVViewController>(std::make_shared<FacadeCore>());
        controller->view()->resize(420, 700);
        controller->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->view(), uitest::kWindowWait));
        controller->setNetworkAvailable(true);
    }
    void TearDown() override {
        controller.reset();
        if (StreamRegistry* registry = StreamRegistry::SharedInstance()) {
            registry->setSourceProvider(nullptr);
        }
        QV::stop();
        QTest::qWait(50);
        QV_StreamManagerDelegate::setStandInForTesting(nullptr);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    }

    QVDeviceControlPanel* onlyPanel() const {
        const auto current = controller->deviceControlPanelCurrentList();
        return current.size() == 1 ? current.front() : nullptr;
    }

    kit::MainQueueBinding binding;
    QV* facade = nullptr;
    testsupport::AcceptingStreamManagerPeer application;
    coretest::CountingProvider provider{{640, 360}};
    std::unique_ptr<QVViewController> controller;
};

TEST_F(ReceiverNamesRoad, EveryWindowAndTheLogShowTheNameCleanedAndBounded) {
    for (const NameCase& c : nameTable()) {
        SCOPED_TRACE(c.what);
        testsupport::TestReceiverProcess receiver;
        ASSERT_TRUE(receiver.start({"--name", c.name, "--code", kCode})) << receiver.output();
        facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));

        // The login dialog's title.
        QVLoginDialog2* dialog = controller->loginDialog();
        ASSERT_TRUE(uitest::waitUntil([&] { return dialog->isVisible(); }))
            << testing::PrintToString(receiver.events());
        kit::PlainLabel& title = *dialog->labelDeviceName();
        EXPECT_TRUE(showsName(title.text(), c.expected));
        EXPECT_TRUE(drawAlike(title, *plainLike(title, title.text().toStdString())));
        if (c.rawLooksOtherwise) {
            EXPECT_FALSE(drawAlike(title, *plainLike(title, c.name))) << "the raw name would look otherwise";
        }

        // The panel, once logged in.
        facade->logIn(kMac, kCode);
        ASSERT_TRUE(uitest::waitUntil([&] { return onlyPanel() != nullptr; }))
            << testing::PrintToString(receiver.events());
        kit::PlainLabel& panelName = *onlyPanel()->labelName();
        ASSERT_TRUE(uitest::waitUntil([&] { return panelName.text().toStdString() == c.expected; }))
            << panelName.text().toStdString();
        EXPECT_TRUE(drawAlike(panelName, *plainLike(panelName, c.expected)));

        // Its row in the list, kept as a favourite after the Disconnect.
        facade->bookmark(kMac);
        facade->disconnect(kMac);
        QVDeviceTableView& table = *controller->deviceListView()->tableView();
        ASSERT_TRUE(uitest::waitUntil([&] { return onlyPanel() == nullptr && table.numberOfRows() == 1; }));
        ASSERT_TRUE(uitest::waitUntil([&] { return table.viewAtRow(0) != nullptr; }));
        AttributedLabel& rowName = *table.viewAtRow(0)->deviceNameLabel();
        EXPECT_EQ(rowName.text().toStdString(), c.expected);
        EXPECT_TRUE(drawAlike(rowName, *attributedLike(rowName, c.expected)));

        // The core's log line of the name change.
        const auto lines = testsupport::logLines(coretest::CoreTestHome::documents(), QV::kLogName,
                                                 testsupport::TestKeys::shared().material().logKey());
        bool logged = false;
        for (const std::string& line : lines) {
            if (line.find("onDeviceManagerDeviceNameChanged() " + std::string(kMac)) != std::string::npos &&
                line.find("=> " + c.expected + "\n") != std::string::npos) {
                logged = true;
                EXPECT_TRUE(cleanLine(line));
            }
        }
        EXPECT_TRUE(logged);

        facade->unbookmark(kMac);
        ASSERT_TRUE(uitest::waitUntil([&] { return table.numberOfRows() == 0; }));
        ASSERT_EQ(receiver.stop(), 0);
    }
}

} // namespace
