// test-labels: gui
// The content-sharing window on Xvfb with openbox and real X clients (xclock, xeyes, xlogo), driven with xdotool and
// wmctrl: the window tab shows one box per client, titled from the client's WM_NAME and WM_CLASS as xprop reads
// them, in the grid's first row, white on the window's dark colour; with three monitors the entire-screen tab shows two
// display boxes; a click in one tab clears the other's selection; switching to another desktop lists the windows shown
// there.

#include "tests/ui/ListingContentSharingCore.h"
#include "tests/ui/XvfbInput.h"

#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/windows/ContentSharingFacadeCore.h"
#include "app/ui/windows/QVContentSharingClickRecognizer.h"
#include "app/ui/windows/QVContentSharingViewController.h"
#include "app/ui/windows/QVContentSharingWindowController.h"
#include "platform/graphics/DisplayService.h"
#include "tests/support/XServer.h"

#include <map>
#include <mutex>
#include <regex>
#include <set>

NIMBRA_XVFB_APPLICATION()

namespace {

using Controller = QVContentSharingViewController;
using uitest::ListingCore;
constexpr const char* kUid = "RX-1";

struct Client {
    pid_t pid = -1;
    std::string window; // decimal X id
    std::string title;  // as the window list should title it
};

testsupport::XServer& server() {
    return uitest::ApplicationEnvironment::server();
}

// Starts an X client and waits for its window. Some of them name no _NET_WM_PID (xlogo, xclock): the window list
// learns their process from the X server.
Client startClient(const std::string& program, const std::string& logPath) {
    Client client;
    client.pid = testsupport::detail::spawnProgram({program}, -1, logPath, {{"DISPLAY", server().display()}});
    EXPECT_TRUE(uitest::waitUntil([&] {
        client.window = server().run("xdotool search --onlyvisible --classname '^" + program + "$' | head -n1").output;
        return !client.window.empty();
    })) << program;
    while (!client.window.empty() && client.window.back() == '\n') {
        client.window.pop_back();
    }
    const std::string props = server().run("xprop -notype -id " + client.window + " WM_CLASS WM_NAME").output;
    std::smatch wmClass;
    std::smatch wmName;
    EXPECT_TRUE(std::regex_search(props, wmClass, std::regex(R"re(WM_CLASS = "[^"]*", "([^"]*)")re"))) << props;
    EXPECT_TRUE(std::regex_search(props, wmName, std::regex(R"re(WM_NAME = "([^"]*)")re"))) << props;
    const QString name = QString::fromStdString(wmName[1]);
    const QString owner = QString::fromStdString(wmClass[1]);
    client.title = (name.compare(owner, Qt::CaseInsensitive) == 0 ? name : name + " \u2013 " + owner).toStdString();
    return client;
}

// The titles of the chooser's window boxes, in their order.
std::vector<std::string> boxTitles(Controller& chooser) {
    std::vector<std::string> titles;
    for (const auto& box : chooser.appList()) {
        titles.push_back(box->box()->labelTitle()->text().toStdString());
    }
    return titles;
}

// A real click (or two) on the widget's centre.
void clickOn(QWidget& window, QWidget& widget, int clicks = 1) {
    const QPoint centre = widget.mapTo(&window, widget.rect().center());
    uitest::xdotool(window, "mousemove --window %w " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                                " click --repeat " + std::to_string(clicks) + " --delay 80 1");
}

class ContentSharingOnXvfb : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The class name this program's windows carry: the window list knows them as this application's own.
        QCoreApplication::setApplicationName("Nimbra");
        kit::installWindowTexts();
    }
    void SetUp() override {
        for (const char* program : {"xclock", "xeyes", "xlogo"}) {
            clients[program] = startClient(program, dir.path() + "/clients.log");
        }
    }
    void TearDown() override {
        window.reset();
        platform::DisplayService::setDisplaysForTesting(std::nullopt);
        for (auto& [name, client] : clients) {
            testsupport::detail::stopProgram(client.pid);
        }
        server().run("wmctrl -s 0");
    }

    Controller& open() {
        window = std::make_unique<QVContentSharingWindowController>();
        auto owned = std::make_unique<Controller>(core);
        Controller* made = owned.get();
        window->setContentViewController(std::move(owned));
        made->setBoxBackground(QColor(40, 40, 48));
        made->setUid(kUid);
        uitest::showActive(*window->window());
        return *made;
    }

    testsupport::TempDir dir;
    kit::MainQueueBinding binding;
    std::map<std::string, Client> clients;
    std::shared_ptr<ListingCore> core = std::make_shared<ListingCore>();
    std::unique_ptr<QVContentSharingWindowController> window;
};

TEST_F(ContentSharingOnXvfb, TheClientsAreListedAndClicksAndDesktopsBehaveAsAUserSeesThem) {
    // Three monitors side by side on the one X screen.
    std::vector<platform::Display> three;
    for (uint32_t i = 0; i < 3; ++i) {
        three.push_back({.id = 500 + i,
                         .name = "M" + std::to_string(i),
                         .primary = i == 0,
                         .bounds = {{426.0 * i, 0}, {426, 800}}});
    }
    platform::DisplayService::setDisplaysForTesting(three);

    Controller& chooser = open();
    QWidget& shown = *window->window();
    ASSERT_TRUE(uitest::waitUntil([&] { return chooser.appList().size() == 3; })) << chooser.appList().size();
    const std::vector<std::string> titles = boxTitles(chooser);
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()),
              (std::set<std::string>{clients["xclock"].title, clients["xeyes"].title, clients["xlogo"].title}));
    std::set<double> columns;
    for (const auto& box : chooser.appList()) {
        const platform::Rect frame = kit::frame(*box);
        EXPECT_EQ(frame.origin.y, 182);
        columns.insert(frame.origin.x);
        EXPECT_TRUE(box->isVisible());
    }
    EXPECT_EQ(columns, (std::set<double>{16, 191, 366}));
    // Each caption is written in white on the window's own dark colour. The boxes reach the screen at the window's
    // next paint, which a loaded machine may run well after the list is made: the screen is read until they show.
    const auto line = [&](const QLabel& caption) { return QRect(caption.mapTo(&shown, QPoint(0, 0)), caption.size()); };
    const auto whitePixels = [&](const QImage& image, const QRect& area) {
        int white = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                white += image.pixelColor(x, y).lightness() > 200 ? 1 : 0;
            }
        }
        return white;
    };
    QImage shot;
    std::string seen;
    const bool written = uitest::waitUntil([&] {
        shot = uitest::screenshot(shown, "chooser", "window-tab");
        seen.clear();
        bool all = true;
        for (const auto& box : chooser.appList()) {
            const int white = whitePixels(shot, line(*box->box()->labelTitle()));
            seen += box->box()->labelTitle()->text().toStdString() + ": " + std::to_string(white) + " white; ";
            all = all && white > 20;
        }
        return all;
    });
    EXPECT_TRUE(written) << seen;
    for (const auto& box : chooser.appList()) {
        QLabel* caption = box->box()->labelTitle();
        EXPECT_EQ(shot.pixelColor(line(*caption).topLeft()), QColor(40, 40, 48)) << caption->text().toStdString();
    }

    // A window chosen by a click.
    const size_t logo =
        static_cast<size_t>(std::find(titles.begin(), titles.end(), clients["xlogo"].title) - titles.begin());
    ASSERT_LT(logo, 3u);
    QVContentBox* logoBox = chooser.appList()[logo]->box();
    clickOn(shown, *logoBox->btnImage());
    ASSERT_TRUE(uitest::waitUntil([&] { return chooser.appIndex() == static_cast<int32_t>(logo); }));
    EXPECT_EQ(chooser.appWindowId(), std::stoul(clients["xlogo"].window));
    EXPECT_EQ(logoBox->borderColor(), Controller::selectBorderSelectedColor());
    EXPECT_TRUE(chooser.btnSelect()->isEnabled());

    // The entire-screen tab: two of the three monitors; a click there clears the window's selection.
    clickOn(shown, *chooser.btnEntireScreen());
    ASSERT_TRUE(uitest::waitUntil([&] { return chooser.tabIndex() == 0 && chooser.displayCount().has_value(); }));
    EXPECT_TRUE(uitest::waitUntil([&] { return chooser.screenList()[1]->isVisible(); }));
    EXPECT_TRUE(chooser.screenList()[0]->isVisible());
    EXPECT_EQ(chooser.screenList().size(), 2u);
    clickOn(shown, *chooser.screenList()[1]->btnImage());
    ASSERT_TRUE(uitest::waitUntil([&] { return chooser.screenIndex() == 1; }));
    EXPECT_EQ(chooser.appIndex(), -1);
    EXPECT_EQ(chooser.appWindowId(), 0u);
    EXPECT_EQ(logoBox->borderColor(), Controller::selectBorderColor());
    EXPECT_EQ(chooser.screenList()[1]->borderColor(), Controller::selectBorderSelectedColor());

    // Another desktop holding this window and xlogo alone: switching to it lists xlogo only.
    clickOn(shown, *chooser.btnAppWindow());
    ASSERT_TRUE(uitest::waitUntil([&] { return chooser.tabIndex() == 1; }));
    const std::string own = std::to_string(shown.winId());
    ASSERT_EQ(
        server()
            .run("wmctrl -i -r " + own + " -t 1 && wmctrl -i -r " + clients["xlogo"].window + " -t 1 && wmctrl -s 1")
            .exitCode,
        0);
    EXPECT_TRUE(uitest::waitUntil([&] {
        return boxTitles(chooser) == std::vector<std::string>{clients["xlogo"].title};
    })) << testing::PrintToString(boxTitles(chooser));

    // The close button: the window ignores the request and stays for its opener to close.
    ASSERT_EQ(server().run("wmctrl -i -c " + own).exitCode, 0);
    QTest::qWait(300);
    EXPECT_TRUE(shown.isVisible());
}

} // namespace
