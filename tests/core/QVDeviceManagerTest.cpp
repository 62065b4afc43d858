// The device manager bridge against the library's device manager (discovery off, receivers entered by address):
// the display lists and their order, the notices of each event, the repeated-device report, a UID change with the
// content-sharing entry and the dynamic-resolution flag, the favourites file as jq reads it, and observers that run
// without the device-list lock.
#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QV_DeviceManager.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

using coretest::CoreTestHome;
using coretest::NoticeRecorder;
using testsupport::quote;
using Lines = std::vector<std::string>;
using namespace QVDeviceDictionaryKeys;
namespace Names = QVNotificationNames;

const Lines kDeviceNotices = {Names::kDeviceListChanged,
                              Names::kDeviceStateChanged,
                              Names::kDeviceStreamLayoutChanged,
                              Names::kDeviceBookmarked,
                              Names::kDeviceRemoteViewEnabled,
                              Names::kDeviceMuted,
                              Names::kDeviceUnmuted,
                              Names::kDeviceLocked,
                              Names::kDeviceUnlocked,
                              Names::kUpdateDeviceName,
                              Names::kChangeDeviceUID,
                              Names::kUpdateDeviceVendorAndModel,
                              Names::kUpdateDeviceCapabilities};

std::string render(const platform::Value& value) {
    if (const std::string* text = value.string()) {
        return *text;
    }
    if (const auto flag = value.boolValue()) {
        return *flag ? "true" : "false";
    }
    if (const auto number = value.intValue()) {
        return std::to_string(*number);
    }
    if (const auto number = value.uintValue()) {
        return std::to_string(*number) + "u";
    }
    if (const platform::Dictionary* map = value.dictionary()) {
        std::string text = "{";
        for (const auto& [key, member] : *map) {
            text += (text.size() > 1 ? " " : "") + key + "=" + render(member);
        }
        return text + "}";
    }
    return "?";
}

// "<name> KEY=value ..." with the payload's keys in order.
Lines lines(const std::vector<NoticeRecorder::Notice>& notices) {
    Lines all;
    for (const NoticeRecorder::Notice& notice : notices) {
        std::string line = notice.name;
        for (const auto& [key, value] : notice.payload) {
            line += " " + key + "=" + render(value);
        }
        all.push_back(line);
    }
    return all;
}

std::string text(const platform::Dictionary& device, const char* key) {
    const std::string* value = device.getString(key);
    return value != nullptr ? *value : "(none)";
}

class QVDeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        bridge = QV_DeviceManager::SharedInstance();
        ASSERT_NE(bridge, nullptr);
        rg = facade->getRG();
        dm = rg->mDeviceManager.get();
        ASSERT_NE(dm, nullptr);
    }
    void TearDown() override {
        QV::stop();
        EXPECT_EQ(QV_DeviceManager::SharedInstance(), nullptr);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
        for (const auto& entry : std::filesystem::directory_iterator(CoreTestHome::documents())) {
            std::filesystem::remove_all(entry.path());
        }
    }

    void add(const char* name, const char* ip, bool bookmarked = false, const char* mac = nullptr) {
        ASSERT_EQ(dm->addDevice(name, mac, ip, 42302, bookmarked), PLX::eErrorCodeSuccess) << name;
    }

    // "C[...] B[...] O[...]": the names in the connected, bookmarked and other lists.
    std::string lists() {
        auto lock = rg->lockTables();
        std::string shown;
        for (const auto& [tag, list] :
             {std::pair{"C", &rg->mConnectedDevices}, std::pair{" B", &rg->mBookmarkedDevices},
              std::pair{" O", &rg->mOtherDevices}}) {
            shown += std::string(tag) + "[";
            for (size_t i = 0; i < list->size(); ++i) {
                shown += (i > 0 ? " " : "") + (*list)[i]->info.name;
            }
            shown += "]";
        }
        return shown;
    }

    // MUTED and LOCKED of the receiver's dictionary as the windows get it ("ml", "m-", "-l", "--").
    std::string flags(const std::string& uid) {
        std::optional<platform::Dictionary> device = bridge->getConnectedDeviceByUID(uid);
        if (!device) {
            device = bridge->getNonConnectedDeviceByUID(uid);
        }
        if (!device) {
            return "absent";
        }
        return std::string(device->getBool(kKeyMuted).value_or(false) ? "m" : "-") +
               (device->getBool(kKeyLocked).value_or(false) ? "l" : "-");
    }

    std::string favourites(const std::string& filter) {
        return testsupport::run("jq -c " + quote(filter) + " " +
                                quote(CoreTestHome::documents() + "/FavoriteList.json") + " 2>&1")
            .output;
    }

    QV* facade = nullptr;
    QV_DeviceManager* bridge = nullptr;
    PLX::RG* rg = nullptr;
    PLX::DeviceManager* dm = nullptr;
};

