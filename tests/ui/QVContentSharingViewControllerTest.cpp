// The content-sharing window on Qt's offscreen platform with a recording core: the size rule and the window titles,
// the window grid, restoring the saved choice, selections across the two tabs, applying a choice (switch arguments,
// saved settings, the messages of failures and of a locked receiver), the kick-out, the loading overlay and the
// list's scroller.

#include "tests/ui/UiTestApp.h"

#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/ui/kit/Frames.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/kit/Modal.h"
#include "app/ui/windows/QVContentSharingClickRecognizer.h"
#include "app/ui/windows/QVContentSharingViewController.h"
#include "app/ui/windows/QVContentSharingWindowController.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/Artifacts.h"

#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Keys = QVDeviceDictionaryKeys;
using Controller = QVContentSharingViewController;

constexpr const char* kUid = "RX-42";

struct SwitchCall {
    std::string uid;
    int32_t type;
    int32_t index;
    int32_t width;
    int32_t height;
    bool autoStart;
};

// The core as the chooser sees it, with what it was asked recorded. Lists are handed out on the global queue, so
// everything is guarded.
class RecordingCore : public Controller::Core {
public:
    platform::Array getDisplayList() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++displayFetches;
        return displays;
    }
    platform::Array getWindowList() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++windowFetches;
        return windows;
    }
    bool getAppIsOnScreen() override {
        std::lock_guard<std::mutex> lock(mutex);
        return appOnScreen;
    }
    void bringWindowToFront(int32_t pid) override { fronted.push_back(pid); }
    int32_t getState(const std::string&) override { return state; }
    bool isLocked(const std::string&) override { return locked; }
    void enableTouchBack(const std::string& uid) override { touchBack.push_back("on " + uid); }
    void disableTouchBack(const std::string& uid) override { touchBack.push_back("off " + uid); }
    // Answers on the main queue, as the core does once the switch has run elsewhere.
    void switchStreamContent(const std::string& uid, int32_t type, int32_t index, int32_t width, int32_t height,
                             bool autoStart, std::function<void(int)> done) override {
        switches.push_back({uid, type, index, width, height, autoStart});
        if (holdSwitch) {
            held = std::move(done);
            return;
        }
        platform::dispatch::Queue::main().async([done = std::move(done), result = switchResult] { done(result); });
    }
    void logOp(int operation) override { ops.push_back(std::to_string(operation)); }
    void logOp(int operation, const std::string& text) override {
        ops.push_back(std::to_string(operation) + " " + text);
    }
    void log(int level, const std::string& message) override { lines.push_back(std::to_string(level) + " " + message); }
    void logError(const std::string& message) override { errors.push_back(message); }
    std::optional<platform::Dictionary> contentSharingEntry(const std::string& uid) override {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = settings.find(uid);
        return found != settings.end() ? std::optional<platform::Dictionary>(found->second) : std::nullopt;
    }
    void saveContentSharingValue(const std::string& uid, const std::string& key,
                                 const platform::Value& value) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = settings.find(uid); found != settings.end()) {
            found->second.set(key, value);
        }
    }
    void showModeratorModeWarning() override { messages.push_back("moderator"); }
    void showOpenWindowContentSharingFailedError() override { messages.push_back("window failed"); }
    void postShowOpenDesktopSharingFailedDialog() override { messages.push_back("desktop failed"); }

    std::mutex mutex;
    platform::Array displays;
    platform::Array windows;
    bool appOnScreen = true;
    std::atomic<int> displayFetches{0};
    std::atomic<int> windowFetches{0};
    std::map<std::string, platform::Dictionary> settings;

    int32_t state = 5;
    bool locked = false;
    int switchResult = 0;
    // A switch that takes its time: the answer waits in `held` until the test gives it.
    bool holdSwitch = false;
    // A held answer is taken out when given (std::exchange), as the core drops it once called: it holds the core.
    std::function<void(int)> held;
    std::vector<SwitchCall> switches;
    std::vector<int32_t> fronted;
    std::vector<std::string> touchBack;
    std::vector<std::string> ops;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::vector<std::string> messages;
};

