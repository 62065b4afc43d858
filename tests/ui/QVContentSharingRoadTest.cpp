// test-labels: e2e gui
// test-lock: projection-road
// The content-sharing window on the whole core against the test receiver in another process, on Xvfb with openbox
// and real X clients: a double click on xlogo's box gives the receiver a new video configuration at the size the
// size rule makes of xlogo's size (read with xwininfo), and the receiver's saved choice holds xlogo's window number;
// a switch to a window that has gone fails, shows the error and keeps the previous choice; with the receiver
// locked by its moderator and the stream stopped, a switch brings the moderator-mode warning.

#include "tests/ui/CoreBesideReceiver.h"
#include "tests/ui/XvfbInput.h"

#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_DeviceManager.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/windows/ContentSharingFacadeCore.h"
#include "app/ui/windows/QVContentSharingViewController.h"
#include "app/ui/windows/QVContentSharingWindowController.h"
#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestReceiverProcess.h"

#include <regex>

NIMBRA_XVFB_APPLICATION()

namespace {

namespace Keys = QVDeviceDictionaryKeys;
namespace Names = QVNotificationNames;
using Controller = QVContentSharingViewController;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;

testsupport::XServer& server() {
    return uitest::ApplicationEnvironment::server();
}

struct Client {
    pid_t pid = -1;
    std::string window;
};

// An X client with its window (Xt's clients name no _NET_WM_PID; the window list learns their process from the
// server).
Client startClient(const std::string& program, const std::string& logPath, std::vector<std::string> options = {}) {
    Client client;
    options.insert(options.begin(), program);
    client.pid = testsupport::detail::spawnProgram(options, -1, logPath, {{"DISPLAY", server().display()}});
    EXPECT_TRUE(uitest::waitUntil([&] {
        client.window = server().run("xdotool search --onlyvisible --classname '^" + program + "$' | head -n1").output;
        return !client.window.empty();
    })) << program;
    while (!client.window.empty() && client.window.back() == '\n') {
        client.window.pop_back();
    }
    return client;
}

// The notices recorded so far with their messages and errors, for a failure's message.
std::string noticeNames(NoticeRecorder& notices) {
    std::string text;
    for (const NoticeRecorder::Notice& notice : notices.take()) {
        const std::string* message = notice.payload.getString("MESSAGE");
        text += notice.name + (message != nullptr ? "(" + *message + ") " : " ");
    }
    return text;
}

void doubleClickOn(QWidget& window, QWidget& widget) {
    const QPoint centre = widget.mapTo(&window, widget.rect().center());
    uitest::xdotool(window, "mousemove --window %w " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                                " click --repeat 2 --delay 80 1");
}

class ContentSharingRoad : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(uitest::startCoreBesideReceiver(pulse, receiver, facade)); }
    void TearDown() override {
        window.reset();
        QV::stop();
        QTest::qWait(700);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
        for (Client* client : {&logo, &clock}) {
            testsupport::detail::stopProgram(client->pid);
        }
        unsetenv("PULSE_SERVER");
    }

    // A new chooser for the receiver, as the main window opens it, with its window list of `listed` windows shown.
    Controller& open(const std::string& uid, size_t listed) {
        window.reset();
        window = std::make_unique<QVContentSharingWindowController>();
        auto owned = std::make_unique<Controller>(std::make_shared<ContentSharingFacadeCore>());
        Controller* made = owned.get();
        window->setContentViewController(std::move(owned));
        made->setUid(uid);
        uitest::showActive(*window->window());
        // The saved tab opens first.
        EXPECT_TRUE(uitest::waitUntil([&] { return made->displayCount() || made->windowCount(); }));
        if (made->tabIndex() != 1) {
            made->btnAction(made->btnAppWindow());
        }
        EXPECT_TRUE(uitest::waitUntil([&] { return made->appList().size() == listed; }))
            << made->appList().size() << " " << made->windowCount().value_or(99) << " " << made->tabIndex() << "\n"
            << server().run("wmctrl -lp; xprop -root _NET_CURRENT_DESKTOP").output;
        return *made;
    }

    // The box with the title; null when none has it.
    static QVContentBox* boxOf(Controller& chooser, const QString& title) {
        for (const auto& box : chooser.appList()) {
            if (box->box()->labelTitle()->text() == title) {
                return box->box();
            }
        }
        return nullptr;
    }

    std::optional<std::string> waitEvent(const std::string& prefix, size_t from) {
        std::optional<std::string> found;
        uitest::waitUntil(
            [&] {
                found = receiver.waitEvent(prefix, 0ms, from);
                return found.has_value();
            },
            30000);
        return found;
    }

    std::optional<platform::Dictionary> waitNotice(NoticeRecorder& notices,
                                                   const std::function<bool(const NoticeRecorder::Notice&)>& matches) {
        std::optional<platform::Dictionary> payload;
        uitest::waitUntil(
            [&] {
                NoticeRecorder::Notice found;
                if (notices.waitFor(matches, &found, 0ms)) {
                    payload = found.payload;
                }
                return payload.has_value();
            },
            30000);
        return payload;
    }

    platform::Dictionary savedChoice(const std::string& uid) {
        QV_DeviceManager* devices = QV_DeviceManager::SharedInstance();
        auto lock = devices->lockContentSharingSettings();
        return devices->getContentSharingSettings()[uid];
    }

    testsupport::TempDir dir;
    kit::MainQueueBinding binding;
    std::unique_ptr<testsupport::PulseServer> pulse;
    testsupport::TestReceiverProcess receiver;
    QV* facade = nullptr;
    Client logo;
    Client clock;
    std::unique_ptr<QVContentSharingWindowController> window;
};

