#include "source/session/DeviceManager.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/PeerText.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/session/DeviceManagerRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using PLX::DeviceManager;
using Lines = std::vector<std::string>;

constexpr const char* kMac = "02:00:00:00:00:0A";
constexpr const char* kOtherMac = "02:00:00:00:00:0B";
constexpr const char* kIp = "192.0.2.7";
constexpr uint16_t kPort = 42302;

PLX::ServiceRecord reported(const char* name, const char* mac, const char* host, uint16_t port = kPort) {
    PLX::ServiceRecord record;
    record.name = name;
    record.kind = name;
    record.host = host;
    record.port = port;
    if (mac != nullptr) {
        record.txt["mac"] = mac;
    }
    record.txt["model"] = "RX-7";
    return record;
}

PLX::DeviceServerInformations informations(const char* hostName, const char* mac) {
    return {hostName, mac, "RX-7", "Quorvel"};
}

// TXT bytes: one length byte before each entry.
std::vector<uint8_t> entries(std::initializer_list<std::string> texts) {
    std::vector<uint8_t> bytes;
    for (const std::string& text : texts) {
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

// The finder's reports arrive through the listener operations the finder itself calls.
void found(DeviceManager& manager, const PLX::ServiceRecord& record) {
    manager.onDeviceFinderBroadcastAdded(nullptr, record);
}

void lost(DeviceManager& manager, const PLX::ServiceRecord& record) {
    manager.onDeviceFinderBroadcastRemoved(nullptr, record);
}

class DeviceManagerFixture {
public:
    DeviceManagerFixture() {
        // Discovery stays off: these tests feed the finder's reports themselves.
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
    }
    DeviceManager manager;
    sessiontest::DeviceManagerRecorder recorder;
};

struct SequenceCase {
    const char* name;
    std::function<void(DeviceManager&)> steps;
    Lines expected;
    // Checked after the steps, on the manager's answers.
    std::function<void(DeviceManager&)> check = [](DeviceManager&) {};
};

class DeviceManagerSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(DeviceManagerSequence, ReportsExactly) {
    DeviceManagerFixture fixture;
    ASSERT_EQ(fixture.manager.open(&fixture.recorder), PLX::eErrorCodeSuccess);
    GetParam().steps(fixture.manager);
    EXPECT_EQ(fixture.recorder.take(), GetParam().expected);
    GetParam().check(fixture.manager);
    fixture.manager.close();
}

const SequenceCase kSequences[] = {
    {"SameReceiverTwiceThenNewHostThenNewName",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         found(m, reported("Room-A", kMac, "192.0.2.3"));
         found(m, reported("Room-B", kMac, "192.0.2.3"));
     },
     {"Added 02:00:00:00:00:0A", "Updated 02:00:00:00:00:0A", "Updated 02:00:00:00:00:0A",
      "NameChanged 02:00:00:00:00:0A Room-A->Room-B"}},
    {"OfflineBookmarkFoundAgainGoesToStandby",
     [](DeviceManager& m) {
         m.insertDevice(kMac, kMac, "Room-A", "192.0.2.2", kPort, true, true, PLX::ePLXDeviceStateOffline);
         found(m, reported("Room-A", kMac, "192.0.2.2"));
     },
     {"Added 02:00:00:00:00:0A", "Updated 02:00:00:00:00:0A", "StateChanged 02:00:00:00:00:0A 0->2"},
     [](DeviceManager& m) {
         EXPECT_FALSE(m.isManual(kMac));
         EXPECT_TRUE(m.isBookmarked(kMac));
     }},
    {"ConnectedReceiverLostByFinderLeavesWhenStandby",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         m.setState(kMac, PLX::ePLXDeviceStateConnected);
         lost(m, reported("Room-A", kMac, "192.0.2.2"));
         m.setState(kMac, PLX::ePLXDeviceStateStandby);
     },
     {"Added 02:00:00:00:00:0A", "StateChanged 02:00:00:00:00:0A 2->4", "StateChanged 02:00:00:00:00:0A 4->2",
      "Removed 02:00:00:00:00:0A"}},
    {"IdleBookmarkLostByFinderGoesOfflineOnce",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         m.bookmark(kMac);
         lost(m, reported("Room-A", kMac, "192.0.2.2"));
         lost(m, reported("Room-A", kMac, "192.0.2.2"));
     },
     {"Added 02:00:00:00:00:0A", "BookmarkChanged 02:00:00:00:00:0A 1", "StateChanged 02:00:00:00:00:0A 2->0"},
     [](DeviceManager& m) { EXPECT_EQ(m.getState(kMac), PLX::ePLXDeviceStateOffline); }},
    {"ManualDeviceTakesItsReportedMac",
     [](DeviceManager& m) {
         m.addDevice("Room-A", nullptr, kIp, kPort, false);
         m.setState(kIp, PLX::ePLXDeviceStateConnected);
         const auto reportedByReceiver = informations("Room-A", kMac);
         m.setServerInformations(kIp, &reportedByReceiver);
     },
     {"Added 192.0.2.7", "StateChanged 192.0.2.7 2->4", "UIDChanged 02:00:00:00:00:0A 192.0.2.7->02:00:00:00:00:0A",
      "VendorAndModel 02:00:00:00:00:0A Quorvel RX-7"},
     [](DeviceManager& m) {
         EXPECT_EQ(m.getState(kMac), PLX::ePLXDeviceStateConnected);
         EXPECT_EQ(m.getState(kIp), PLX::ePLXDeviceStateOffline);
     }},
    {"ManualDeviceMergesWithIdleDiscoveredEntry",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         m.addDevice("Front", nullptr, kIp, kPort, true);
         const auto reportedByReceiver = informations("Room-A", kMac);
         m.setServerInformations(kIp, &reportedByReceiver);
     },
     {"Added 02:00:00:00:00:0A", "Added 192.0.2.7", "UIDChanged 02:00:00:00:00:0A 192.0.2.7->02:00:00:00:00:0A",
      "NameChanged 02:00:00:00:00:0A Front->Room-A", "VendorAndModel 02:00:00:00:00:0A Quorvel RX-7"},
     [](DeviceManager& m) {
         PLX::DeviceList list;
         ASSERT_EQ(m.getDevices(true, true, &list), PLX::eErrorCodeSuccess);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].first, kMac);
         EXPECT_TRUE(list[0].second.bookmarked);
         EXPECT_FALSE(list[0].second.manual); // manual only when both entries were
         EXPECT_EQ(list[0].second.discoveryFlags, PLX::kDiscoverySourceFinder);
         EXPECT_EQ(list[0].second.ip, kIp);
     }},
    {"MergeTakesTheBookmarkOfTheDiscoveredEntry",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         m.bookmark(kMac);
         m.addDevice("Room-A", nullptr, kIp, kPort, false);
         const auto reportedByReceiver = informations("Room-A", kMac);
         m.setServerInformations(kIp, &reportedByReceiver);
     },
     {"Added 02:00:00:00:00:0A", "BookmarkChanged 02:00:00:00:00:0A 1", "Added 192.0.2.7",
      "UIDChanged 02:00:00:00:00:0A 192.0.2.7->02:00:00:00:00:0A", "BookmarkChanged 02:00:00:00:00:0A 1",
      "VendorAndModel 02:00:00:00:00:0A Quorvel RX-7"}},
    {"MacHeldByConnectedDeviceIsRepeated",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         m.setState(kMac, PLX::ePLXDeviceStateProjecting);
         m.addDevice("Front", nullptr, kIp, kPort, false);
         const auto reportedByReceiver = informations("Room-A", kMac);
         m.setServerInformations(kIp, &reportedByReceiver);
     },
     {"Added 02:00:00:00:00:0A", "StateChanged 02:00:00:00:00:0A 2->5", "Added 192.0.2.7",
      "Repeated 192.0.2.7 02:00:00:00:00:0A", "VendorAndModel 192.0.2.7 Quorvel RX-7"},
     [](DeviceManager& m) { EXPECT_EQ(m.getState(kIp), PLX::ePLXDeviceStateStandby); }},
    {"NameReportedByKnownMacDevice",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         const auto reportedByReceiver = informations("Hall", kMac);
         m.setServerInformations(kMac, &reportedByReceiver);
         m.setServerInformations(kMac, &reportedByReceiver);
     },
     {"Added 02:00:00:00:00:0A", "NameChanged 02:00:00:00:00:0A Room-A->Hall",
      "VendorAndModel 02:00:00:00:00:0A Quorvel RX-7"}},
    {"BookmarkAndUnbookmarkOfManualDevice",
     [](DeviceManager& m) {
         m.addDevice("Front", nullptr, kIp, kPort, false);
         m.bookmark(kIp);
         m.bookmark(kIp);
         m.unbookmark(kIp);
     },
     {"Added 192.0.2.7", "BookmarkChanged 192.0.2.7 1", "BookmarkChanged 192.0.2.7 0", "Removed 192.0.2.7"}},
    {"RemoveDeviceKeepsBookmarksOffline",
     [](DeviceManager& m) {
         m.addDevice("Front", kOtherMac, kIp, kPort, true);
         m.addDevice("Side", nullptr, "192.0.2.8", kPort, false);
         m.removeDevice(kOtherMac);
         m.removeDevice(kOtherMac);
         m.removeDevice("192.0.2.8");
         m.insertDevice(kOtherMac, kOtherMac, "Front", kIp, kPort, true, true, PLX::ePLXDeviceStateConnecting);
     },
     {"Added 02:00:00:00:00:0B", "Added 192.0.2.8", "StateChanged 02:00:00:00:00:0B 2->0",
      "StateChanged 02:00:00:00:00:0B 0->0", "Removed 192.0.2.8", "StateChanged 02:00:00:00:00:0B 0->3"}},
    {"RemoteViewNeedsTheCapability",
     [](DeviceManager& m) {
         found(m, reported("Room-A", kMac, "192.0.2.2"));
         m.setRemoteViewEnable(kMac, true);
         m.setRemoteViewEnable(kMac, true);
         PLX::DeviceCapabilities capabilities;
         capabilities.features = PLX::kFeatureRemoteView;
         m.setCapabilities(kMac, &capabilities, "{}");
         m.setRemoteViewEnable(kMac, true);
         m.setRemoteViewEnable(kMac, true);
         m.setRemoteViewEnable(kMac, false);
     },
     {"Added 02:00:00:00:00:0A", "RemoteViewDisabled 02:00:00:00:00:0A", "RemoteViewDisabled 02:00:00:00:00:0A",
      "Capabilities 02:00:00:00:00:0A", "RemoteViewEnabled 02:00:00:00:00:0A", "RemoteViewDisabled 02:00:00:00:00:0A"}},
    {"ResetOnlyLeavesStandbyAlone",
     [](DeviceManager& m) {
         m.addDevice("Front", nullptr, kIp, kPort, false);
         m.unmute(kIp, 7);
         m.resetDevice(kIp);
         m.setState(kIp, PLX::ePLXDeviceStateConnected);
         m.resetDevice(kIp);
     },
     {"Added 192.0.2.7", "Unmuted 192.0.2.7 7", "StateChanged 192.0.2.7 2->4", "StateChanged 192.0.2.7 4->2",
      "Removed 192.0.2.7"}},
    {"MuteAndLockReportOnlyChanges",
     [](DeviceManager& m) {
         m.addDevice("Front", nullptr, kIp, kPort, true);
         m.mute(kIp, 7);
         m.unmute(kIp, 7);
         m.mute(kIp, 9);
         m.lock(kIp);
         m.unlock(kIp);
         m.unlock(kIp);
     },
     {"Added 192.0.2.7", "Unmuted 192.0.2.7 7", "Muted 192.0.2.7 9", "Unlocked 192.0.2.7"}},
    {"LayoutIsReportedEveryTime",
     [](DeviceManager& m) {
         m.addDevice("Front", nullptr, kIp, kPort, false);
         const PLX::DeviceRect rect{0, 0, 960, 540};
         m.setLayout(kIp, 3, 1, &rect, 2);
         m.setLayout(kIp, 3, 1, &rect, 2);
     },
     {"Added 192.0.2.7", "LayoutChanged 192.0.2.7 3 1 0,0,960,540 2", "LayoutChanged 192.0.2.7 3 1 0,0,960,540 2"}},
    // Every way a name reaches the record cleans it: the finder's report, a name given by the application, the
    // receiver's own report. A name that is the same once cleaned is no change.
    {"NamesAreCleanedWhereverTheyComeFrom",
     [](DeviceManager& m) {
         found(m, reported("Room\xE2\x80\xAE"
                           "A",
                           kMac, "192.0.2.2"));
         found(m, reported("RoomA\x07", kMac, "192.0.2.2"));
         m.addDevice("Front\r\nDesk", nullptr, kIp, kPort, false);
         const auto reportedByReceiver = informations("Hall\xE2\x81\xA7"
                                                      "1\xFF",
                                                      kMac);
         m.setServerInformations(kMac, &reportedByReceiver);
     },
     {"Added 02:00:00:00:00:0A", "Added 192.0.2.7", "NameChanged 02:00:00:00:00:0A RoomA->Hall1\xEF\xBF\xBD",
      "VendorAndModel 02:00:00:00:00:0A Quorvel RX-7"},
     [](DeviceManager& m) {
         std::string name;
         std::string ip;
         uint16_t port = 0;
         ASSERT_EQ(m.getDeviceInfo(kIp, &name, &ip, &port), PLX::eErrorCodeSuccess);
         EXPECT_EQ(name, "FrontDesk");
         const std::string huge(12 * 1024, 'N');
         m.updateDevice(kIp, huge.c_str(), nullptr, 0);
         ASSERT_EQ(m.getDeviceInfo(kIp, &name, &ip, &port), PLX::eErrorCodeSuccess);
         EXPECT_EQ(name, std::string(PLX::kMaxPeerNameBytes, 'N'));
     }},
    {"ReportWithoutMacIsAnError",
     [](DeviceManager& m) {
         const PLX::ServiceRecord withoutMac = reported("Room-A", nullptr, "192.0.2.2");
         EXPECT_EQ(m.addDiscoveredDevice(&withoutMac, PLX::kDiscoverySourceFinder), PLX::eErrorCodeInvalid);
     },
     {"Error -998"}},
    {"TxtMacRekeysAndReplacesTheHolder",
     [](DeviceManager& m) {
         m.addDevice("Front", nullptr, kIp, kPort, false);
         m.addDevice("Old", kMac, "192.0.2.9", kPort, false);
         const std::vector<uint8_t> txt = entries({std::string("mac=") + kMac});
         m.updateDevice(kIp, "Front", txt.data(), static_cast<int32_t>(txt.size()));
     },
     {"Added 192.0.2.7", "Added 02:00:00:00:00:0A", "Removed 02:00:00:00:00:0A", "Updated 02:00:00:00:00:0A"},
     [](DeviceManager& m) {
         std::string name;
         std::string ip;
         uint16_t port = 0;
         ASSERT_EQ(m.getDeviceInfo(kMac, &name, &ip, &port), PLX::eErrorCodeSuccess);
         EXPECT_EQ(name, "Front");
         EXPECT_EQ(ip, kIp);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, DeviceManagerSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceManager, OpenRefusesAndAllowsDiscoveryOff) {
    DeviceManagerFixture fixture;
    EXPECT_EQ(fixture.manager.open(nullptr), PLX::eErrorCodeInvalid);
    EXPECT_EQ(fixture.manager.open(&fixture.recorder), PLX::eErrorCodeSuccess);
    EXPECT_EQ(fixture.manager.open(&fixture.recorder), PLX::eErrorCodeBusy);
}

TEST(DeviceManager, ClosedManagerAnswersWithoutQueuing) {
    DeviceManagerFixture fixture;
    ASSERT_EQ(fixture.manager.open(&fixture.recorder), PLX::eErrorCodeSuccess);
    ASSERT_EQ(fixture.manager.addDevice("Front", nullptr, kIp, kPort, true), PLX::eErrorCodeSuccess);
    fixture.manager.close();
    EXPECT_EQ(fixture.manager.bookmark(kIp), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(fixture.manager.removeAllDevices(), PLX::eErrorCodeNotInitialized);
    EXPECT_TRUE(fixture.manager.isManual(kIp));
    EXPECT_FALSE(fixture.manager.isBookmarked(kIp));
    EXPECT_FALSE(fixture.manager.isMuted(kIp));
    EXPECT_FALSE(fixture.manager.isLocked(kIp));
    EXPECT_EQ(fixture.manager.getState(kIp), PLX::ePLXDeviceStateOffline);
}

TEST(DeviceManager, ArgumentsAndUnknownDevices) {
    DeviceManagerFixture fixture;
    DeviceManager& m = fixture.manager;
    ASSERT_EQ(m.open(&fixture.recorder), PLX::eErrorCodeSuccess);
    EXPECT_EQ(m.addDevice("Front", nullptr, kIp, 0, false), PLX::eErrorCodeInvalid);
    EXPECT_EQ(m.addDevice("", nullptr, kIp, kPort, false), PLX::eErrorCodeInvalid);
    EXPECT_EQ(m.addDevice("Front", "", nullptr, kPort, false), PLX::eErrorCodeInvalid);
    const auto noMac = informations("Front", "");
    EXPECT_EQ(m.setServerInformations(kIp, &noMac), PLX::eErrorCodeInvalid);
    const PLX::DeviceRect rect;
    EXPECT_EQ(m.setLayout(kIp, 1, 0, &rect, 1), PLX::eErrorCodeNotExist);
    EXPECT_EQ(m.setLayout(kIp, 1, 0, nullptr, 1), PLX::eErrorCodeInvalid);
    EXPECT_EQ(m.setState(kIp, 4), PLX::eErrorCodeNotExist);
    EXPECT_EQ(m.updateDevice(kIp, "Front", nullptr, 0), PLX::eErrorCodeNotExist);
    EXPECT_TRUE(m.isMuted(kIp));
    EXPECT_TRUE(m.isLocked(kIp));
    EXPECT_TRUE(m.isManual(kIp));
    EXPECT_FALSE(m.isBookmarked(kIp));
    EXPECT_EQ(m.getState(kIp), PLX::ePLXDeviceStateOffline);
    EXPECT_TRUE(fixture.recorder.take().empty());

    // A MAC keys the device and fills its MAC field; without one the address is the key.
    ASSERT_EQ(m.addDevice("Front", kMac, kIp, kPort, false), PLX::eErrorCodeSuccess);
    ASSERT_EQ(m.addDevice("Side", nullptr, "192.0.2.8", kPort, false), PLX::eErrorCodeSuccess);
    PLX::DeviceList list;
    ASSERT_EQ(m.getDevices(true, true, &list), PLX::eErrorCodeSuccess);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, kMac);
    EXPECT_EQ(list[0].second.mac, kMac);
    EXPECT_EQ(list[1].first, "192.0.2.8");
    EXPECT_EQ(list[1].second.mac, "");
    EXPECT_TRUE(list[1].second.manual);
    EXPECT_TRUE(list[1].second.muted);
    EXPECT_EQ(list[1].second.streamId, PLX::kNoStreamId);
}

TEST(DeviceManager, ListsFilterConnectedAndBookmarked) {
    DeviceManagerFixture fixture;
    DeviceManager& m = fixture.manager;
    ASSERT_EQ(m.open(&fixture.recorder), PLX::eErrorCodeSuccess);
    m.addDevice("Plain", nullptr, "192.0.2.1", kPort, false);
    m.addDevice("Favourite", nullptr, "192.0.2.2", kPort, true);
    m.addDevice("Busy", nullptr, "192.0.2.3", kPort, false);
    m.addDevice("BusyFavourite", nullptr, "192.0.2.4", kPort, true);
    m.setState("192.0.2.3", PLX::ePLXDeviceStateProjecting);
    m.setState("192.0.2.4", PLX::ePLXDeviceStatePaused);
    const auto uids = [](const PLX::DeviceList& list) {
        std::vector<std::string> all;
        for (const auto& entry : list) {
            all.push_back(entry.first);
        }
        return all;
    };
    const std::vector<std::pair<std::function<int(PLX::DeviceList*)>, Lines>> cases = {
        {[&](PLX::DeviceList* l) { return m.getDevices(false, false, l); }, {"192.0.2.1"}},
        {[&](PLX::DeviceList* l) { return m.getDevices(true, false, l); }, {"192.0.2.1", "192.0.2.3"}},
        {[&](PLX::DeviceList* l) { return m.getDevices(false, true, l); }, {"192.0.2.1", "192.0.2.2"}},
        {[&](PLX::DeviceList* l) { return m.getConnectedDevices(l); }, {"192.0.2.3", "192.0.2.4"}},
        {[&](PLX::DeviceList* l) { return m.getBookmarkedDevices(false, l); }, {"192.0.2.2"}},
        {[&](PLX::DeviceList* l) { return m.getBookmarkedDevices(true, l); }, {"192.0.2.2", "192.0.2.4"}},
    };
    for (const auto& [list, expected] : cases) {
        PLX::DeviceList got;
        EXPECT_EQ(list(&got), PLX::eErrorCodeSuccess);
        EXPECT_EQ(uids(got), expected);
    }
    // The lists append without clearing.
    PLX::DeviceList twice;
    m.getConnectedDevices(&twice);
    m.getConnectedDevices(&twice);
    EXPECT_EQ(twice.size(), 4u);
}

struct TxtCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    std::map<std::string, std::string> entries;
};