TEST_F(QVDeviceManagerTest, ListsFollowNameOrderStateAndTheDisconnectingRule) {
    NoticeRecorder notices(kDeviceNotices);
    add("b", "127.0.0.11");
    add("room", "127.0.0.12");
    add("A", "127.0.0.14", true);
    add("Room", "127.0.0.16");
    add("Lab", "127.0.0.15", true);
    // Equal names in other letter case stand together, whatever their UIDs.
    EXPECT_EQ(lists(), "C[] B[A Lab] O[b room Room]");
    std::vector<std::string> listed;
    for (const platform::Dictionary& device : bridge->getDeviceList()) {
        listed.push_back(text(device, kKeyName));
    }
    EXPECT_EQ(listed, (Lines{"A", "Lab", "b", "room", "Room"}));
    EXPECT_EQ(lines(notices.take()).front(), "DeviceListChanged STATE=2 UID=127.0.0.11");

    struct Step {
        const char* what;
        std::function<void()> action;
        std::string lists;
        Lines notices;
        std::vector<std::pair<std::string, std::string>> flags; // UID, "ml" as in flags()
    };
    const Step steps[] = {
        {"A connects",
         [&] { dm->setState("127.0.0.14", PLX::ePLXDeviceStateConnected); },
         "C[A] B[Lab] O[b room Room]",
         {"DeviceStateChanged OLD_STATE=2 STATE=4 UID=127.0.0.14", "DeviceListChanged STATE=4 UID=127.0.0.14"},
         {{"127.0.0.14", "ml"}}},
        {"A is unmuted and unlocked",
         [&] {
             dm->unmute("127.0.0.14", 7);
             dm->unlock("127.0.0.14");
         },
         "C[A] B[Lab] O[b room Room]",
         {"DeviceUnmuted UID=127.0.0.14", "DeviceUnlocked UID=127.0.0.14"},
         {{"127.0.0.14", "--"}}},
        {"A disconnecting stays connected",
         [&] { dm->setState("127.0.0.14", PLX::ePLXDeviceStateDisconnecting); },
         "C[A] B[Lab] O[b room Room]",
         {"DeviceStateChanged OLD_STATE=4 STATE=1 UID=127.0.0.14", "DeviceListChanged STATE=1 UID=127.0.0.14"},
         {{"127.0.0.14", "--"}}},
        {"b disconnecting was never connected",
         [&] { dm->setState("127.0.0.11", PLX::ePLXDeviceStateDisconnecting); },
         "C[A] B[Lab] O[b room Room]",
         {"DeviceStateChanged OLD_STATE=2 STATE=1 UID=127.0.0.11", "DeviceListChanged STATE=1 UID=127.0.0.11"},
         {}},
        {"b unmuted outside the connected list, until the next rebuild",
         [&] { dm->unmute("127.0.0.11", 0); },
         "C[A] B[Lab] O[b room Room]",
         {"DeviceUnmuted UID=127.0.0.11"},
         {{"127.0.0.11", "-l"}}},
        {"A back to standby is shown muted and locked again",
         [&] { dm->setState("127.0.0.14", PLX::ePLXDeviceStateStandby); },
         "C[] B[A Lab] O[b room Room]",
         {"DeviceStateChanged OLD_STATE=1 STATE=2 UID=127.0.0.14", "DeviceListChanged STATE=2 UID=127.0.0.14"},
         {{"127.0.0.14", "ml"}, {"127.0.0.11", "ml"}}},
        {"remote view and layout",
         [&] {
             dm->setRemoteViewEnable("127.0.0.15", true);
             const PLX::DeviceRect rect{10, 20, 960, 540};
             dm->setLayout("127.0.0.15", 3, 2, &rect, 2);
         },
         "C[] B[A Lab] O[b room Room]",
         {"DeviceStreamLayoutChanged NUM_OF_PROJECTINGS=2 STREAM_ID=3u STREAM_LAYOUT_POSITION=2 "
          "STREAM_LAYOUT_RECT_HEIGHT=540 STREAM_LAYOUT_RECT_WIDTH=960 STREAM_LAYOUT_RECT_X=10 "
          "STREAM_LAYOUT_RECT_Y=20 UID=127.0.0.15"},
         {}},
        {"the same state again changes nothing",
         [&] {
             PLX::Device same;
             same.info.uid = "127.0.0.12";
             same.info.name = "room";
             same.info.state = PLX::ePLXDeviceStateStandby;
             bridge->deviceManagerSetDeviceState("127.0.0.12", same, PLX::ePLXDeviceStateStandby,
                                                 PLX::ePLXDeviceStateStandby);
             bridge->deviceManagerMuteDevice("127.0.0.12");
             bridge->deviceManagerSetDeviceState("", same, 2, 4);
         },
         "C[] B[A Lab] O[b room Room]",
         {},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_EQ(lists(), step.lists);
        EXPECT_EQ(lines(notices.take()), step.notices);
        for (const auto& [uid, shown] : step.flags) {
            EXPECT_EQ(flags(uid), shown) << uid;
        }
    }

    // A receiver that offers no remote view is reported disabled; the layout is in its dictionary.
    const std::optional<platform::Dictionary> lab = bridge->getNonConnectedDeviceByUID("127.0.0.15");
    ASSERT_TRUE(lab);
    EXPECT_EQ(lab->getUInt(kKeyStreamId), 3u);
    EXPECT_EQ(lab->getInt(kKeyStreamLayoutRectWidth), 960);
    EXPECT_EQ(lab->getUInt(kKeyPort), 42302u);
    EXPECT_EQ(lab->getBool(kKeyManual), true);
    EXPECT_EQ(facade->getState("127.0.0.14"), PLX::ePLXDeviceStateStandby);
    EXPECT_EQ(bridge->getDeviceNameByUID("127.0.0.16"), "Room");
    EXPECT_EQ(bridge->getDeviceNameByUID("127.0.0.99"), "");
}

TEST_F(QVDeviceManagerTest, OnlyConnectedReceiversLeaveAnEmptyDeviceList) {
    add("A", "127.0.0.21", true);
    ASSERT_EQ(dm->setState("127.0.0.21", PLX::ePLXDeviceStateProjecting), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(bridge->getDeviceList().empty());
    ASSERT_TRUE(bridge->getConnectedDeviceByUID("127.0.0.21"));
    EXPECT_FALSE(bridge->getNonConnectedDeviceByUID("127.0.0.21"));
    EXPECT_EQ(facade->connectedDeviceTotal(), 1u);
}

// A receiver entered by address that reports a MAC another receiver holds while that one is busy is "repeated":
// its next state change goes out without a UID, the one after with it again.
TEST_F(QVDeviceManagerTest, ARepeatedReceiverHasItsNextStateChangeAnnouncedWithoutUid) {
    const char* mac = "02:00:00:00:00:31";
    add("Busy", "127.0.0.31", false, mac);
    ASSERT_EQ(dm->setState(mac, PLX::ePLXDeviceStateConnecting), PLX::eErrorCodeSuccess);
    add("Entered", "127.0.0.32");
    NoticeRecorder notices(kDeviceNotices);
    const PLX::DeviceServerInformations informations{"Entered", mac, "RX-7", "Quorvel"};
    ASSERT_EQ(dm->setServerInformations("127.0.0.32", &informations), PLX::eErrorCodeSuccess);
    ASSERT_EQ(dm->setState("127.0.0.32", PLX::ePLXDeviceStateConnecting), PLX::eErrorCodeSuccess);
    ASSERT_EQ(dm->setState("127.0.0.32", PLX::ePLXDeviceStateConnected), PLX::eErrorCodeSuccess);
    EXPECT_EQ(
        lines(notices.take()),
        (Lines{"UpdateDeviceVendorAndModel MODEL=RX-7 UID=127.0.0.32 VENDOR=Quorvel",
               "DeviceStateChanged OLD_STATE=2 STATE=3", "DeviceListChanged STATE=3 UID=127.0.0.32",
               "DeviceStateChanged OLD_STATE=3 STATE=4 UID=127.0.0.32", "DeviceListChanged STATE=4 UID=127.0.0.32"}));
}

TEST_F(QVDeviceManagerTest, AUidChangeMovesTheRecordTheContentSharingEntryAndTheResolutionFlag) {
    add("Lab", "127.0.0.41");
    add("Hall", "127.0.0.42");
    // The receivers' capabilities came first, under the addresses they were typed as: Lab scales its resolution,
    // Hall does not (and a flag Hall's MAC kept from an earlier session gives way to it).
    facade->setDynamicResolutionScaling("127.0.0.41", true);
    facade->setDynamicResolutionScaling("127.0.0.42", false);
    facade->setDynamicResolutionScaling("02:00:00:00:00:42", true);
    {
        auto lock = bridge->lockContentSharingSettings();
        platform::Dictionary entry = QV_DeviceManager::defaultContentSharingEntry();
        entry.set(kKeyContentSharingWindowIndex, 3);
        bridge->getContentSharingSettings()["127.0.0.41"] = entry;
    }
    NoticeRecorder notices(kDeviceNotices);
    const PLX::DeviceServerInformations lab{"Lab 2", "02:00:00:00:00:41", "", ""};
    ASSERT_EQ(dm->setServerInformations("127.0.0.41", &lab), PLX::eErrorCodeSuccess);
    const PLX::DeviceServerInformations hall{"Hall", "02:00:00:00:00:42", "", ""};
    ASSERT_EQ(dm->setServerInformations("127.0.0.42", &hall), PLX::eErrorCodeSuccess);
    const Lines heard = lines(notices.take());
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[0], "ChangeDeviceUID NEW_UID=02:00:00:00:00:41 UID=127.0.0.41");
    EXPECT_EQ(heard[1], "DeviceListChanged STATE=2 UID=02:00:00:00:00:41");
    EXPECT_EQ(heard[2], "UpdateDeviceName NAME=Lab 2 UID=02:00:00:00:00:41");

    EXPECT_FALSE(bridge->getNonConnectedDeviceByUID("127.0.0.41"));
    const std::optional<platform::Dictionary> moved = bridge->getNonConnectedDeviceByUID("02:00:00:00:00:41");
    ASSERT_TRUE(moved);
    EXPECT_EQ(text(*moved, kKeyName), "Lab 2");
    EXPECT_EQ(text(*moved, kKeyMAC), "02:00:00:00:00:41");
    EXPECT_EQ(text(*moved, kKeyIP), "127.0.0.41");
    EXPECT_EQ(lists(), "C[] B[] O[Hall Lab 2]");
    EXPECT_TRUE(facade->getDynamicResolutionScaling("02:00:00:00:00:41"));
    EXPECT_FALSE(facade->getDynamicResolutionScaling("127.0.0.41"));
    EXPECT_FALSE(facade->getDynamicResolutionScaling("02:00:00:00:00:42"));

    auto lock = bridge->lockContentSharingSettings();
    const QV_DeviceManager::ContentSharingSettings& settings = bridge->getContentSharingSettings();
    EXPECT_EQ(settings.count("127.0.0.41"), 0u);
    ASSERT_EQ(settings.count("02:00:00:00:00:41"), 1u);
    EXPECT_EQ(settings.at("02:00:00:00:00:41").getInt(kKeyContentSharingWindowIndex), 3);
    ASSERT_EQ(settings.count("02:00:00:00:00:42"), 1u);
    EXPECT_EQ(settings.at("02:00:00:00:00:42"), QV_DeviceManager::defaultContentSharingEntry());
    EXPECT_EQ(settings.at("02:00:00:00:00:42").getInt(kKeyContentSharingWindowIndex), -1);
}

TEST_F(QVDeviceManagerTest, VendorModelAndCapabilitiesReachTheDictionaryAndTheirNotices) {
    const char* mac = "02:00:00:00:00:51";
    add("Lab", "127.0.0.51", false, mac);
    const std::string txt = std::string("\x0a") + "VENDOR=Big" + "\x0c" + "vendor=small" + "\x08" + "model=RX";
    ASSERT_EQ(
        dm->updateDevice(mac, "Lab", reinterpret_cast<const uint8_t*>(txt.data()), static_cast<int32_t>(txt.size())),
        PLX::eErrorCodeSuccess);
    std::optional<platform::Dictionary> device = bridge->getNonConnectedDeviceByUID(mac);
    ASSERT_TRUE(device);
    EXPECT_EQ(text(*device, kKeyVendor), "Big");
    EXPECT_EQ(text(*device, kKeyModel), "RX");

    NoticeRecorder notices(kDeviceNotices);
    const PLX::DeviceServerInformations informations{"Lab", mac, "RX-8", "Quorvel"};
    ASSERT_EQ(dm->setServerInformations(mac, &informations), PLX::eErrorCodeSuccess);
    const PLX::DeviceCapabilities capabilities{0x100000002ull, 0x01, 3, 1920, 1080, 7, 9};
    ASSERT_EQ(dm->setCapabilities(mac, &capabilities, "{\"ui\":[1,\"x\"]}"), PLX::eErrorCodeSuccess);
    ASSERT_EQ(dm->setCapabilities(mac, &capabilities, "not json"), PLX::eErrorCodeSuccess);
    EXPECT_EQ(
        lines(notices.take()),
        (Lines{"UpdateDeviceVendorAndModel MODEL=RX-8 UID=02:00:00:00:00:51 VENDOR=Quorvel",
               "UpdateDeviceCapabilities SERVER_CAPABILITIES={FEATURES=4294967298u FLAGS=1u HEIGHT=1080u "
               "NONCE=7u TIMESTAMP=9u VERSION=3u WIDTH=1920u} SERVER_CAPABILITIES_OPT={ui=?} UID=02:00:00:00:00:51",
               "UpdateDeviceCapabilities SERVER_CAPABILITIES={FEATURES=4294967298u FLAGS=1u HEIGHT=1080u "
               "NONCE=7u TIMESTAMP=9u VERSION=3u WIDTH=1920u} UID=02:00:00:00:00:51"}));
    device = bridge->getNonConnectedDeviceByUID(mac);
    ASSERT_TRUE(device);
    EXPECT_EQ(text(*device, kKeyVendor), "Quorvel");
    EXPECT_EQ(text(*device, kKeyModel), "RX-8");
}

// Every bookmark change rewrites the favourites file from all bookmarked receivers, in UID order; an unbookmarked
// manual receiver that is offline leaves the lists.
TEST_F(QVDeviceManagerTest, BookmarksRewriteTheFavouritesFile) {
    add("Lab \"East\"", "127.0.0.61");
    add("Hall", "127.0.0.62", false, "02:00:00:00:00:62");
    NoticeRecorder notices({Names::kDeviceBookmarked});
    facade->bookmark("127.0.0.61");
    facade->bookmark("02:00:00:00:00:62");
    EXPECT_EQ(favourites(".FavoriteList"), "[{\"Name\":\"Hall\",\"IP\":\"127.0.0.62\",\"MAC\":\"02:00:00:00:00:62\"},"
                                           "{\"Name\":\"Lab \\\"East\\\"\",\"IP\":\"127.0.0.61\",\"MAC\":\"\"}]\n");
    EXPECT_EQ(lists(), "C[] B[Hall Lab \"East\"] O[]");

    ASSERT_EQ(dm->setState("127.0.0.61", PLX::ePLXDeviceStateOffline), PLX::eErrorCodeSuccess);
    facade->unbookmark("127.0.0.61");
    EXPECT_EQ(favourites("[.FavoriteList[].Name]"), "[\"Hall\"]\n");
    EXPECT_EQ(lists(), "C[] B[Hall] O[]");
    // Unbookmarked and idle, a receiver entered by address is gone from the device manager too.
    facade->unbookmark("02:00:00:00:00:62");
    EXPECT_EQ(favourites(".FavoriteList | length"), "0\n");
    EXPECT_EQ(lists(), "C[] B[] O[]");
    EXPECT_EQ(lines(notices.take()), (Lines{"DeviceBookmarked BOOKMARKED=true UID=127.0.0.61",
                                            "DeviceBookmarked BOOKMARKED=true UID=02:00:00:00:00:62",
                                            "DeviceBookmarked BOOKMARKED=false UID=127.0.0.61",
                                            "DeviceBookmarked BOOKMARKED=false UID=02:00:00:00:00:62"}));
}

// The notices go out after the device-list lock is released: an observer may read the lists on its own thread and
// wait for another thread that reads them.
TEST_F(QVDeviceManagerTest, ObserversRunWithoutTheDeviceListLock) {
    std::vector<std::string> seen;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Names::kDeviceListChanged, [&](const platform::Notification& note) {
            const std::string* uid = note.userInfo.getString(Names::kKeyUID);
            auto other = std::async(std::launch::async, [&] { return facade->getState(uid ? *uid : ""); });
            if (other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                seen.push_back("blocked");
                return;
            }
            seen.push_back(std::to_string(other.get()));
            seen.push_back(std::to_string(bridge->getDeviceList().size()));
        });
    add("A", "127.0.0.71");
    add("B", "127.0.0.72");
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(seen, (Lines{"2", "1", "2", "2"}));
}

} // namespace
