// The shared device list model: the window status names, creation, set-up of the update client and of the login
// observers, the login-code flow driven by real notices on the default centre, and the update events passed on to
// the windows.

#include <gtest/gtest.h>

#include "app/core/QVNotificationNames.h"
#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/UINotificationNames.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LocalizedText.h"
#include "source/Utils/KeyMaterial.h"
#include "tests/support/Shell.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Dictionary;
using platform::NotificationCenter;
using Status = QVDeviceList::Status;
namespace names = QVNotificationNames;
namespace ui = UINotificationNames;

// What the model asked of the core, in order.
class RecordingCore : public QVDeviceList::Core {
public:
    explicit RecordingCore(bool driverInstalled = false) : mDriverInstalled(driverInstalled) {}

    bool detectAudioDriver() override {
        note("detectAudioDriver");
        return mDriverInstalled;
    }
    void setAudioEnabled(bool enabled) override { note(enabled ? "enableAudio" : "disableAudio"); }
    void logIn(const std::string& uid, const std::string& code) override { note("logIn " + uid + " " + code); }
    void showError(const std::string& message) override { note("showError " + message); }
    void stopThumbnails(const std::string& uid) override { note("stopThumbnails " + uid); }
    void disconnect(const std::string& uid) override { note("disconnect " + uid); }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.clear();
    }
    // Waits (a limit that only catches a hang) until `count` calls were made.
    bool waitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mCalls.size() >= count; });
    }

private:
    void note(std::string call) {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.push_back(std::move(call));
        mChanged.notify_all();
    }

    const bool mDriverInstalled;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mCalls;
};

// Every notice of the watched names, in the order posted, from any thread.
class NoticeLog {
public:
    explicit NoticeLog(const std::vector<std::string>& watched) {
        for (const std::string& name : watched) {
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const platform::Notification& notice) {
                std::lock_guard<std::mutex> lock(mMutex);
                mNotices.push_back(notice);
            });
        }
    }
    ~NoticeLog() { NotificationCenter::defaultCenter().removeObserver(this); }
    NoticeLog(const NoticeLog&) = delete;
    NoticeLog& operator=(const NoticeLog&) = delete;

    std::vector<platform::Notification> notices() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNotices;
    }
    std::vector<std::string> namesPosted() {
        std::vector<std::string> posted;
        for (const auto& notice : notices()) {
            posted.push_back(notice.name);
        }
        return posted;
    }

private:
    std::mutex mMutex;
    std::vector<platform::Notification> mNotices;
};

const std::vector<std::string> kDialogNotices = {ui::kShowLoginDialog, ui::kHideLoginDialog, ui::kHideLoading,
                                                 ui::kLoginDialogCancelAction};

// The same calls, the disconnection after the thumbnails; the disconnection runs on a background queue, so it may
// come before or after what the notice's own thread calls next.
bool sameCalls(std::vector<std::string> got, std::vector<std::string> expected) {
    const auto stop = std::find(got.begin(), got.end(), "stopThumbnails r1");
    const auto disconnect = std::find(got.begin(), got.end(), "disconnect r1");
    EXPECT_TRUE(stop <= disconnect);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    return got == expected;
}

void post(const std::string& name, Dictionary payload) {
    NotificationCenter::defaultCenter().post(name, std::move(payload));
}

// An update configuration that names only the update address: a loopback port where nothing listens, so a check
// fails at once without a name to look up.
class UpdateConfiguration {
public:
    UpdateConfiguration() {
        testsupport::writeFile(mDir / "keys.json", R"({"updateUrl": "https://127.0.0.1:1/ota"})");
        EXPECT_EQ(mMaterial.load(mDir / "keys.json"), 0);
    }
    const PLX::KeyMaterial& material() const { return mMaterial; }

private:
    testsupport::TempDir mDir;
    PLX::KeyMaterial mMaterial;
};

class QVDeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::LocalizedText::install({{"LOGIN_TIMEOUT", "Too slow."}, {"OFFLINE", "Gone"}, {"PAUSED", "Held"}});
    }
    void TearDown() override { platform::LocalizedText::install({}); }

    QVDeviceList& makeModel(bool driverInstalled = false) {
        core = std::make_shared<RecordingCore>(driverInstalled);
        model = std::make_unique<QVDeviceList>(core, &configuration.material());
        return *model;
    }

    UpdateConfiguration configuration;
    std::shared_ptr<RecordingCore> core;
    std::unique_ptr<QVDeviceList> model;
};