platform::Dictionary displayRecord(uint32_t id, double width, double height) {
    return {
        {"DisplayID", id}, {"DisplayWidth", width}, {"DisplayHeight", height}, {"DisplayImageData", platform::Bytes{}}};
}

platform::Dictionary windowRecord(uint32_t number, const std::string& owner, const std::string& name, double width,
                                  double height, int32_t pid = 4000) {
    return {{"WindowNumber", number}, {"WindowOwnerPID", pid}, {"WindowOwnerName", owner},
            {"WindowName", name},     {"WindowWidth", width},  {"WindowHeight", height}};
}

platform::Dictionary entry(int32_t tab, int32_t displayIndex, uint32_t displayId, int32_t windowIndex,
                           uint32_t windowId) {
    return {{Keys::kKeyContentSharingTabIndex, tab},
            {Keys::kKeyContentSharingDisplayIndex, displayIndex},
            {Keys::kKeyContentSharingDisplayId, displayId},
            {Keys::kKeyContentSharingWindowIndex, windowIndex},
            {Keys::kKeyContentSharingWindowId, windowId}};
}

class ContentSharing : public testing::Test {
protected:
    void SetUp() override {
        core->displays = {displayRecord(11, 1280, 720), displayRecord(12, 2560, 1600)};
        core->windows = {windowRecord(0x400001, "XClock", "xclock", 164, 164),
                         windowRecord(0x400002, "XLogo", "xlogo", 100, 100),
                         windowRecord(0x400003, "XEyes", "", 150, 100)};
        core->settings[kUid] = entry(0, 0, 0, -1, 0);
    }
    void TearDown() override {
        window.reset();
        QTest::qWait(20);
    }

    // A new chooser for the receiver, shown (as the opener does) and settled once its lists have come.
    Controller& open(const std::optional<std::string>& uid = std::string(kUid)) {
        window = std::make_unique<QVContentSharingWindowController>();
        auto owned = std::make_unique<Controller>(core);
        Controller* made = owned.get();
        window->setContentViewController(std::move(owned));
        made->setBackgroundColor(QColor(30, 30, 30));
        made->setBoxBackground(QColor(30, 30, 30));
        if (uid) {
            made->setUid(*uid);
        }
        window->showWindow();
        settle(*made);
        return *made;
    }
    Controller& controller() { return *static_cast<Controller*>(window->contentViewController()); }

    // Lets the fetches run and their results reach the window.
    void settle(Controller& chooser) {
        EXPECT_TRUE(uitest::waitUntil([&] {
            return chooser.tabIndex() == 0 ? chooser.displayCount().has_value() : chooser.windowCount().has_value();
        }));
        QTest::qWait(50);
    }

    // Runs the action inside a modal run of the window: whether the action ended the run.
    bool endsModalRun(const std::function<void()>& action) {
        auto running = std::make_shared<bool>(true);
        QTimer::singleShot(0, [action, running] {
            action();
            // A run the action did not end is ended here, later, so the test goes on.
            QTimer::singleShot(500, [running] {
                if (*running) {
                    kit::Modal::stop(-1);
                }
            });
        });
        const int response = kit::Modal::run(window->window());
        *running = false;
        return response != -1;
    }

    static bool looksSelected(QVContentBox* box) {
        return box->borderColor() == Controller::selectBorderSelectedColor() &&
               box->titleColor() == Controller::selectTextSelectedColor();
    }
    static bool looksUnselected(QVContentBox* box) {
        return box->borderColor() == Controller::selectBorderColor() &&
               box->titleColor() == Controller::selectTextColor();
    }

    static void click(QVContentSharingClickRecognizer* recognizer) {
        ASSERT_NE(recognizer, nullptr);
        emit recognizer->recognized(recognizer);
    }