TEST_F(ContentSharingRoad, ADoubleClickSwitchesTheStreamAndFailuresAndTheModeratorAreShown) {
    NoticeRecorder notices({Names::kClientStreamOpened, "ShowDialog", "PLX2InteranlError", "PLX2APIUsageError",
                            Names::kSwitchProjectionContent});
    facade->postNotificationSearchEnter("127.0.0.1:" + std::to_string(receiver.port()));
    const std::optional<platform::Dictionary> opened =
        waitNotice(notices, [](const NoticeRecorder::Notice& n) { return n.name == Names::kClientStreamOpened; });
    ASSERT_TRUE(opened) << testing::PrintToString(receiver.events());
    const std::string uid = *opened->getString(Names::kKeyUID);
    // A receiver counts as locked by its moderator until it says otherwise.
    const std::optional<std::string> login = receiver.waitEvent("login ", 0ms, 0);
    ASSERT_TRUE(login);
    std::smatch cid;
    ASSERT_TRUE(std::regex_search(*login, cid, std::regex(R"(login (\d+))")));
    const std::string clientId = cid[1];
    ASSERT_TRUE(receiver.command("unlock " + clientId));
    ASSERT_TRUE(uitest::waitUntil([&] { return !facade->isLocked(uid); }));

    logo = startClient("xlogo", dir.path() + "/clients.log", {"-geometry", "1920x200+0+600"});
    clock = startClient("xclock", dir.path() + "/clients.log");
    const std::string info = server().run("xwininfo -id " + logo.window).output;
    std::smatch width;
    std::smatch height;
    ASSERT_TRUE(std::regex_search(info, width, std::regex(R"(Width:\s+(\d+))"))) << info;
    ASSERT_TRUE(std::regex_search(info, height, std::regex(R"(Height:\s+(\d+))"))) << info;
    const std::optional<Controller::StreamSize> size = Controller::sizeRule(std::stoi(width[1]), std::stoi(height[1]));
    ASSERT_TRUE(size);

    // A double click on xlogo's box.
    {
        Controller& chooser = open(uid, 2);
        QVContentBox* box = boxOf(chooser, "xlogo");
        ASSERT_NE(box, nullptr);
        const size_t before = receiver.events().size();
        doubleClickOn(*window->window(), *box->btnImage());
        const std::optional<std::string> config = waitEvent("video-config ", before);
        ASSERT_TRUE(config) << testing::PrintToString(receiver.events()) << noticeNames(notices);
        EXPECT_NE(config->find(" " + std::to_string(static_cast<int32_t>(size->width)) + " " +
                               std::to_string(static_cast<int32_t>(size->height))),
                  std::string::npos)
            << *config;
        const platform::Dictionary saved = savedChoice(uid);
        EXPECT_EQ(saved.find(Keys::kKeyContentSharingWindowId)->numberAsUInt(), std::stoul(logo.window));
        EXPECT_EQ(saved.find(Keys::kKeyContentSharingTabIndex)->numberAsInt(), 1);
    }

    // xclock goes after it was listed: its switch fails, the error shows and xlogo stays the choice.
    {
        Controller& chooser = open(uid, 2);
        EXPECT_EQ(chooser.appWindowId(), std::stoul(logo.window));
        QVContentBox* box = boxOf(chooser, "xclock");
        ASSERT_NE(box, nullptr);
        testsupport::detail::stopProgram(clock.pid);
        clock.pid = -1;
        notices.take();
        doubleClickOn(*window->window(), *box->btnImage());
        const std::optional<platform::Dictionary> dialog =
            waitNotice(notices, [](const NoticeRecorder::Notice& n) { return n.name == "ShowDialog"; });
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->getInt("TYPE"), 2);
        EXPECT_EQ(*dialog->getString("MESSAGE"), kit::text("OPEN_WINDOW_CONTENT_SHARING_FAILED").toStdString());
        EXPECT_EQ(chooser.appWindowId(), std::stoul(logo.window));
        EXPECT_EQ(savedChoice(uid).find(Keys::kKeyContentSharingWindowId)->numberAsUInt(), std::stoul(logo.window));
    }

    // Stopped and locked by the moderator: the switch waits for the moderator, who is named.
    {
        facade->stop(uid);
        ASSERT_TRUE(waitEvent("stream-stopped ", 0)) << testing::PrintToString(receiver.events());
        ASSERT_TRUE(receiver.command("lock " + clientId));
        ASSERT_TRUE(uitest::waitUntil([&] { return facade->isLocked(uid); }));
        ASSERT_TRUE(uitest::waitUntil([&] { return facade->getState(uid) == 4; })) << facade->getState(uid);
        Controller& chooser = open(uid, 1);
        QVContentBox* box = boxOf(chooser, "xlogo");
        ASSERT_NE(box, nullptr);
        notices.take();
        doubleClickOn(*window->window(), *box->btnImage());
        const std::optional<platform::Dictionary> dialog =
            waitNotice(notices, [](const NoticeRecorder::Notice& n) { return n.name == "ShowDialog"; });
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->getInt("TYPE"), 1);
        EXPECT_EQ(*dialog->getString("MESSAGE"), kit::text("MODERATOR_MODE_WARNING").toStdString());
    }
}

} // namespace
