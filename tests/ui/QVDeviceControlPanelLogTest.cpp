// The control panel in the running application: its clicks reach the process's enciphered log as operation lines
// under their names, read back with the openssl command line, and the facade's notices.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceControlPanel.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/LogRecords.h"
#include "tests/support/TestKeys.h"
#include "tests/ui/OperationLines.h"

#include <string>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using Texts = std::vector<std::string>;

TEST(QVDeviceControlPanelLogTest, ClicksWriteNamedOperationLinesAndReachTheFacade) {
    kit::MainQueueBinding binding;
    coretest::NoticeRecorder notices({Names::kContentSharing, Names::kShowRemoteViewWindow});
    ASSERT_NE(QV::start(), nullptr);
    std::vector<coretest::NoticeRecorder::Notice> heard;
    {
        QWidget window;
        window.resize(400, 200);
        auto* panel = new QVDeviceControlPanel(std::make_shared<FacadeCore>(), &window);
        panel->awakeFromNib();
        panel->setIndex(0);
        panel->setDevice(platform::Dictionary{{"UID", "Rcv-1"},
                                              {"NAME", "Lab"},
                                              {"STATE", 4},
                                              {"MUTED", true},
                                              {"BOOKMARKED", false},
                                              {"LOCKED", false},
                                              {"REMOTE_VIEW_ENABLED", true}});
        panel->setGeometry(0, 0, 400, 50);
        panel->setContentSharingWindowsBackgroundColor(QColor(6, 30, 42));
        for (QVButton2* button : {panel->btnBookmark(), panel->btnStop(), panel->btnContentSharing(),
                                  panel->btnRemoteView(), panel->btnModerator()}) {
            panel->btnAction(button);
        }
        panel->labelNameClickAction(QPointF(5, 20));
        ASSERT_TRUE(uitest::waitUntil([&] {
            for (const auto& notice : notices.take()) {
                heard.push_back(notice);
            }
            return heard.size() == 2;
        }));
        QTest::qWait(50);
    }
    QV::stop();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].name, Names::kContentSharing);
    EXPECT_EQ(*heard[0].payload.getString(Names::kKeyUID), "Rcv-1");
    EXPECT_EQ(*heard[0].payload.find(Names::kKeyColor), platform::Value(platform::Array{6, 30, 42, 1.0}));
    EXPECT_EQ(heard[1].name, Names::kShowRemoteViewWindow);

    const auto lines = testsupport::decipheredLogLines(coretest::CoreTestHome::documents(), QV::kLogName,
                                                       testsupport::TestKeys::configuration().material().logKey());
    EXPECT_EQ(uitest::operationTexts(lines, "BOOKMARK"), Texts{""});
    EXPECT_EQ(uitest::operationTexts(lines, "STOP"), Texts{""});
    EXPECT_EQ(uitest::operationTexts(lines, "CONTENT-SHARING"), Texts{"Rcv-1"});
    EXPECT_EQ(uitest::operationTexts(lines, "REMOTE-VIEW"), Texts{""});
    EXPECT_EQ(uitest::operationTexts(lines, "MODERATOR"), Texts{""});
    EXPECT_EQ(uitest::operationTexts(lines, "CONTROL-PANEL-EXPAND"), Texts{"{{0, 150}, {400, 50}} {5, 20}"});
}

} // namespace
