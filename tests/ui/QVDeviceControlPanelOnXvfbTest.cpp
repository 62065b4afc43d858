// test-labels: gui
// A real click on a control panel's name, on a real X server with xdotool: each click asks the main window for the
// other height, which the window here gives the panel as the main window does.

#include "tests/ui/UiTestApp.h"
#include "tests/ui/XvfbInput.h"

#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/MainThreadNotices.h"
#include "app/ui/main/QVDeviceControlPanel.h"
#include "app/ui/main/UINotificationNames.h"
#include "tests/ui/RecordingPanelCore.h"

#include <string>
#include <vector>

NIMBRA_XVFB_APPLICATION()

namespace {

namespace ui = UINotificationNames;

TEST(QVDeviceControlPanelOnXvfbTest, ClicksOnTheNameExpandAndCollapseThePanel) {
    kit::MainQueueBinding binding;
    auto core = std::make_shared<uitest::RecordingPanelCore>();
    QWidget window;
    window.resize(400, 200);
    auto* panel = new QVDeviceControlPanel(core, &window);
    panel->awakeFromNib();
    panel->setIndex(1);
    panel->setDevice(platform::Dictionary{{"UID", "Rcv-1"},
                                          {"NAME", "Lab"},
                                          {"STATE", 4},
                                          {"MUTED", true},
                                          {"BOOKMARKED", false},
                                          {"LOCKED", false},
                                          {"REMOTE_VIEW_ENABLED", false}});
    panel->setGeometry(0, 0, 400, static_cast<int>(QVDeviceControlPanel::kCollapsedHeight));

    std::vector<std::pair<int64_t, double>> requests;
    QObject main;
    kit::observeOnMainThread(&main, ui::kDeviceControlPanelShow, [&](const platform::Notification& notice) {
        const auto index = notice.userInfo.getInt(ui::kKeyIndex);
        const auto height = notice.userInfo.getDouble(ui::kKeyHeight);
        ASSERT_TRUE(index && height);
        requests.emplace_back(*index, *height);
        panel->resize(panel->width(), static_cast<int>(*height));
    });
    uitest::showActive(window);

    const QPoint name = panel->labelDummy()->geometry().center();
    const std::string click =
        "mousemove --window %w " + std::to_string(name.x()) + " " + std::to_string(name.y()) + " click 1";
    uitest::xdotool(window, click);
    ASSERT_TRUE(uitest::waitUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests[0], (std::pair<int64_t, double>{1, 106.0}));
    EXPECT_EQ(panel->height(), 106);

    uitest::xdotool(window, click);
    ASSERT_TRUE(uitest::waitUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[1], (std::pair<int64_t, double>{1, 50.0}));
    EXPECT_EQ(panel->height(), 50);

    const uitest::RecordingPanelCore::Calls calls = core->take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("OP 44 ", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("OP 43 ", 0), 0u) << calls[1];
}

} // namespace