    kit::MainQueueBinding binding;
    std::shared_ptr<RecordingCore> core = std::make_shared<RecordingCore>();
    std::unique_ptr<QVContentSharingWindowController> window;
};

TEST(ContentSharingRules, SizeRule) {
    struct Case {
        int32_t width;
        int32_t height;
        std::optional<std::pair<int32_t, int32_t>> size;
    };
    const Case cases[] = {
        {1280, 720, {{1920, 1080}}},  {2560, 1600, {{1920, 1200}}}, {1366, 768, {{1920, 1079}}},
        {1920, 1200, {{1920, 1200}}}, {1440, 1080, {{1440, 1080}}}, {2560, 1080, {{2560, 1080}}},
        {1024, 1280, {{1024, 1280}}}, {0, 100, std::nullopt},       {0, 0, std::nullopt},
        {-1, -2000000, std::nullopt}, {100, 50, {{1920, 960}}},
    };
    for (const Case& c : cases) {
        const std::optional<Controller::StreamSize> size = Controller::sizeRule(c.width, c.height);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.width << "x" << c.height;
        if (size) {
            EXPECT_EQ(static_cast<int32_t>(size->width), c.size->first) << c.width << "x" << c.height;
            EXPECT_EQ(static_cast<int32_t>(size->height), c.size->second) << c.width << "x" << c.height;
        }
    }
}

TEST(ContentSharingRules, WindowTitlesReadTitleFirstThenTheApplication) {
    struct Case {
        const char* owner;
        const char* name;
        const char* title;
    };
    const Case cases[] = {
        {"Gnome-terminal", "ann@desk: ~/talk", "ann@desk: ~/talk \u2013 Gnome-terminal"},
        {"XLogo", "xlogo", "xlogo"},
        {"XLogo", "", "XLogo"},
        {"", "xlogo", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Controller::windowTitle(windowRecord(1, c.owner, c.name, 1, 1)), QString::fromUtf8(c.title))
            << c.owner << "|" << c.name;
    }
    EXPECT_EQ(Controller::windowTitle(platform::Dictionary{{"WindowNumber", 1u}}), "");
}

TEST_F(ContentSharing, TheWindowGridGrowsByRowsOfThreeFrom296Points) {
    struct Case {
        size_t count;
        double height;
        std::vector<platform::Point> origins; // y-up, checked for the boxes given
    };
    const Case cases[] = {
        {0, 296, {}},
        {6, 296, {{16, 182}, {191, 182}, {366, 182}, {16, 63}, {191, 63}, {366, 63}}},
        {7, 357, {{16, 243}, {191, 243}, {366, 243}, {16, 124}, {191, 124}, {366, 124}, {16, 5}}},
    };
    for (const Case& c : cases) {
        core->windows.clear();
        for (size_t i = 0; i < c.count; ++i) {
            core->windows.push_back(
                windowRecord(static_cast<uint32_t>(100 + i), "App", "w" + std::to_string(i), 640, 480));
        }
        core->settings[kUid] = entry(1, 0, 0, -1, 0);
        Controller& chooser = open();
        ASSERT_EQ(chooser.appList().size(), c.count);
        EXPECT_EQ(chooser.scrollView()->documentView()->height(), c.height) << c.count;
        for (size_t i = 0; i < c.origins.size(); ++i) {
            const platform::Rect frame = kit::frame(*chooser.appList()[i]);
            EXPECT_EQ(frame.origin.x, c.origins[i].x) << c.count << " #" << i;
            EXPECT_EQ(frame.origin.y, c.origins[i].y) << c.count << " #" << i;
            EXPECT_EQ(frame.size.width, 170);
            EXPECT_EQ(frame.size.height, 114);
        }
        window.reset();
    }
}