TEST(DeviceManager, TxtRecordsParseByTheirLengthBytes) {
    const TxtCase cases[] = {
        {"FirstLengthZero", {0, 5, 'a', '=', 'b', 'c', 'd'}, PLX::eErrorCodeSuccess, {}},
        {"KeysAndValuesTrimmed",
         entries({" mac = 02:00 ", "model=RX-7"}),
         PLX::eErrorCodeSuccess,
         {{"mac", "02:00"}, {"model", "RX-7"}}},
        {"FirstOfEqualKeysWins", entries({"a=1", "a=2"}), PLX::eErrorCodeSuccess, {{"a", "1"}}},
        {"EmptyValue", entries({"a="}), PLX::eErrorCodeSuccess, {{"a", ""}}},
        {"NoEqualsSign", entries({"flag"}), PLX::eErrorCodeSuccess, {{"flag", ""}}},
        {"EntryPastTheEndStops", {3, 'a', '=', '1', 9, 'b', '='}, PLX::eErrorCodeSuccess, {{"a", "1"}}},
        {"LeadingEqualsIsAnError", entries({"a=1", "=x"}), PLX::eErrorCodeInvalid, {{"a", "1"}}},
        {"OneByteEntryIsAnError", entries({"x"}), PLX::eErrorCodeInvalid, {}},
    };
    DeviceManager manager;
    for (const TxtCase& c : cases) {
        PLX::Device device;
        EXPECT_EQ(manager.parseTxt(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &device), c.result) << c.name;
        EXPECT_EQ(device.service.txt, c.entries) << c.name;
    }
    PLX::Device device;
    EXPECT_EQ(manager.parseTxt(nullptr, 3, &device), PLX::eErrorCodeInvalid);
    EXPECT_EQ(manager.parseTxt(cases[1].bytes.data(), 0, &device), PLX::eErrorCodeInvalid);
}

} // namespace