TEST_F(QVDeviceListTest, StatusesComeFromRawValuesZeroToSixAndNameThemselves) {
    for (int64_t raw = 0; raw <= 6; ++raw) {
        const auto status = QVDeviceList::statusFromRawValue(raw);
        ASSERT_TRUE(status.has_value()) << raw;
        EXPECT_EQ(static_cast<int64_t>(*status), raw);
    }
    for (int64_t raw : {-1, 7, 1000}) {
        EXPECT_FALSE(QVDeviceList::statusFromRawValue(raw).has_value()) << raw;
    }
    EXPECT_EQ(*QVDeviceList::statusFromRawValue(1), Status::Standby) << "not the core's numbering";
    EXPECT_EQ(*QVDeviceList::statusFromRawValue(2), Status::Disconnecting);
    EXPECT_EQ(QVDeviceList::statusName(Status::Offline), "Gone");
    EXPECT_EQ(QVDeviceList::statusName(Status::Paused), "Held");
    EXPECT_EQ(QVDeviceList::statusName(Status::Projecting), "PROJECTING") << "a text missing from the table";
}

TEST_F(QVDeviceListTest, CreationAsksForTheAudioDriverAndSetsTheSoundSwitchFromIt) {
    for (bool installed : {true, false}) {
        QVDeviceList& m = makeModel(installed);
        EXPECT_EQ(m.audioDriverInstalled(), installed);
        EXPECT_EQ(core->calls(),
                  (std::vector<std::string>{"detectAudioDriver", installed ? "enableAudio" : "disableAudio"}));
        EXPECT_TRUE(m.audioDriverDownloadAvailable());
        EXPECT_EQ(m.otaVersionCheckResult(), -1);
        EXPECT_EQ(m.otaDownloadIndicatorValue(), 0.0);
        EXPECT_EQ(m.otaFileSize(), 0);
        EXPECT_FALSE(m.otaVerifyResult() || m.otaUpgradePaused() || m.otaCheckFlag());
        EXPECT_FALSE(m.otaInfo() || m.otaVersion() || m.otaFileName() || m.otaDmgUrl());
        EXPECT_EQ(m.loginRetryCount(), 0);
        EXPECT_EQ(m.loginFailedErrorCode(), 0);
        EXPECT_EQ(m.otaListenerCount(), 0u);
        EXPECT_NE(m.ota().listener(), nullptr) << "the model hears the update client";
    }
}

TEST_F(QVDeviceListTest, SetUpGivesTheUpdateClientItsNamesAndRegistersEachObserverOnce) {
    QVDeviceList& m = makeModel();
    m.ota().setHostname("elsewhere.invalid");
    m.setUp();
    m.setUp();
    EXPECT_EQ(m.ota().hostname(), "127.0.0.1:1/ota");
    EXPECT_EQ(m.ota().path(), "clientOTA");
    EXPECT_EQ(m.ota().jsonFilename(), "Sollune_macOS.json");
    EXPECT_EQ(m.ota().jsonTestFilename(), "Test_Sollune_macOS.json");
    EXPECT_EQ(m.ota().testFilename(), "nimbra.otatest");

    // One post of each observed notice has one effect.
    NoticeLog log(kDialogNotices);
    post(names::kNeedPinCode, {{"UID", "r1"}, {"TYPE", 2}, {"LENGTH", 4}});
    post(names::kClientLoginFailed, {{"UID", "r1"}, {"ERROR", -986}});
    post(ui::kLoginDialogOkAction, {{"UID", "r1"}, {"VALUE", "1234"}});
    post(names::kEventQuene, {{"EVENT", 2}});
    post(ui::kLoginDialogCancelAction, {{"UID", "r1"}});
    ASSERT_TRUE(core->waitForCalls(5));
    platform::dispatch::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(log.namesPosted(), (std::vector<std::string>{ui::kShowLoginDialog, ui::kHideLoginDialog, ui::kHideLoading,
                                                           ui::kLoginDialogCancelAction}));
    EXPECT_EQ(core->calls(), (std::vector<std::string>{"detectAudioDriver", "disableAudio", "logIn r1 1234",
                                                       "stopThumbnails r1", "disconnect r1"}));
    EXPECT_TRUE(m.disconnectSemaphore().waitFor(std::chrono::seconds(0)));
    EXPECT_FALSE(m.disconnectSemaphore().waitFor(std::chrono::seconds(0))) << "signalled once";
}

TEST_F(QVDeviceListTest, NothingIsObservedBeforeSetUpNorAfterTheModelIsGone) {
    makeModel();
    NoticeLog log(kDialogNotices);
    post(names::kNeedPinCode, {{"UID", "r1"}, {"TYPE", 2}, {"LENGTH", 4}});
    model->setUp();
    model.reset();
    post(names::kNeedPinCode, {{"UID", "r1"}, {"TYPE", 2}, {"LENGTH", 4}});
    post(ui::kLoginDialogOkAction, {{"UID", "r1"}, {"VALUE", "1234"}});
    EXPECT_TRUE(log.notices().empty());
    EXPECT_EQ(core->calls().size(), 2u);
}

