// test-labels: e2e gui
// test-lock: netns
// The windows as a person sees them on a 1920x1080 screen along a first use, over the whole core: the test receiver
// and its announcer on the far side of a veth pair, the main window idle, the receiver found, the login dialog, the
// receiver connected in its panel, projecting; the chooser's two tabs; the settings window's three tabs. Each
// screenshot is taken once the picture shows what a person looks for there, and stays in the build folder's
// artifacts (windows/) for anyone to look at after a run.

#include "tests/ui/UiTestApp.h"
#include "tests/ui/XvfbInput.h"

#include "app/core/QV.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceCellView.h"
#include "app/ui/main/QVViewController.h"
#include "app/ui/main/QVWindowController.h"
#include "app/ui/windows/ContentSharingWindow.h"
#include "app/ui/windows/QVContentSharingViewController.h"
#include "app/ui/windows/QVContentSharingWindowController.h"
#include "app/ui/windows/QVSettingsViewController.h"
#include "app/ui/windows/QVSettingsWindowController.h"
#include "platform/foundation/Bundle.h"
#include "tests/core/CoreTestHome.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestReceiverProcess.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

namespace {

using testsupport::NetnsLab;

// The veth pair, with the test program moved to its first side before the X server starts (this environment is
// registered before the application's): the server's abstract socket then lies in the namespace where the program's
// threads open their X connections. From any other namespace they would reach it only through its socket file in
// /tmp, which the X server of another test program on the machine may take over.
class LabEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        lab = std::make_unique<NetnsLab>("shots");
        entered = lab->ready() && lab->enter(lab->namespaceA());
    }
    void TearDown() override { lab.reset(); }

    static inline std::unique_ptr<NetnsLab> lab;
    static inline bool entered = false;
};

[[maybe_unused]] ::testing::Environment* const kLab = ::testing::AddGlobalTestEnvironment(new LabEnvironment());

} // namespace

NIMBRA_XVFB_APPLICATION_SIZED(1920, 1080)

namespace {

using uitest::xdotool;

constexpr const char* kGroup = "windows";
constexpr const char* kCode = "4729";
constexpr const char* kName = "Room-B";
constexpr const char* kMac = "02:00:00:00:00:0B";
constexpr const char* kPort = "42302";
const std::string kAnnouncer = std::string(NIMBRA_BINARY_DIR) + "/tests/support/discovery_peer";

using uitest::near;
using uitest::pixels;

// How many pixels of the area differ between the screenshot and the window's own drawing of itself.
int differingPixels(const QImage& screenshot, const QRect& area, const QImage& drawn) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPoint at(x, y);
            count += !screenshot.rect().contains(at) || !drawn.rect().contains(at) ||
                     !near(screenshot.pixelColor(at), drawn.pixelColor(at), 30);
        }
    }
    return count;
}

class WindowsScreenshotsRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LabEnvironment::entered) {
            GTEST_SKIP() << "no network namespaces here (scripts/test runs this as root): "
                         << (LabEnvironment::lab != nullptr ? LabEnvironment::lab->error() : "");
        }
        std::string error;
        pulse = testsupport::PulseServer::start({.sinks = {"Speakers", "BlackHole2ch_UID"}}, error);
        ASSERT_TRUE(pulse) << error;
        pulse->makeDefault();
        // The program's name, as its main gives it: the chooser leaves the program's own windows out by it.
        QCoreApplication::setApplicationName(QString::fromStdString(platform::Bundle::name()));
        kit::installWindowTexts();
        registerSettingsWindow();
        registerContentSharingWindow();
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        facade->setDisplayName("Alice");
        facade->setAutoProjection(false);
    }
    void TearDown() override {
        window.reset();
        if (facade != nullptr) {
            QV::stop();
        }
        QTest::qWait(100);
        announcer.send("quit");
        announcer.wait();
        testsupport::detail::stopProgram(logo);
    }

    // Starts the program on the receiver's side of the pair: its threads, and the processes it starts, are born there.
    static void onReceiversSide(const std::function<void()>& work) {
        std::thread([&] {
            if (LabEnvironment::lab->enter(LabEnvironment::lab->namespaceB())) {
                work();
            }
        }).join();
    }

    // The view's rectangle in its window, and the point in its middle as xdotool takes it.
    static QRect inWindow(const QWidget& view) { return QRect(view.mapTo(view.window(), QPoint(0, 0)), view.size()); }
    static std::string pointOf(const QWidget& view) {
        const QPoint middle = view.mapTo(view.window(), view.rect().center());
        return std::to_string(middle.x()) + " " + std::to_string(middle.y());
    }

    // Screenshots the window until the picture shows what it should (drawing reaches the server a little after the
    // change); false when it never does.
    static bool screenshotShowing(QWidget& shown, const std::string& name,
                                  const std::function<bool(const QImage&)>& shows) {
        return uitest::waitUntil([&] { return shows(uitest::screenshot(shown, kGroup, name)); });
    }

    // Runs the work inside the next application-modal run, then ends the run; `done` says the work has run.
    static void whileModal(const std::function<void()>& work, bool& done) {
        auto* poll = new QTimer();
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, [poll, work, &done] {
            if (!kit::Modal::isRunning()) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            work();
            done = true;
            kit::Modal::stop();
        });
        poll->start();
    }

    kit::MainQueueBinding binding;
    std::unique_ptr<testsupport::PulseServer> pulse;
    QV* facade = nullptr;
    testsupport::TestReceiverProcess receiver;
    testsupport::ChildProcess announcer;
    testsupport::TempDir dir;
    pid_t logo = -1;
    std::unique_ptr<QVWindowController> window;
};