TEST_F(ContentSharing, AFirstOpeningPreselectsTheFirstOfAtMostTwoDisplays) {
    core->displays.push_back(displayRecord(13, 800, 600));
    Controller& chooser = open();
    EXPECT_EQ(chooser.tabIndex(), 0);
    EXPECT_TRUE(chooser.boxEntireScreen()->isVisible());
    EXPECT_FALSE(chooser.boxAppWindow()->isVisible());
    ASSERT_EQ(chooser.screenList().size(), 2u);
    EXPECT_TRUE(chooser.screenList()[0]->isVisible());
    EXPECT_TRUE(chooser.screenList()[1]->isVisible());
    EXPECT_EQ(chooser.screenIndex(), 0);
    EXPECT_TRUE(looksSelected(chooser.screenList()[0]));
    EXPECT_TRUE(looksUnselected(chooser.screenList()[1]));
    EXPECT_TRUE(chooser.btnSelect()->isEnabled());
    EXPECT_EQ(chooser.btnEntireScreen()->titleColor(), Controller::tabTextSelectedColor());
    EXPECT_EQ(chooser.btnAppWindow()->titleColor(), Controller::tabTextColor());

    // Choosing the tab again fetches nothing and keeps the selection.
    chooser.btnAction(chooser.btnEntireScreen());
    QTest::qWait(50);
    EXPECT_EQ(core->displayFetches, 1);
    EXPECT_EQ(chooser.screenIndex(), 0);
    EXPECT_EQ(core->ops, std::vector<std::string>{"18"});
}

TEST_F(ContentSharing, AClickInOneTabClearsTheOtherTabsSelection) {
    Controller& chooser = open();
    ASSERT_EQ(chooser.screenIndex(), 0);
    chooser.btnAction(chooser.btnAppWindow());
    settle(chooser);
    ASSERT_EQ(chooser.appList().size(), 3u);
    EXPECT_EQ(chooser.screenIndex(), 0); // switching tabs alone keeps it

    click(chooser.windowClickRecognizer(1, false));
    EXPECT_EQ(chooser.appIndex(), 1);
    EXPECT_EQ(chooser.appWindowId(), 0x400002u);
    EXPECT_EQ(chooser.screenIndex(), -1);
    EXPECT_TRUE(looksSelected(chooser.appList()[1]->box()));
    EXPECT_TRUE(looksUnselected(chooser.appList()[0]->box()));
    EXPECT_TRUE(looksUnselected(chooser.screenList()[0]));
    EXPECT_TRUE(chooser.btnSelect()->isEnabled());

    chooser.btnAction(chooser.btnEntireScreen());
    EXPECT_FALSE(chooser.btnSelect()->isEnabled()); // no display chosen on this tab
    click(chooser.screenClickRecognizer(1, false));
    EXPECT_EQ(chooser.screenIndex(), 1);
    EXPECT_EQ(chooser.appIndex(), -1);
    EXPECT_EQ(chooser.appWindowId(), 0u);
    EXPECT_TRUE(looksUnselected(chooser.appList()[1]->box()));
    EXPECT_TRUE(looksSelected(chooser.screenList()[1]));
    EXPECT_EQ(core->ops, (std::vector<std::string>{"19", "21 WINDOW INDEX: 1", "18", "21 DISPLAY INDEX: 1"}));
}

TEST_F(ContentSharing, TheSavedWindowIsFoundByItsNumberAndAClosedOneLeavesNoSelection) {
    // Saved at position 0; the window now lists second.
    core->settings[kUid] = entry(1, 0, 0, 0, 0x400002);
    Controller& chooser = open();
    EXPECT_EQ(chooser.tabIndex(), 1);
    EXPECT_EQ(chooser.appIndex(), 1);
    EXPECT_EQ(chooser.appWindowId(), 0x400002u);
    EXPECT_TRUE(looksSelected(chooser.appList()[1]->box()));
    EXPECT_TRUE(chooser.btnSelect()->isEnabled());
    window.reset();

    core->settings[kUid] = entry(1, 0, 0, 2, 0x4000FF);
    Controller& again = open();
    EXPECT_EQ(again.appIndex(), -1);
    EXPECT_EQ(again.appWindowId(), 0u);
    EXPECT_FALSE(again.btnSelect()->isEnabled());
}

