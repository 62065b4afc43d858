// The windows' notices, dialog requests, observer registration and dispatch helpers, as an observer on the default
// centre sees them.

#include <gtest/gtest.h>

#include "app/core/QVNotificationNames.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/main/UINotificationNames.h"
#include "app/ui/main/UINotifications.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LocalizedText.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Dictionary;
using platform::NotificationCenter;
namespace names = QVNotificationNames;
namespace ui = UINotificationNames;

// Every notice of the given names, in the order posted.
class Recorder {
public:
    explicit Recorder(const std::vector<std::string>& watched) {
        for (const std::string& name : watched) {
            NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& notice) { notices.push_back(notice); });
        }
    }
    ~Recorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<platform::Notification> notices;
};

class UINotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::LocalizedText::install({{"OK", "Fine"},
                                          {"CANCEL", "Never mind"},
                                          {"AUDIO_DRIVER_REQUIRED", "Get the driver?"},
                                          {"OPEN_DESKTOP_SHARING_FAILED", "No screen for you."},
                                          {"KICK_OUT", "%@ sent you away (100%)."}});
    }
    void TearDown() override { platform::LocalizedText::install({}); }
};

TEST_F(UINotificationsTest, PostersPostTheirNameAndPayloadWithNoSender) {
    struct Case {
        const char* name;
        std::function<void()> post;
        std::string expectedName;
        Dictionary payload;
    };
    const Case cases[] = {
        {"named", [] { postNotificationNamed("Anything@Here"); }, "Anything@Here", {}},
        {"show loading", [] { postShowLoading(); }, "@ShowLoading", {}},
        {"hide loading", [] { postHideLoading(); }, "@HideLoading", {}},
        {"with UID", [] { postNotificationWithUid("r1", "Some@Name"); }, "Some@Name", {{"UID", "r1"}}},
        {"show login dialog",
         [] { postShowLoginDialog("r1", 2); },
         "@ShowLoginDialog",
         {{"UID", "r1"}, {"VALUE", int32_t{2}}}},
        {"hide login dialog", [] { postHideLoginDialog("r1"); }, "@HideLoginDialog", {{"UID", "r1"}}},
        {"login cancel", [] { postLoginDialogCancelAction("r1"); }, "@LoginDialogCancelAction", {{"UID", "r1"}}},
        {"login ok",
         [] { postLoginDialogOkAction("r1", "0042"); },
         "@LoginDialogOkAction",
         {{"UID", "r1"}, {"VALUE", "0042"}}},
        {"reload favourites", [] { postReloadFavoriteList(); }, "@ReloadFavoriteList", {}},
        {"stream source error",
         [] { postErrorStreamSource("r1", 4000000000u, -985); },
         "@ErrorStreamSource",
         {{"UID", "r1"}, {"STREAM_ID", uint32_t{4000000000u}}, {"ERROR", int32_t{-985}}}},
        {"shortcut", [] { postShortcutNotification("ShortcutCommandQ"); }, "ShortcutCommandQ", {}},
        {"command Q", [] { postShortcutCommandQ(); }, "ShortcutCommandQ", {}},
        {"command minus", [] { postShortcutCommandMinus(); }, "ShortcutCommandMinus", {}},
        {"command M", [] { postShortcutCommandM(); }, "ShortcutCommandM", {}},
        {"command H", [] { postShortcutCommandH(); }, "ShortcutCommandH", {}},
        {"option command H", [] { postShortcutOptionCommandH(); }, "ShortcutOptionCommandH", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder({c.expectedName});
        const std::thread::id poster = std::this_thread::get_id();
        std::thread::id deliveredOn;
        NotificationCenter::defaultCenter().addObserver(
            &deliveredOn, c.expectedName,
            [&](const platform::Notification&) { deliveredOn = std::this_thread::get_id(); });
        c.post();
        NotificationCenter::defaultCenter().removeObserver(&deliveredOn);
        ASSERT_EQ(recorder.notices.size(), 1u);
        EXPECT_EQ(recorder.notices[0].userInfo, c.payload);
        EXPECT_EQ(recorder.notices[0].object, nullptr);
        EXPECT_EQ(deliveredOn, poster) << "synchronous, on the calling thread";
    }
}

TEST_F(UINotificationsTest, AReceiverErrorIsPostedUnderTheUidFirstAndThenInGeneral) {
    const std::string uid = "00:11:22:33:44:55";
    Recorder recorder({uid + "@ReceiverError", "@ReceiverError"});
    postReceiverError(uid, -974);
    ASSERT_EQ(recorder.notices.size(), 2u);
    EXPECT_EQ(recorder.notices[0].name, "00:11:22:33:44:55@ReceiverError");
    EXPECT_EQ(recorder.notices[0].userInfo, (Dictionary{{"ERROR", int32_t{-974}}}));
    EXPECT_EQ(recorder.notices[1].name, "@ReceiverError");
    EXPECT_EQ(recorder.notices[1].userInfo, (Dictionary{{"UID", uid}, {"ERROR", int32_t{-974}}}));
}

TEST_F(UINotificationsTest, DialogRequestsCarryTheirLocalisedTextsAndActions) {
    struct Case {
        const char* name;
        std::function<void()> post;
        Dictionary payload;
    };
    const Case cases[] = {
        {"audio driver",
         [] { postShowAudioDriverRequiredDialog(); },
         {{"TYPE", int32_t{1}},
          {"MESSAGE", "Get the driver?"},
          {"VALUE", int32_t{2}},
          {"TITLE1", "Fine"},
          {"TITLE2", "Never mind"},
          {"ACTION", "DownloadAudioDriver"}}},
        {"desktop sharing",
         [] { postShowOpenDesktopSharingFailedDialog(); },
         {{"TYPE", int32_t{2}},
          {"MESSAGE", "No screen for you."},
          {"VALUE", int32_t{1}},
          {"TITLE1", "Fine"},
          {"ACTION", "ShowPrivacyScreenCapture"}}},
        {"kick-out: the name takes the place of %@ and is never read as a format",
         [] { postShowKickOutDialog("Room %@ %s %n"); },
         {{"TYPE", int32_t{1}},
          {"MESSAGE", "Room %@ %s %n sent you away (100%)."},
          {"VALUE", int32_t{1}},
          {"TITLE1", "Fine"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder({names::kShowDialog});
        c.post();
        ASSERT_EQ(recorder.notices.size(), 1u);
        EXPECT_EQ(recorder.notices[0].userInfo, c.payload);
    }
}

TEST_F(UINotificationsTest, AKickOutTextWithoutEntryShowsItsKeyAndNoName) {
    platform::LocalizedText::install({});
    Recorder recorder({names::kShowDialog});
    postShowKickOutDialog("Meeting room");
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(*recorder.notices[0].userInfo.getString("MESSAGE"), "KICK_OUT");
    EXPECT_EQ(*recorder.notices[0].userInfo.getString("TITLE1"), "OK");
}

TEST_F(UINotificationsTest, ReAddingAnObserverLeavesOneRegistration) {
    int observer = 0;
    int sender = 0;
    int handled = 0;
    int handledForSender = 0;
    for (int i = 0; i < 3; ++i) {
        reAddObserver(
            &observer, [&](const platform::Notification&) { ++handled; }, "@Twice");
        reAddObserver(
            &observer, [&](const platform::Notification&) { ++handledForSender; }, "@FromSender", &sender);
    }
    NotificationCenter::defaultCenter().post("@Twice");
    NotificationCenter::defaultCenter().post("@FromSender", {}, &sender);
    NotificationCenter::defaultCenter().post("@FromSender", {}, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(handledForSender, 1);
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST(DispatchHelpersTest, CallbacksRunOnceWhereAskedAndNeverInsideTheCall) {
    platform::dispatch::runMainLoopUntil([] { return true; }, std::chrono::milliseconds(0));
    std::atomic<int> global{0};
    std::atomic<bool> globalOnMain{true};
    std::vector<std::string> mainRan;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration afterMilliseconds{};

    dispatchMainAfterSeconds(0, [&] { mainRan.push_back("after 0 s"); });
    dispatchMainAsync([&] { mainRan.push_back("async"); });
    dispatchMainAfterMilliseconds(150, [&] {
        afterMilliseconds = std::chrono::steady_clock::now() - start;
        mainRan.push_back("after 150 ms");
    });
    dispatchGlobalAsync([&] {
        globalOnMain = platform::dispatch::isMainThread();
        ++global;
    });
    EXPECT_TRUE(mainRan.empty()) << "ran inside the call";

    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return mainRan.size() == 3 && global == 1; },
                                                     std::chrono::seconds(30)));
    platform::dispatch::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(mainRan.size(), 3u);
    EXPECT_EQ(mainRan.back(), "after 150 ms");
    EXPECT_GE(afterMilliseconds, std::chrono::milliseconds(150));
    EXPECT_EQ(global, 1);
    EXPECT_FALSE(globalOnMain);
}

} // namespace
