// The facade's search and lookups: what each search text connects to (or how it fails), against the library's device
// manager and registry with receivers entered by address on loopback addresses where nothing listens; the neutral
// answers of the lookups; the counters; the notices for the windows and the threads they are posted on.
#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QV_DeviceManager.h"

#include "platform/foundation/LocalizedText.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/FacadeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using coretest::CoreTestHome;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;
using namespace QVDeviceDictionaryKeys;
namespace Names = QVNotificationNames;

// Also notes where each session was asked to connect.
class ConnectRecorder : public testsupport::ClientRecorder {
public:
    void onClientWillConnectTo(PLX::Client* client, const char* host, uint16_t port) override {
        {
            std::lock_guard lock(mTargetMutex);
            mTargets.push_back(std::string(host) + ":" + std::to_string(port));
        }
        ClientRecorder::onClientWillConnectTo(client, host, port);
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(mTargetMutex);
        return mTargets;
    }

private:
    std::mutex mTargetMutex;
    std::vector<std::string> mTargets;
};

std::string describe(const NoticeRecorder::Notice& notice) {
    std::string line = notice.name;
    for (const auto& [key, value] : notice.payload) {
        if (const std::string* text = value.string()) {
            line += " " + key + "=" + *text;
        } else if (const auto number = value.numberAsInt()) {
            line += " " + key + "=" + std::to_string(*number);
        }
    }
    return line;
}

class QVSearchTest : public testsupport::FacadeFixture {
protected:
    void SetUp() override {
        // The stream manager asks this stand-in, not the application, for its answers.
        ASSERT_NO_FATAL_FAILURE(startFacade(&application));
        dm = rg->mDeviceManager.get();
        ASSERT_NE(dm, nullptr);
        // Stands in for the client listener bridge: a session that failed is released.
        recorder.setHook([this](PLX::Client* client, const std::string& line) {
            if (client != nullptr && line.rfind("connectionFailed", 0) == 0) {
                rg->releaseClient(client);
            }
        });
        ASSERT_EQ(rg->setClientListener(&recorder), PLX::eErrorCodeSuccess);
    }
    void TearDown() override {
        stopFacade();
        emptyDocuments();
    }

    size_t deviceCount() {
        auto lock = rg->lockTables();
        return rg->mDevices.size();
    }

    // What the search text led to: "connect HOST:PORT", "refused ERROR" (a failure without session), or
    // "notice NAME KEY=value...".
    std::string search(const std::string& token) {
        NoticeRecorder notices({Names::kClientConnectionFailed, Names::kPLX2InteranlError});
        const size_t mark = recorder.size();
        const size_t targetMark = recorder.targets().size();
        facade->postNotificationSearchEnter(token);
        std::string outcome = "nothing";
        testsupport::eventually(
            [&] {
                for (const std::string& line : recorder.linesFrom(mark)) {
                    if (line.rfind("connectionFailed:", 0) != 0) {
                        continue;
                    }
                    const std::vector<std::string> targets = recorder.targets();
                    outcome = targets.size() > targetMark ? "connect " + targets.back()
                                                          : "refused " + line.substr(line.find(':') + 1);
                    return true;
                }
                const std::vector<NoticeRecorder::Notice> heard = notices.take();
                if (!heard.empty()) {
                    outcome = "notice " + describe(heard.front());
                    return true;
                }
                return false;
            },
            20s);
        return outcome;
    }

    PLX::DeviceManager* dm = nullptr;
    ConnectRecorder recorder;
    static inline testsupport::AcceptingStreamManagerPeer application;
};