TEST_F(ContentSharing, AListingTakenWhileThisWindowIsNotShownIsNotAdopted) {
    core->settings[kUid] = entry(1, 0, 0, -1, 0);
    Controller& chooser = open();
    ASSERT_EQ(chooser.appList().size(), 3u);
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->windows.pop_back();
        core->appOnScreen = false;
    }
    chooser.checkIfWindowsInListIsAllOnScreen();
    EXPECT_TRUE(uitest::waitUntil([&] { return core->windowFetches == 2; }));
    QTest::qWait(50);
    EXPECT_EQ(chooser.appList().size(), 3u);
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->appOnScreen = true;
    }
    chooser.checkIfWindowsInListIsAllOnScreen();
    EXPECT_TRUE(uitest::waitUntil([&] { return chooser.appList().size() == 2u; }));
}

TEST_F(ContentSharing, ADoubleClickedWindowIsSwitchedToAtTheRuleSizeAndSavedWithoutItsTitleInTheLog) {
    core->windows = {windowRecord(0x400001, "Secret Mail", "Inbox (3) - private", 1366, 768, 4242)};
    core->settings[kUid] = entry(1, 0, 0, -1, 0);
    Controller& chooser = open();
    ASSERT_EQ(chooser.appList().size(), 1u);
    EXPECT_TRUE(endsModalRun([&] {
        click(chooser.windowClickRecognizer(0, false));
        click(chooser.windowClickRecognizer(0, true));
    }));
    ASSERT_EQ(core->switches.size(), 1u);
    const SwitchCall& call = core->switches[0];
    EXPECT_EQ(call.uid, kUid);
    EXPECT_EQ(call.type, 1);
    EXPECT_EQ(call.index, 0x400001);
    EXPECT_EQ(call.width, 1920);
    EXPECT_EQ(call.height, 1079);
    EXPECT_TRUE(call.autoStart);
    EXPECT_EQ(core->fronted, std::vector<int32_t>{4242});
    EXPECT_EQ(core->touchBack, std::vector<std::string>{std::string("off ") + kUid});
    EXPECT_EQ(core->settings[kUid], entry(1, 0, 0, 0, 0x400001));
    EXPECT_TRUE(core->messages.empty());
    EXPECT_EQ(core->ops.back(), "22 WINDOW INDEX: 0");
    for (const std::string& line : core->lines) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("Inbox"), std::string::npos) << line;
    }
    EXPECT_NE(std::find(core->lines.begin(), core->lines.end(), "7 WINDOW: " + std::to_string(0x400001)),
              core->lines.end());
}

TEST_F(ContentSharing, AFailedWindowSwitchRestoresThePreviousChoice) {
    core->settings[kUid] = entry(1, 0, 0, 0, 0x400001);
    core->switchResult = -987;
    Controller& chooser = open();
    ASSERT_EQ(chooser.appIndex(), 0);
    click(chooser.windowClickRecognizer(2, false));
    ASSERT_EQ(chooser.appIndex(), 2);
    EXPECT_TRUE(endsModalRun([&] { chooser.btnAction(chooser.btnSelect()); }));
    ASSERT_EQ(core->switches.size(), 1u);
    EXPECT_EQ(core->switches[0].index, 0x400003);
    EXPECT_EQ(chooser.appIndex(), 0);
    EXPECT_EQ(chooser.appWindowId(), 0x400001u);
    EXPECT_EQ(core->settings[kUid], entry(1, 0, 0, 0, 0x400001));
    EXPECT_EQ(core->touchBack, std::vector<std::string>{std::string("off ") + kUid});
    EXPECT_EQ(core->errors, std::vector<std::string>{
                                "QV.sharedInstance().switchStreamContent(): SWITCH THE STREAM CONTENT FAILED. -987"});
    EXPECT_EQ(core->messages, std::vector<std::string>{"window failed"});
    EXPECT_EQ(core->ops.back(), std::string("20 UID=") + kUid + ", TAB=1, SCREEN=-1, WINDOW=2");
    window.reset();

    Controller& again = open();
    EXPECT_EQ(again.appIndex(), 0);
    EXPECT_TRUE(looksSelected(again.appList()[0]->box()));
}