TEST_F(QVDeviceListTest, TheLoginFlowFollowsTheNotices) {
    struct Case {
        const char* name;
        int32_t retriesBefore;
        std::string notice;
        Dictionary payload;
        // As the log sees them: a notice the model posts while handling one arrives before the one it handles.
        std::vector<std::string> posted;
        Dictionary firstPayload;
        std::vector<std::string> calls;
        int32_t retriesAfter;
        int32_t failedCodeAfter;
    };
    const Case cases[] = {
        {"a code of length 4 asks for the dialog with the refusals so far",
         2,
         names::kNeedPinCode,
         {{"UID", "r1"}, {"TYPE", 0}, {"LENGTH", 4}},
         {ui::kShowLoginDialog},
         {{"UID", "r1"}, {"VALUE", int32_t{2}}},
         {},
         2,
         0},
        {"a code of length 1 asks for none",
         0,
         names::kNeedPinCode,
         {{"UID", "r1"}, {"TYPE", 0}, {"LENGTH", 1}},
         {},
         {},
         {},
         0,
         0},
        {"no TYPE: ignored", 0, names::kNeedPinCode, {{"UID", "r1"}, {"LENGTH", 4}}, {}, {}, {}, 0, 0},
        {"a LENGTH that is text: ignored",
         0,
         names::kNeedPinCode,
         {{"UID", "r1"}, {"TYPE", 0}, {"LENGTH", "4"}},
         {},
         {},
         {},
         0,
         0},
        {"a refused code counts", 1, names::kClientLoginFailed, {{"UID", "r1"}, {"ERROR", -986}}, {}, {}, {}, 2, -986},
        {"a time-out cancels and tells",
         3,
         names::kClientLoginFailed,
         {{"UID", "r1"}, {"ERROR", -992}},
         {ui::kHideLoginDialog, ui::kHideLoading, ui::kLoginDialogCancelAction},
         {{"UID", "r1"}},
         {"showError Too slow.", "stopThumbnails r1", "disconnect r1"},
         0,
         0},
        {"the end of the stream cancels and tells",
         1,
         names::kClientLoginFailed,
         {{"UID", "r1"}, {"ERROR", -991}},
         {ui::kHideLoginDialog, ui::kHideLoading, ui::kLoginDialogCancelAction},
         {{"UID", "r1"}},
         {"showError Too slow.", "stopThumbnails r1", "disconnect r1"},
         0,
         0},
        {"an input/output failure cancels and tells",
         1,
         names::kClientLoginFailed,
         {{"UID", "r1"}, {"ERROR", -988}},
         {ui::kHideLoginDialog, ui::kHideLoading, ui::kLoginDialogCancelAction},
         {{"UID", "r1"}},
         {"showError Too slow.", "stopThumbnails r1", "disconnect r1"},
         0,
         0},
        {"a failure without ERROR: ignored", 1, names::kClientLoginFailed, {{"UID", "r1"}}, {}, {}, {}, 1, 0},
        {"OK logs in with the code",
         0,
         ui::kLoginDialogOkAction,
         {{"UID", "r1"}, {"VALUE", "0815"}},
         {},
         {},
         {"logIn r1 0815"},
         0,
         0},
        {"OK without a code: nothing", 0, ui::kLoginDialogOkAction, {{"UID", "r1"}}, {}, {}, {}, 0, 0},
        {"OK with a number for the code: nothing",
         0,
         ui::kLoginDialogOkAction,
         {{"UID", "r1"}, {"VALUE", 815}},
         {},
         {},
         {},
         0,
         0},
        {"Cancel resets, hides and disconnects",
         2,
         ui::kLoginDialogCancelAction,
         {{"UID", "r1"}},
         {ui::kHideLoginDialog, ui::kHideLoading, ui::kLoginDialogCancelAction},
         {{"UID", "r1"}},
         {"stopThumbnails r1", "disconnect r1"},
         0,
         0},
        {"Cancel without UID: nothing",
         2,
         ui::kLoginDialogCancelAction,
         {},
         {ui::kLoginDialogCancelAction},
         {},
         {},
         2,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVDeviceList& m = makeModel();
        m.setUp();
        m.setLoginRetryCount(c.retriesBefore);
        core->clear();
        NoticeLog log(kDialogNotices);
        post(c.notice, c.payload);
        ASSERT_TRUE(core->waitForCalls(c.calls.size()));
        platform::dispatch::runMainLoopFor(std::chrono::milliseconds(20));
        EXPECT_EQ(log.namesPosted(), c.posted);
        if (!c.posted.empty()) {
            EXPECT_EQ(log.notices()[0].userInfo, c.firstPayload);
        }
        EXPECT_TRUE(sameCalls(core->calls(), c.calls));
        EXPECT_EQ(m.loginRetryCount(), c.retriesAfter);
        EXPECT_EQ(m.loginFailedErrorCode(), c.failedCodeAfter);
    }
}

TEST_F(QVDeviceListTest, RefusalsFromManyClientThreadsAreAllCounted) {
    QVDeviceList& m = makeModel();
    m.setUp();
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                post(names::kClientLoginFailed, {{"UID", "r" + std::to_string(t)}, {"ERROR", -986}});
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(m.loginRetryCount(), kThreads * kEach);
}

// An update listener that notes its calls under a name, and may act on the model from inside a call.
class NamedListener : public OTAUpdaterListener {
public:
    NamedListener(std::string name, std::vector<std::string>& heard) : mName(std::move(name)), mHeard(heard) {}
    std::function<void()> during;

    void onOTAUpdaterError(const platform::net::Error& error) override { note("error " + error.description); }
    void onOTAUpdaterGotVersionInformation(const Dictionary& information) override {
        note("version " + *information.getString("version"));
    }
    void onOTAUpdaterDownloadBegin(int32_t size) override { note("begin " + std::to_string(size)); }
    void onOTAUpdaterDownloading(int32_t bytes) override { note("downloading " + std::to_string(bytes)); }
    void onOTAUpdaterDownloadEnd(const platform::Bytes& data) override { note("end " + std::to_string(data.size())); }

private:
    void note(const std::string& what) {
        mHeard.push_back(mName + ": " + what);
        if (during) {
            during();
        }
    }
    std::string mName;
    std::vector<std::string>& mHeard;
};

TEST_F(QVDeviceListTest, UpdateEventsReachEveryListenerInOrderAndListenersMayLeaveFromInsideACall) {
    QVDeviceList& m = makeModel();
    std::vector<std::string> heard;
    auto first = std::make_shared<NamedListener>("first", heard);
    auto second = std::make_shared<NamedListener>("second", heard);
    m.addOTAListener(first);
    m.addOTAListener(second);
    m.addOTAListener(first);
    EXPECT_EQ(m.otaListenerCount(), 2u) << "a listener is added once";

    // The update client's own listener is the model.
    const auto relay = m.ota().listener();
    relay->onOTAUpdaterGotVersionInformation({{"version", "2.1.0"}});
    relay->onOTAUpdaterDownloadBegin(300);
    relay->onOTAUpdaterDownloading(120);
    relay->onOTAUpdaterDownloadEnd(platform::Bytes(300));
    // The package is checked off the main thread; the windows hear of its end afterwards, on the main queue.
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return heard.size() == 8; }, std::chrono::seconds(30)));
    relay->onOTAUpdaterError({"HttpResponse", 404, "not found"});
    EXPECT_EQ(heard, (std::vector<std::string>{"first: version 2.1.0", "second: version 2.1.0", "first: begin 300",
                                               "second: begin 300", "first: downloading 120", "second: downloading 120",
                                               "first: end 300", "second: end 300", "first: error not found",
                                               "second: error not found"}));

    // The first leaves from inside its call, as the main window does; the second still hears this event.
    heard.clear();
    first->during = [&] { m.removeOTAListener(first.get()); };
    m.onOTAUpdaterDownloading(7);
    m.onOTAUpdaterDownloading(8);
    EXPECT_EQ(heard,
              (std::vector<std::string>{"first: downloading 7", "second: downloading 7", "second: downloading 8"}));
    m.removeOTAListener(first.get());
    EXPECT_EQ(m.otaListenerCount(), 1u);
}

TEST_F(QVDeviceListTest, AFailedVersionCheckReachesTheListenersOnTheMainQueue) {
    QVDeviceList& m = makeModel();
    m.setUp();
    std::vector<std::string> heard;
    auto window = std::make_shared<NamedListener>("window", heard);
    bool onMainThread = false;
    window->during = [&] { onMainThread = platform::dispatch::isMainThread(); };
    m.addOTAListener(window);
    platform::dispatch::runMainLoopUntil([] { return true; }, std::chrono::milliseconds(0));
    // Nothing listens at the configured address (and the configuration names no account).
    m.ota().check();
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return !heard.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].rfind("window: error ", 0), 0u) << heard[0];
    EXPECT_TRUE(onMainThread);
}

} // namespace
