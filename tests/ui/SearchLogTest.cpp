// The search box in the running application: each edit and each Return is one operation line in the process's
// enciphered log file, read back with the openssl command line, and one notice of the core.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/main/QVSearchTextField.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/LogRecords.h"
#include "tests/support/TestKeys.h"
#include "tests/support/XServer.h"
#include "tests/ui/OperationLines.h"

#include <QLineEdit>

#include <algorithm>
#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using uitest::operationTexts;

TEST(SearchLogTest, EachEditIsOneSearchLineAndReturnOneSearchEnterLine) {
    // The windows draw offscreen; the X server is the screen the core asks whether it may record.
    std::string error;
    auto screen = testsupport::XServer::start({.width = 320, .height = 200}, error);
    ASSERT_TRUE(screen) << error;
    screen->makeDefault();
    coretest::NoticeRecorder notices({Names::kSearchToken, Names::kSearchEnter});
    ASSERT_NE(QV::start(), nullptr);
    {
        QWidget window;
        window.resize(400, 80);
        auto* search = new QVSearchTextField(QRect(10, 10, 300, 32), &window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kWindowWait));
        search->textField()->setFocus();
        ASSERT_TRUE(uitest::waitUntil([&] { return search->textField()->hasFocus(); }));
        uitest::typeInto(window.windowHandle(), "tv");
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
        search->clearText();
        using Notice = coretest::NoticeRecorder::Notice;
        // The core posts its notices from a concurrent queue, so they are compared without their order (the log
        // lines below keep it).
        std::vector<std::pair<std::string, std::string>> expected = {{Names::kSearchToken, "t"},
                                                                     {Names::kSearchToken, "tv"},
                                                                     {Names::kSearchEnter, "tv"},
                                                                     {Names::kSearchToken, "t"}};
        std::vector<std::pair<std::string, std::string>> seen;
        EXPECT_TRUE(uitest::waitUntil([&] {
            for (const Notice& notice : notices.take()) {
                const std::string* token = notice.payload.getString(Names::kKeyToken);
                seen.emplace_back(notice.name, token != nullptr ? *token : std::string("(none)"));
            }
            return seen.size() >= expected.size();
        }));
        std::sort(expected.begin(), expected.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
    }
    QV::stop();
    EXPECT_TRUE(notices.take().empty());

    const auto lines = testsupport::decipheredLogLines(coretest::CoreTestHome::documents(), QV::kLogName,
                                                       testsupport::TestKeys::configuration().material().logKey());
    EXPECT_EQ(operationTexts(lines, "SEARCH"), (std::vector<std::string>{"t", "tv", "t"}));
    EXPECT_EQ(operationTexts(lines, "SEARCH-ENTER"), (std::vector<std::string>{"tv"}));
}

} // namespace