// The core answers a switch later (it makes a new source and may meet a receiver that holds the old one). Until
// then the chooser shows its loading overlay, its run goes on, and a second SELECT asks for nothing more; the answer
// ends the run. A chooser closed before the answer (the close button) still gets the choice saved.
TEST_F(ContentSharing, TheRunGoesOnUntilTheCoreAnswersTheSwitch) {
    core->holdSwitch = true;
    core->settings[kUid] = entry(0, 1, 0, -1, 0);
    Controller& chooser = open();
    bool overlayWhileWaiting = false;
    EXPECT_TRUE(endsModalRun([&] {
        chooser.btnAction(chooser.btnSelect());
        chooser.btnAction(chooser.btnSelect());
        // Later, inside the same run: the overlay is up and nothing was answered yet.
        QTimer::singleShot(100, [&] {
            overlayWhileWaiting = chooser.loading()->isVisible();
            std::exchange(core->held, nullptr)(0);
        });
    }));
    EXPECT_TRUE(overlayWhileWaiting);
    EXPECT_FALSE(chooser.loading()->isVisible());
    EXPECT_EQ(core->switches.size(), 1u) << "the second SELECT waited for the first";
    EXPECT_EQ(core->settings[kUid], entry(0, 1, 12, -1, 0));
    window.reset();

    core->switches.clear();
    core->touchBack.clear();
    core->settings[kUid] = entry(1, 0, 0, -1, 0);
    Controller& closing = open();
    click(closing.windowClickRecognizer(1, false));
    EXPECT_TRUE(endsModalRun([&] {
        closing.btnAction(closing.btnSelect());
        closing.windowShouldClose();
    }));
    window.reset();
    ASSERT_EQ(core->switches.size(), 1u);
    std::exchange(core->held, nullptr)(0);
    EXPECT_EQ(core->settings[kUid], entry(1, 0, 0, 1, 0x400002));
    EXPECT_EQ(core->fronted, std::vector<int32_t>{4000});
    EXPECT_EQ(core->touchBack, std::vector<std::string>{std::string("off ") + kUid});
    EXPECT_TRUE(core->messages.empty()) << "nothing is shown once the chooser has gone";
}

TEST_F(ContentSharing, ADisplaySwitchPassesThePositionAndSavesTheDisplay) {
    core->settings[kUid] = entry(0, 1, 0, -1, 0);
    Controller& chooser = open();
    ASSERT_EQ(chooser.screenIndex(), 1);
    EXPECT_TRUE(endsModalRun([&] { chooser.btnAction(chooser.btnSelect()); }));
    ASSERT_EQ(core->switches.size(), 1u);
    EXPECT_EQ(core->switches[0].type, 0);
    EXPECT_EQ(core->switches[0].index, 1);
    EXPECT_EQ(core->switches[0].width, 1920);
    EXPECT_EQ(core->switches[0].height, 1200);
    EXPECT_EQ(core->settings[kUid], entry(0, 1, 12, -1, 0));
    EXPECT_EQ(core->touchBack, std::vector<std::string>{std::string("on ") + kUid});
    EXPECT_TRUE(core->messages.empty());
}

