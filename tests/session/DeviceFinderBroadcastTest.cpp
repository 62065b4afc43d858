// The finder's table rules, fed through its datagram reader without a network; the road over a veth pair is
// DiscoveryRoadTest.
#include "source/session/DeviceFinderBroadcast.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/session/DiscoveryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads datagrams as the receive path does once discovery runs.
class Finder : public PLX::DeviceFinderBroadcast {
public:
    int read(const std::string& text) {
        std::lock_guard<std::mutex> lock(mMutex);
        return parseDatagram("eth0", text.data(), static_cast<int>(text.size()), nullptr, 0);
    }
};

std::string announcement(const std::string& mac, const std::string& location, const std::string& model = "RX-7",
                         const std::string& cacheControl = "max-age=20") {
    return "NOTIFY * HTTP/1.1\r\nCACHE-CONTROL: " + cacheControl +
           "\r\nNT: urn:Quorvel:service:Parlex:2.0\r\nNTS: ssdp:alive\r\nLOCATION: " + location +
           "\r\nUSN: uuid:Room::" + mac + "::urn:Quorvel:service:Parlex:2.0\r\nIF: eth0:" + mac +
           ":192.0.2.2\r\nSERVER: Parlex_WPS Rx/3.1.0 Parlex/2.6.1.0 MODEL/" + model +
           "\r\nOPT: NM=1,SSID=Hall,OSDIP=192.0.2.9\r\n\r\n";
}

class DeviceFinderTest : public ::testing::Test {
protected:
    void SetUp() override { sessiontest::setIdentity("Nimbra", "1.0.7", "NB-201", PLX::eAppTypeClient); }
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
};

TEST_F(DeviceFinderTest, OpenRefusals) {
    sessiontest::FinderRecorder recorder;
    PLX::DeviceFinderBroadcast finder;
    EXPECT_EQ(finder.open(nullptr, PLX::kDiscoveryPort, 0, false), PLX::eErrorCodeInvalid);
    EXPECT_EQ(finder.open(&recorder, 0, 0, false), PLX::eErrorCodeInvalid);
    store->setInt32(PLX::kKeyAppType, 9, true);
    EXPECT_EQ(finder.open(&recorder, PLX::kDiscoveryPort, 0, false), PLX::eErrorCodeInvalid);
    store->setInt32(PLX::kKeyAppType, PLX::eAppTypeClient, true);
    // The refused open left nothing behind.
    ASSERT_EQ(finder.open(&recorder, PLX::kDiscoveryPort, 0, false), PLX::eErrorCodeSuccess);
    EXPECT_EQ(finder.open(&recorder, PLX::kDiscoveryPort, 0, false), PLX::eErrorCodeBusy);
    finder.close();
    EXPECT_TRUE(recorder.lines().empty());
}

TEST_F(DeviceFinderTest, TableFollowsTheAnnouncements) {
    sessiontest::FinderRecorder recorder;
    Finder finder;
    ASSERT_EQ(finder.open(&recorder, PLX::kDiscoveryPort, 0, false), PLX::eErrorCodeSuccess);
    const std::string mac = "02:00:00:00:00:0A";
    EXPECT_EQ(finder.read(announcement(mac, "192.0.2.2:42302")), 0);
    EXPECT_EQ(finder.read(announcement(mac, "192.0.2.2:42302")), 0);
    EXPECT_EQ(finder.read(announcement(mac, "192.0.2.2:8080")), 0);
    EXPECT_EQ(finder.read(announcement(mac, "192.0.2.3:8080")), 0);
    EXPECT_EQ(finder.read(announcement(mac, "192.0.2.3:8080", "RX-9")), 0);
    EXPECT_EQ(finder.read(announcement(mac, "192.0.2.3:8080", "RX-7", "max-age=0")), 0);
    EXPECT_EQ(finder.read(announcement(mac, "192.0.2.3:8080", "RX-7", "max-age=0")), 0);
    EXPECT_EQ(recorder.lines(),
              (std::vector<std::string>{"Added " + mac + " 192.0.2.2:42302", "Updated " + mac + " 192.0.2.2:8080",
                                        "Updated " + mac + " 192.0.2.3:8080", "Removed " + mac + " 192.0.2.3:8080"}));
    const std::vector<std::string> thirteen = {"appVer", "ifIP",     "ifMAC",          "ifName",     "mac",
                                               "model",  "osdIP",    "plxName",        "plxVersion", "protVer",
                                               "vendor", "wifiSSID", "wifiNetworkMode"};
    for (const auto& report : recorder.reports()) {
        const PLX::ServiceRecord& record = report.record;
        EXPECT_EQ(record.txt.size(), thirteen.size());
        EXPECT_EQ(record.name, "Room");
        EXPECT_EQ(record.kind, "Room");
        EXPECT_EQ(record.index, -1);
    }
    const PLX::ServiceRecord added = recorder.reports()[0].record;
    EXPECT_EQ(added.txt.at("wifiNetworkMode"), "1");
    EXPECT_EQ(added.txt.at("wifiSSID"), "Hall");
    EXPECT_EQ(added.txt.at("plxVersion"), "2.6.1.0");
    EXPECT_EQ(added.txt.at("vendor"), "Quorvel");
    finder.close();
}

TEST_F(DeviceFinderTest, TableIsBoundedAndListsWhatItHolds) {
    sessiontest::FinderRecorder recorder;
    Finder finder;
    ASSERT_EQ(finder.open(&recorder, PLX::kDiscoveryPort, 0, false), PLX::eErrorCodeSuccess);
    char mac[18];
    for (std::size_t i = 0; i <= PLX::DeviceFinderBroadcast::kMaxDevices; ++i) {
        std::snprintf(mac, sizeof(mac), "02:00:00:00:%02X:%02X", static_cast<unsigned>(i >> 8),
                      static_cast<unsigned>(i & 0xFF));
        finder.read(announcement(mac, "192.0.2.2:42302"));
    }
    EXPECT_EQ(recorder.reports().size(), PLX::DeviceFinderBroadcast::kMaxDevices);
    std::vector<PLX::ServiceRecord> list{PLX::ServiceRecord{}};
    finder.getDevices(&list);
    ASSERT_EQ(list.size(), PLX::DeviceFinderBroadcast::kMaxDevices);
    EXPECT_EQ(list[0].txt.size(), 6u);
    EXPECT_EQ(list[0].txt.at("mac"), "02:00:00:00:00:00");
    // Closing stops discovery through the store, which reports every receiver removed with five keys.
    recorder.clear();
    finder.close();
    ASSERT_EQ(recorder.reports().size(), PLX::DeviceFinderBroadcast::kMaxDevices);
    EXPECT_EQ(recorder.reports()[0].record.txt.size(), 5u);
}

} // namespace
