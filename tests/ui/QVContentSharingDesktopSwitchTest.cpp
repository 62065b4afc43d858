// test-labels: gui
// The content-sharing window on Xvfb without a window manager: the test plays a slow one's part in a switch of
// desktops. It sets the root's _NET_CURRENT_DESKTOP first and, once the window has read the list again, hides the old
// desktop's window and shows the new one's: the window tab then lists the window the new desktop shows.

#include "tests/ui/ListingContentSharingCore.h"
#include "tests/ui/XvfbInput.h"

#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/windows/QVAppWindowContentBox.h"
#include "app/ui/windows/QVContentBox.h"
#include "app/ui/windows/QVContentSharingViewController.h"
#include "app/ui/windows/QVContentSharingWindowController.h"
#include "tests/support/TestWindowProcess.h"

#include <atomic>
#include <string>
#include <vector>

NIMBRA_XVFB_APPLICATION_WITHOUT_WINDOW_MANAGER()

namespace {

using Controller = QVContentSharingViewController;
using testsupport::TestWindowProcess;

// The real lists, with their readings counted.
class CountingCore : public uitest::ListingCore {
public:
    platform::Array getWindowList() override {
        ++listings;
        return ListingCore::getWindowList();
    }
    std::atomic<int> listings{0};
};

// The window names the chooser's boxes show (their titles without the class), in their order.
std::vector<std::string> boxNames(Controller& chooser) {
    std::vector<std::string> names;
    for (const auto& box : chooser.appList()) {
        const std::string title = box->box()->labelTitle()->text().toStdString();
        names.push_back(title.substr(0, title.find(" \u2013 ")));
    }
    return names;
}

TEST(ContentSharingDesktopSwitch, AWindowManagerSlowToShowTheNewDesktopStillGetsItsWindowsListed) {
    // The class name this program's windows carry: the window list knows the chooser as this application's own.
    QCoreApplication::setApplicationName("Nimbra");
    kit::installWindowTexts();
    kit::MainQueueBinding binding;
    testsupport::XServer& server = uitest::ApplicationEnvironment::server();
    std::string error;
    std::unique_ptr<TestWindowProcess> first = TestWindowProcess::start({.className = "Desk", .name = "One"}, error);
    ASSERT_TRUE(first) << error;
    TestWindowProcess::Options hidden{.className = "Desk", .name = "Two"};
    hidden.unmapped = true;
    std::unique_ptr<TestWindowProcess> second = TestWindowProcess::start(hidden, error);
    ASSERT_TRUE(second) << error;

    // The chooser stays on screen through the switch, as a window shown on every desktop does.
    auto core = std::make_shared<CountingCore>();
    auto window = std::make_unique<QVContentSharingWindowController>();
    auto owned = std::make_unique<Controller>(core);
    Controller& chooser = *owned;
    window->setContentViewController(std::move(owned));
    chooser.setUid("RX-1");
    window->window()->show();
    ASSERT_TRUE(uitest::waitExposed(*window->window()));
    ASSERT_TRUE(uitest::waitUntil([&] { return boxNames(chooser) == std::vector<std::string>{"One"}; }))
        << testing::PrintToString(boxNames(chooser));

    // The switch: the property first; the windows once the chooser has read the list again (or a second has
    // passed), as a window manager held up between the two steps would.
    const int before = core->listings;
    ASSERT_EQ(server.run("xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 1").exitCode, 0);
    uitest::waitUntil([&] { return core->listings > before; }, 1000);
    ASSERT_EQ(server
                  .run("xdotool windowunmap --sync " + std::to_string(first->window()) + " windowmap --sync " +
                       std::to_string(second->window()))
                  .exitCode,
              0);
    EXPECT_TRUE(uitest::waitUntil([&] { return boxNames(chooser) == std::vector<std::string>{"Two"}; }))
        << testing::PrintToString(boxNames(chooser));
    window.reset();
}

} // namespace