TEST_F(ContentSharing, DisplayFailuresLeaveTheSettingsAndOfferThePrivacySettings) {
    struct Case {
        platform::Array displays;
        int32_t savedIndex;
        int result;
        std::string error;
    };
    const Case cases[] = {
        {{displayRecord(11, 1280, 720)}, 1, 0, "THE DISPLAY INDEX IS OUT OF RANGE."},
        {{}, 0, 0, "THE DISPLAY INDEX IS OUT OF RANGE."},
        {{displayRecord(11, 0, 720)}, 0, 0, "THE INFORMATION OF THE DISPLAY IS INVALID."},
        {{platform::Dictionary{{"DisplayID", 11u}}}, 0, 0, "THE INFORMATION OF THE DISPLAY IS INVALID."},
        {{displayRecord(11, 1280, 720)}, 0, -5, "SWITCH THE STREAM CONTENT FAILED. -5"},
    };
    for (const Case& c : cases) {
        core->displays = c.displays;
        core->switchResult = c.result;
        core->settings[kUid] = entry(0, c.savedIndex, 0, -1, 0);
        core->errors.clear();
        core->messages.clear();
        Controller& chooser = open();
        EXPECT_TRUE(chooser.btnSelect()->isEnabled());
        EXPECT_TRUE(endsModalRun([&] { chooser.doSelectAction(); }));
        EXPECT_EQ(core->errors, std::vector<std::string>{"QV.sharedInstance().switchStreamContent(): " + c.error});
        EXPECT_EQ(core->messages, std::vector<std::string>{"desktop failed"});
        EXPECT_EQ(core->settings[kUid], entry(0, c.savedIndex, 0, -1, 0));
        window.reset();
    }
    EXPECT_TRUE(core->touchBack.empty());
}

TEST_F(ContentSharing, ALockedReceiverGetsTheModeratorWarningOnlyWhenNotProjecting) {
    struct Case {
        int32_t state;
        int result;
        bool autoStart;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {4, 0, false, {"moderator"}},
        {4, -1, false, {"moderator"}},
        {5, 0, true, {}},
        {6, -1, true, {}},
    };
    core->locked = true;
    for (const Case& c : cases) {
        core->state = c.state;
        core->switchResult = c.result;
        core->switches.clear();
        core->messages.clear();
        Controller& chooser = open();
        EXPECT_TRUE(endsModalRun([&] { chooser.doSelectAction(); }));
        ASSERT_EQ(core->switches.size(), 1u);
        EXPECT_EQ(core->switches[0].autoStart, c.autoStart) << c.state;
        EXPECT_EQ(core->messages, c.messages) << c.state << " " << c.result;
        window.reset();
    }
}

TEST_F(ContentSharing, WithoutUidNothingIsSwitched) {
    Controller& chooser = open(std::nullopt);
    EXPECT_TRUE(endsModalRun([&] { chooser.doSelectAction(); }));
    EXPECT_TRUE(core->switches.empty());
    EXPECT_EQ(core->errors, std::vector<std::string>{"QV.sharedInstance().switchStreamContent(): THE UID IS NULL."});
    EXPECT_EQ(core->messages, std::vector<std::string>{"window failed"});
}

TEST_F(ContentSharing, AKickOutOfThisReceiverFromALibraryThreadEndsTheRun) {
    Controller& chooser = open();
    const auto postFromThread = [](const std::string& uid) {
        std::thread([uid] {
            platform::NotificationCenter::defaultCenter().post("KickOut", {{"UID", uid}, {"REASON", 3}});
        }).join();
    };
    // Another receiver: the run goes on until the test ends it.
    EXPECT_FALSE(endsModalRun([&] { postFromThread("RX-7"); }));
    EXPECT_TRUE(endsModalRun([&] { postFromThread("rx-42"); }));
    EXPECT_TRUE(core->switches.empty());
    (void)chooser;
}

TEST_F(ContentSharing, TheCloseButtonEndsTheRunWithoutSwitching) {
    Controller& chooser = open();
    EXPECT_TRUE(endsModalRun([&] { EXPECT_FALSE(chooser.windowShouldClose()); }));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(core->switches.empty());
}