TEST_F(QVSearchTest, SearchTextsFindOrEnterTheReceiverOrFail) {
    ASSERT_EQ(dm->addDevice("Meeting Room", nullptr, "127.0.0.7", 4000, false), PLX::eErrorCodeSuccess);
    ASSERT_EQ(dm->addDevice("%s%n Room", nullptr, "127.0.0.8", 4001, false), PLX::eErrorCodeSuccess);
    ASSERT_EQ(dm->addDevice("Busy", nullptr, "127.0.0.9", 4002, true), PLX::eErrorCodeSuccess);
    ASSERT_EQ(dm->setState("127.0.0.9", PLX::ePLXDeviceStateConnected), PLX::eErrorCodeSuccess);
    ASSERT_EQ(dm->addDevice("Lab", nullptr, "127.0.0.30", 4003, false), PLX::eErrorCodeSuccess);

    struct Row {
        std::string token;
        std::string outcome;
        bool enters; // a receiver is entered by address
    };
    const Row rows[] = {
        {"mEETING rOOM", "connect 127.0.0.7:4000", false},
        // The text reaches the log as data only.
        {"%S%N room", "connect 127.0.0.8:4001", false},
        {"127.0.0.7", "connect 127.0.0.7:4000", false},
        {"127.0.0.20:5000", "connect 127.0.0.20:5000", true},
        {"127.0.0.21", "connect 127.0.0.21:42302", true},
        {"127.0.0.22:", "connect 127.0.0.22:42302", true},
        {"127.0.0.23:0", "connect 127.0.0.23:42302", true},
        {"127.0.0.24:abc", "connect 127.0.0.24:42302", true},
        {"127.0.0.25:70000", "connect 127.0.0.25:4464", true},
        {"127.0.0.26:6000x", "connect 127.0.0.26:6000", true},
        {"localhost:6000", "connect 127.0.0.1:6000", true},
        {"printer.invalid:9100", "notice ClientConnectionFailed ERROR=-998 UID=printer.invalid:9100", false},
        {"Printer.INVALID.", "notice ClientConnectionFailed ERROR=-998 UID=Printer.INVALID.", false},
        // An IPv6 literal is cut at its first colon and its empty host resolves to nothing.
        {"::1", "notice ClientConnectionFailed ERROR=-998 UID=::1", false},
        // The address of a connected receiver, with a port so that no list entry matches it by address.
        {"127.0.0.9:9", "refused -994", false},
        // The address is known under another name and port: it is not entered again.
        {"127.0.0.30:5000", "notice PLX2InteranlError MESSAGE=SEARCH ENTER: THE DEVICE 127.0.0.30:5000 IS NOT EXIST.",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        const size_t before = deviceCount();
        EXPECT_EQ(search(row.token), row.outcome);
        EXPECT_EQ(deviceCount(), before + (row.enters ? 1 : 0));
    }

    // A receiver entered by address is named and keyed by its address and not kept as a favourite.
    const std::optional<platform::Dictionary> entered =
        QV_DeviceManager::SharedInstance()->getNonConnectedDeviceByUID("127.0.0.20");
    ASSERT_TRUE(entered);
    EXPECT_EQ(*entered->getString(kKeyName), "127.0.0.20");
    EXPECT_EQ(entered->getUInt(kKeyPort), 5000u);
    EXPECT_EQ(entered->getBool(kKeyManual), true);
    EXPECT_EQ(entered->getBool(kKeyBookmarked), false);
}

TEST_F(QVSearchTest, LookupsAndCountersGiveNeutralValuesForUnknownKeys) {
    EXPECT_EQ(facade->getState("nobody"), PLX::ePLXDeviceStateOffline);
    EXPECT_FALSE(facade->isLocked("nobody"));
    EXPECT_EQ(facade->getUIDByUCID(4242), "");
    EXPECT_EQ(facade->getUCIDByUID("nobody"), PLX::RG::kNoUCID);
    ASSERT_EQ(dm->addDevice("Lab", nullptr, "127.0.0.40", 4000, false), PLX::eErrorCodeSuccess);
    EXPECT_EQ(facade->getDeviceUIDByToken("Lab", "NAME"), "127.0.0.40");
    EXPECT_EQ(facade->getDeviceUIDByToken("127.0.0.40", "IP"), "127.0.0.40");
    EXPECT_EQ(facade->getDeviceUIDByToken("127.0.0.40", "MAC"), std::nullopt);
    EXPECT_FALSE(facade->checkIfIPIsConnected("127.0.0.40"));

    facade->setTimeoutCount("A", 1);
    facade->setTimeoutCount("A", 1);
    facade->setTimeoutCount("A", 2);
    facade->setTimeoutCount("B", 1);
    EXPECT_EQ(facade->getTimeoutCount("A"), 3);
    facade->recoverTimeoutCount("A", 1);
    facade->recoverTimeoutCount("C", 1);
    EXPECT_EQ(facade->getTimeoutCount("A"), 1);
    facade->stop("A");
    EXPECT_EQ(facade->getTimeoutCount("A"), 0);
    EXPECT_EQ(facade->getTimeoutCount("B"), 1);
    facade->clearTimeoutCount("B");
    EXPECT_EQ(facade->getTimeoutCount("B"), 0);

    EXPECT_FALSE(facade->getDynamicResolutionScaling("A"));
    facade->setDynamicResolutionScaling("A", true);
    EXPECT_TRUE(facade->getDynamicResolutionScaling("A"));
    EXPECT_FALSE(facade->getDynamicResolutionScaling("B"));

    EXPECT_FALSE(facade->isNetworkAvailable());
    facade->setNetworkAvailable(true);
    EXPECT_TRUE(facade->isNetworkAvailable());

    const std::pair<const char*, bool> addresses[] = {{"192.0.2.1", true}, {"::1", true},        {"fe80::1", true},
                                                      {"1.2.3", false},    {"1.2.3.256", false}, {"host", false},
                                                      {"", false},         {" 1.2.3.4", false}};
    for (const auto& [text, valid] : addresses) {
        EXPECT_EQ(QV::isValidIPAddress(text), valid) << text;
    }
}

// The remote-view stream of a session closing must not take the projection stream's entry with it.
TEST_F(QVSearchTest, StreamMapLookups) {
    {
        auto lock = rg->lockTables();
        rg->mStreamTypes = {{5, 1}, {6, 2}};
        rg->mStreamUCIDs = {{5, 10}, {6, 10}};
        rg->mClientStreamIds = {{10, 5}};
    }
    EXPECT_EQ(facade->getStreamType(5), 1);
    EXPECT_EQ(facade->getStreamType(9), 0);
    EXPECT_EQ(facade->getUCIDByStreamID(6), 10u);
    EXPECT_EQ(facade->removeUCIDByStreamID(6), 10u);
    EXPECT_EQ(facade->getUCIDByStreamID(6), PLX::RG::kNoUCID);
    {
        auto lock = rg->lockTables();
        EXPECT_EQ(rg->mClientStreamIds, (std::map<uint32_t, uint32_t>{{10, 5}}));
    }
    EXPECT_EQ(facade->removeUCIDByStreamID(5), 10u);
    EXPECT_EQ(facade->removeUCIDByStreamID(5), PLX::RG::kNoUCID);
    EXPECT_EQ(facade->removeStreamType(6), 2);
    EXPECT_EQ(facade->removeStreamType(6), 0);
    auto lock = rg->lockTables();
    EXPECT_TRUE(rg->mClientStreamIds.empty());
    EXPECT_EQ(rg->mStreamTypes, (std::map<uint32_t, int32_t>{{5, 1}}));
    rg->mStreamTypes.clear();
}

TEST_F(QVSearchTest, NoticesForTheWindowsAndTheirThreads) {
    platform::LocalizedText::install({{"OK", "Okay"}});
    NoticeRecorder notices({Names::kShowDialog, Names::kHideDialog, Names::kSearchToken, Names::kShowRemoteViewWindow,
                            Names::kContentSharing, Names::kNoScreenRecordPermission, Names::kPLX2APIUsageError});
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { facade->showError("E %s"); }, "ShowDialog MESSAGE=E %s TITLE1=Okay TYPE=2 VALUE=1"},
        {[&] { facade->showWarning("W"); }, "ShowDialog MESSAGE=W TITLE1=Okay TYPE=1 VALUE=1"},
        {[&] { facade->showInfo("I"); }, "ShowDialog MESSAGE=I TITLE1=Okay TYPE=0 VALUE=1"},
        {[&] { facade->postNotificationHideDialog(); }, "HideDialog"},
        {[&] { facade->postNotificationSearchToken("ro"); }, "SearchToken TOKEN=ro"},
        {[&] { facade->showRemoteViewWindow("A"); }, "ShowRemoteViewWindow UID=A"},
        {[&] { facade->postNotificationPLX2APIUsageError("bad %n"); }, "PLX2APIUsageError MESSAGE=bad %n"},
        {[&] { facade->reqKeyFrame("nobody"); },
         "PLX2APIUsageError MESSAGE=L1106:-[QV reqKeyFrame:]: CLIENT (UID=nobody) IS NOT EXIST."},
    };
    for (const auto& [post, expected] : cases) {
        SCOPED_TRACE(expected);
        post();
        NoticeRecorder::Notice heard;
        ASSERT_TRUE(notices.waitFor([](const NoticeRecorder::Notice&) { return true; }, &heard));
        EXPECT_EQ(describe(heard), expected);
        EXPECT_NE(heard.thread, std::this_thread::get_id());
    }
    // These two come on the caller's thread, with the colour passed on as given.
    const platform::Value color(platform::Array{6, 30, 42, 1.0});
    facade->postNotificationContentSharing("A", color);
    facade->postNotificationNoRecordPermission();
    const std::vector<NoticeRecorder::Notice> now = notices.take();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(describe(now[0]), "ContentSharing UID=A");
    EXPECT_EQ(*now[0].payload.find(Names::kKeyColor), color);
    EXPECT_EQ(now[1].name, Names::kNoScreenRecordPermission);
    EXPECT_EQ(now[1].thread, std::this_thread::get_id());
    platform::LocalizedText::install({});
}

} // namespace