TEST_F(WindowsScreenshotsRoad, AFirstUseFromFindingAReceiverToProjectingAndTheSecondaryWindows) {
    window = std::make_unique<QVWindowController>();
    auto owned = std::make_unique<QVViewController>(std::make_shared<FacadeCore>());
    QVViewController* controller = owned.get();
    window->setContentViewController(std::move(owned));
    QWidget& shown = *window->window();
    uitest::showActive(shown);
    controller->setNetworkAvailable(true);

    // Idle: nothing found yet, the search field's hint in its box.
    const QRect field = inWindow(*controller->textFieldSearch());
    EXPECT_TRUE(screenshotShowing(shown, "1-idle", [&](const QImage& image) {
        return pixels(image, field, [](QColor c) { return near(c, QColor(150, 150, 150), 30); }) > 30;
    }));

    // The receiver is announced on its side of the pair and found: its row shows its name.
    bool started = false;
    onReceiversSide([&] {
        started = receiver.start({"--listen", NetnsLab::kAddressB, "--port", kPort, "--code", kCode, "--name", kName,
                                  "--mac", kMac}) &&
                  announcer.start({kAnnouncer, "announce", kName, kMac, kPort}, dir / "announcer.log");
    });
    ASSERT_TRUE(started) << receiver.output();
    QVDeviceTableView* table = controller->deviceListView()->tableView();
    // The announcer speaks again each second, in case the core's sockets came up after its first word.
    ASSERT_TRUE(uitest::waitUntil([&] {
        if (table->numberOfRows() > 0) {
            return true;
        }
        announcer.send("refresh");
        QTest::qWait(1000);
        return table->numberOfRows() > 0;
    })) << testsupport::readFile(dir / "announcer.log");
    QVDeviceCellView* row = table->viewAtRow(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->deviceNameLabel()->text(), kName);
    const QRect name = inWindow(*row->deviceNameLabel());
    EXPECT_TRUE(screenshotShowing(shown, "2-receiver-found", [&](const QImage& image) {
        return pixels(image, name, [](QColor c) { return near(c, QColor(15, 94, 152), 40); }) > 20;
    }));

    // Connect on its row: the login dialog asks for the code shown on the receiver.
    xdotool(shown, "mousemove --window %w " + pointOf(*row->connectButton()) + " click 1");
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->loginDialog()->isVisible(); }))
        << testing::PrintToString(receiver.events());
    EXPECT_TRUE(screenshotShowing(shown, "3-login-dialog", [&](const QImage& image) {
        return near(image.pixelColor(inWindow(*controller->loginDialog()).center()), QColor(4, 49, 76), 30);
    }));

    // The code typed and confirmed: the receiver's panel, with its name, once the loading overlay has gone.
    xdotool(shown, std::string("type --delay 60 ") + kCode);
    xdotool(shown, "key Return");
    ASSERT_TRUE(uitest::waitUntil([&] { return controller->deviceControlPanelCurrentList().size() == 1; }))
        << testing::PrintToString(receiver.events());
    QVDeviceControlPanel* panel = controller->deviceControlPanelCurrentList().front();
    ASSERT_TRUE(uitest::waitUntil([&] { return panel->isVisible() && !controller->loading()->isVisible(); }));
    EXPECT_EQ(panel->labelName()->text(), kName);
    // The receiver lets its new sender project, as one without a moderator does.
    ASSERT_TRUE(receiver.command("unlock all"));
    ASSERT_TRUE(uitest::waitUntil([&] { return panel->btnPlay()->isEnabled(); })) << "the receiver's unlock was lost";
    const QRect panelName = inWindow(*panel->labelName());
    EXPECT_TRUE(screenshotShowing(shown, "4-connected", [&](const QImage& image) {
        return pixels(image, panelName, [](QColor c) { return c.lightness() > 200; }) > 20;
    }));

    // Play: the receiver gets the stream and the panel says so.
    xdotool(shown, "mousemove --window %w " + pointOf(*panel->btnPlay()) + " click 1");
    EXPECT_TRUE(uitest::waitUntil([&] { return receiver.countEvents("stream-started ") > 0; }))
        << testing::PrintToString(receiver.events());
    ASSERT_TRUE(uitest::waitUntil([&] { return panel->labelState()->text() == kit::text("PROJECTING"); }));
    const QString projecting = panel->labelState()->text();
    EXPECT_TRUE(screenshotShowing(shown, "5-projecting", [&](const QImage& image) {
        return pixels(image, inWindow(*panel->labelState()), [](QColor c) { return c.lightness() > 200; }) > 20;
    })) << projecting.toStdString();

    // The chooser, opened from the panel: the entire screen, then the application windows, where xlogo stands.
    uitest::inServersNamespace([&] {
        logo = testsupport::detail::spawnProgram({"xlogo"}, -1, dir / "xlogo.log",
                                                 {{"DISPLAY", uitest::ApplicationEnvironment::server().display()}});
    });
    ASSERT_TRUE(uitest::waitUntil(
        [&] { return !uitest::onServer("xdotool search --onlyvisible --classname '^xlogo$'").output.empty(); }));
    bool chosen = false;
    std::string chooserId;
    whileModal(
        [&] {
            auto* chooserWindow =
                static_cast<QVContentSharingWindowController*>(controller->contentSharingWindowController());
            ASSERT_NE(chooserWindow, nullptr);
            auto* chooser = static_cast<QVContentSharingViewController*>(chooserWindow->contentViewController());
            QWidget& sharing = *chooserWindow->window();
            chooserId = std::to_string(sharing.winId());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sharing, uitest::kWindowWait));
            ASSERT_TRUE(uitest::waitUntil(
                [&] { return chooser->displayCount().has_value() && !chooser->loading()->isVisible(); }));
            const QRect display = inWindow(*chooser->screenList()[0]);
            EXPECT_TRUE(screenshotShowing(sharing, "6-chooser-entire-screen", [&](const QImage& image) {
                return pixels(image, display, [](QColor c) { return c.lightness() > 60; }) > 100;
            }));
            chooser->btnAction(chooser->btnAppWindow());
            ASSERT_TRUE(uitest::waitUntil([&] { return chooser->appList().size() == 1; }))
                << chooser->windowCount().value_or(99) << "\n"
                << uitest::onServer("wmctrl -lpx").output;
            QLabel* caption = chooser->appList()[0]->box()->labelTitle();
            const QRect title = inWindow(*caption);
            EXPECT_TRUE(screenshotShowing(sharing, "7-chooser-app-window", [&](const QImage& image) {
                return pixels(image, title, [](QColor c) { return c.lightness() > 200; }) > 20;
            })) << caption->text().toStdString();
        },
        chosen);
    xdotool(shown, "mousemove --window %w " + pointOf(*panel->btnContentSharing()) + " click 1");
    EXPECT_TRUE(uitest::waitUntil(
        [&] { return chosen && !kit::Modal::isRunning() && controller->contentSharingWindowController() == nullptr; }));
    // The chooser opens over the main window: the next click is meant for the main window once the chooser has left
    // the screen.
    EXPECT_TRUE(uitest::waitUntil([&] {
        return uitest::onServer("xwininfo -id " + chooserId + " 2>&1").output.find("IsViewable") == std::string::npos;
    }));

    // The settings window's three tabs.
    bool set = false;
    whileModal(
        [&] {
            auto* settingsWindow = static_cast<QVSettingsWindowController*>(controller->settingsWindowController());
            ASSERT_NE(settingsWindow, nullptr);
            QVSettingsViewController* settings = settingsWindow->settingsViewController();
            QWidget& shownSettings = *settingsWindow->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&shownSettings, uitest::kWindowWait));
            const std::tuple<QVSettingsButton*, QWidget*, const char*> tabs[] = {
                {settings->tabGeneral(), settings->tabGeneralContentView(), "8-settings-general"},
                {settings->tabAbout(), settings->tabAboutContentView(), "9-settings-about"},
                {settings->tabFavorite(), settings->tabFavoriteContentView(), "10-settings-favorite"}};
            for (const auto& [tab, view, shot] : tabs) {
                QWidget* content = view;
                settings->selectTab(tab);
                ASSERT_TRUE(uitest::waitUntil([&] { return content->isVisible(); })) << shot;
                // The screen shows the tab as it draws itself, not the tab shown before.
                const QRect area = inWindow(*content);
                int differing = 0;
                EXPECT_TRUE(screenshotShowing(shownSettings, shot, [&](const QImage& image) {
                    const QImage drawn = shownSettings.grab().toImage().convertToFormat(QImage::Format_RGB32);
                    differing = differingPixels(image, area, drawn);
                    return differing < area.width() * area.height() / 100;
                })) << differing;
            }
        },
        set);
    xdotool(shown, "mousemove --window %w " + pointOf(*controller->btnSettings()) + " click 1");
    EXPECT_TRUE(uitest::waitUntil([&] { return set && !kit::Modal::isRunning(); }));
}

} // namespace