TEST_F(ContentSharing, TheLoadingNoticesShowAndHideTheOverlayWithItsSpinnerInTheWindowsMiddle) {
    Controller& chooser = open();
    platform::NotificationCenter::defaultCenter().post(Controller::kShowLoadingNotice);
    EXPECT_TRUE(uitest::waitUntil([&] { return chooser.loading()->isVisible(); }));
    QWidget& shown = *window->window();
    const QWidget* spinner = chooser.loading()->progressIndicator();
    const QRect drawn(spinner->mapTo(&shown, QPoint(0, 0)), spinner->size());
    EXPECT_LE((drawn.center() - shown.rect().center()).manhattanLength(), 1);
    platform::NotificationCenter::defaultCenter().post(Controller::kHideLoadingNotice);
    EXPECT_TRUE(uitest::waitUntil([&] { return !chooser.loading()->isVisible(); }));
}

TEST_F(ContentSharing, TheScrollerShowsWhileScrollingAndHidesASecondAfterTheLastScroll) {
    core->windows.clear();
    for (uint32_t i = 0; i < 12; ++i) {
        core->windows.push_back(windowRecord(100 + i, "App", "w", 640, 480));
    }
    core->settings[kUid] = entry(1, 0, 0, -1, 0);
    Controller& chooser = open();
    QVContentSharingScrollView* scroll = chooser.scrollView();
    QVContentSharingVerticalScroller* scroller = scroll->verticalScroller();
    EXPECT_TRUE(uitest::waitUntil([&] { return !scroller->isVisible(); }));

    QElapsedTimer sinceLastScroll;
    scroll->verticalScrollBar()->setValue(60);
    sinceLastScroll.start();
    EXPECT_TRUE(scroller->isVisible());
    // Whatever frame it is given, it keeps 5 points above and below the list.
    scroller->setGeometry(scroller->x(), 40, scroller->width(), 30);
    scroller->update();
    EXPECT_TRUE(uitest::waitUntil([&] { return kit::frame(*scroller).size.height == 286; }, 2000));
    const platform::Rect pinned = kit::frame(*scroller);
    EXPECT_EQ(pinned.origin.y, 5);
    EXPECT_EQ(pinned.size.height, 286);
    QTest::qWait(600);
    scroll->verticalScrollBar()->setValue(120);
    sinceLastScroll.restart();
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_EQ(scroller->value(), 120);
    ASSERT_TRUE(uitest::waitUntil([&] { return !scroller->isVisible(); }));
    EXPECT_GE(sinceLastScroll.elapsed(), QVContentSharingScrollView::kAutoHideMs);
    EXPECT_EQ(scroll->autoHideTimer(), nullptr);
}

TEST_F(ContentSharing, ScrollingShowsALightKnobOverTheWindowsColourAndNoBlackBar) {
    core->windows.clear();
    for (uint32_t i = 0; i < 12; ++i) {
        core->windows.push_back(windowRecord(100 + i, "App", "w", 640, 480));
    }
    core->settings[kUid] = entry(1, 0, 0, -1, 0);
    Controller& chooser = open();
    // The main window opens the chooser on this colour.
    const QColor dark(6, 30, 42);
    chooser.setBoxBackground(dark);
    QVContentSharingScrollView* scroll = chooser.scrollView();
    scroll->verticalScrollBar()->setValue(60);
    QVContentSharingVerticalScroller* scroller = scroll->verticalScroller();
    ASSERT_TRUE(scroller->isVisible());
    QWidget& shown = *window->window();
    const QImage image = uitest::grabImage(shown);
    image.save(QString::fromStdString(testsupport::artifactPath("chooser-offscreen", "window-tab-scrolled.png")));

    const QRect bar(scroller->mapTo(&shown, QPoint(0, 0)), scroller->size());
    int knob = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        for (int x = bar.left(); x <= bar.right(); ++x) {
            const QColor got = image.pixelColor(x, y);
            ASSERT_GE(got.lightness(), dark.lightness() - 4) << "darker than the window at " << x << "," << y;
            knob += got.lightness() > dark.lightness() + 40 ? 1 : 0;
        }
    }
    EXPECT_GT(knob, bar.height()) << "the knob stands out from the window's colour";
}

} // namespace
