#include "source/session/DiscoveryDatagram.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "tests/session/DiscoveryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// The announcement as the announcer writes it; a case replaces, adds ("+NAME") or drops ("-NAME") header lines.
const Lines kAnnouncement = {
    {"HOST", "239.255.255.250:1900"},
    {"CACHE-CONTROL", "max-age=20"},
    {"NT", "urn:Quorvel:service:Parlex:2.0"},
    {"NTS", "ssdp:alive"},
    {"LOCATION", "192.0.2.2:42302"},
    {"USN", "uuid:Room-A::02:00:00:00:00:0A::urn:Quorvel:service:Parlex:2.0"},
    {"EXT", ""},
    {"IF", "eth0:02:00:00:00:00:0B:192.0.2.2"},
    {"SERVER", "Parlex_WPS Nimbra_Receiver/3.1.0 Parlex/2.6.1.0 MODEL/RX-7"},
    {"OPT", "NM=3,SSID=Office,OSDIP=192.0.2.9"},
};

std::string datagram(const std::string& startLine, const Lines& changes = {}) {
    Lines lines = kAnnouncement;
    for (const auto& [name, value] : changes) {
        if (name[0] == '-') {
            const std::string dropped = name.substr(1);
            std::erase_if(lines, [&dropped](const auto& line) { return line.first == dropped; });
        } else if (name[0] == '+') {
            lines.emplace_back(name.substr(1), value);
        } else {
            for (auto& line : lines) {
                if (line.first == name) {
                    line.second = value;
                }
            }
        }
    }
    std::string text = startLine + "\r\n";
    for (const auto& [name, value] : lines) {
        text += name + ": " + value + "\r\n";
    }
    return text + "\r\n";
}

const std::string kNotify = "NOTIFY * HTTP/1.1";
const std::string kOk = "HTTP/1.1 200 OK";

PLX::DiscoveryIdentity reader(const char* vendor = "Quorvel") {
    PLX::DiscoveryIdentity identity{};
    std::snprintf(identity.vendor, sizeof(identity.vendor), "%s", vendor);
    std::snprintf(identity.serviceType, sizeof(identity.serviceType), "urn:%s:service:Parlex:2.0", vendor);
    return identity;
}

struct Case {
    const char* name;
    std::string text;
    int result;
    bool accepted;
    int32_t maxAgeMs = 20000;
    const char* host = "192.0.2.2";
    uint16_t port = 42302;
};

TEST(DiscoveryDatagram, EdgeCases) {
    const std::string answer = datagram(kOk, {{"-NT", ""}, {"-NTS", ""}, {"+ST", PLX::kDefaultServiceType}});
    const Case cases[] = {
        {"AnnouncementAsWritten", datagram(kNotify), 0, true},
        {"AnswerWithStOnly", answer, 0, true},
        {"NtJudgedAloneWhenBothPresent",
         datagram(kOk, {{"NT", "urn:Other:service:Parlex:2.0"}, {"+ST", PLX::kDefaultServiceType}}),
         PLX::eErrorCodeInvalid, false},
        {"OtherVendorsServiceType", datagram(kNotify, {{"NT", "urn:Other:service:Parlex:2.0"}}), PLX::eErrorCodeInvalid,
         false},
        {"MixedCaseHeaderName", datagram(kNotify, {{"-LOCATION", ""}, {"+Location", "192.0.2.2:42302"}}),
         PLX::eErrorCodeInvalid, false},
        {"LocationHostAndPort", datagram(kNotify, {{"LOCATION", "192.0.2.5:8080"}}), 0, true, 20000, "192.0.2.5", 8080},
        {"LocationAsUrl", datagram(kNotify, {{"LOCATION", "http://192.0.2.5:42302"}}), PLX::eErrorCodeInvalid, false},
        {"LocationHostTooShort", datagram(kNotify, {{"LOCATION", "1.2.3:42302"}}), PLX::eErrorCodeInvalid, false},
        {"LocationPortZero", datagram(kNotify, {{"LOCATION", "192.0.2.5:0"}}), PLX::eErrorCodeInvalid, false},
        {"LocationPortAboveRange", datagram(kNotify, {{"LOCATION", "192.0.2.5:65536"}}), PLX::eErrorCodeInvalid, false},
        {"LocationPortWithSign", datagram(kNotify, {{"LOCATION", "192.0.2.5:-1"}}), PLX::eErrorCodeInvalid, false},
        {"LocationPortWithText", datagram(kNotify, {{"LOCATION", "192.0.2.5:42302x"}}), PLX::eErrorCodeInvalid, false},
        {"LocationHostNameNeverResolved", datagram(kNotify, {{"LOCATION", "receiver.example:42302"}}),
         PLX::eErrorCodeInvalid, false},
        {"LocationPortHighest", datagram(kNotify, {{"LOCATION", "192.0.2.5:65535"}}), 0, true, 20000, "192.0.2.5",
         65535},
        {"MaxAgeAfterOtherItem", datagram(kNotify, {{"CACHE-CONTROL", "no-cache, max-age=20"}}), 0, true, 20000},
        {"MaxAgePrefixMatches", datagram(kNotify, {{"CACHE-CONTROL", "max-ageing=20"}}), 0, true, 20000},
        {"MaxAgeWithoutValue", datagram(kNotify, {{"CACHE-CONTROL", "max-age"}}), 0, true, -1},
        {"NoCacheControl", datagram(kNotify, {{"-CACHE-CONTROL", ""}}), 0, true, -1},
        {"MaxAgeHugeIsClamped", datagram(kNotify, {{"CACHE-CONTROL", "max-age=99999999999999999999999"}}), 0, true,
         PLX::kMaxMaxAgeSeconds * 1000},
        {"MaxAgeHugeNegativeIsClamped", datagram(kNotify, {{"CACHE-CONTROL", "max-age=-99999999999"}}), 0, true,
         -PLX::kMaxMaxAgeSeconds * 1000},
        {"MaxAgeZeroMeansGone", datagram(kNotify, {{"CACHE-CONTROL", "max-age=0"}}), 0, true, 0},
        {"UsnMacWithoutColons",
         datagram(kNotify, {{"USN", "uuid:Room-A::02000000000A::urn:Quorvel:service:Parlex:2.0"}}),
         PLX::eErrorCodeInvalid, false},
        {"UsnUuidInCapitals",
         datagram(kNotify, {{"USN", "UUID:Room-A::02:00:00:00:00:0A::urn:Quorvel:service:Parlex:2.0"}}),
         PLX::eErrorCodeInvalid, false},
        {"UsnOfOtherServiceType",
         datagram(kNotify, {{"USN", "uuid:Room-A::02:00:00:00:00:0A::urn:Quorvel:service:Other:2.0"}}),
         PLX::eErrorCodeInvalid, false},
        {"ServerOfASender", datagram(kNotify, {{"SERVER", "Parlex_Client Nimbra/1.0 Parlex/2.6.1.0 MODEL/NB-201"}}),
         PLX::eErrorCodeNotSupported, false},
        {"ServerOfThreeWords", datagram(kNotify, {{"SERVER", "Parlex_WPS Nimbra/1.0 Parlex/2.6.1.0"}}),
         PLX::eErrorCodeInvalid, false},
        {"ServerWordWithoutSlash", datagram(kNotify, {{"SERVER", "Parlex_WPS Nimbra/1.0 Parlex/2.6.1.0 MODEL"}}),
         PLX::eErrorCodeInvalid, false},
        {"SearchOfAnotherSender", "M-SEARCH * HTTP/1.1\r\nST: x\r\n\r\n", 0, false, -1, ""},
        {"StatusNotFound", datagram("HTTP/1.1 404 NotFound"), PLX::eErrorCodeInvalid, false, -1, ""},
        {"StatusLineOfFourWords", datagram("HTTP/1.1 404 Not Found"), PLX::eErrorCodeInvalid, false, -1, ""},
        {"UnknownStartLine", datagram("SUBSCRIBE * HTTP/1.1"), PLX::eErrorCodeNotSupported, false, -1, ""},
        {"LastLineWithoutCrLf", "NOTIFY * HTTP/1.1\r\nLOCATION: 192.0.2.2:42302", PLX::eErrorCodeInvalid, false, -1,
         ""},
        {"NoCrLfAtAll", "NOTIFY * HTTP/1.1", PLX::eErrorCodeInvalid, false, -1, ""},
        {"EmptyStartLine", "\r\nNT: x\r\n\r\n", PLX::eErrorCodeInvalid, false, -1, ""},
        {"HeadersEndWithTheData", datagram(kNotify).substr(0, datagram(kNotify).size() - 2), 0, true},
        {"LineWithoutColonIsSkipped", datagram(kNotify).replace(kNotify.size() + 2, 0, "junk\r\n"), 0, true},
        {"EmptyDatagram", "", PLX::eErrorCodeInvalid, false, -1, ""},
    };
    for (const Case& c : cases) {
        PLX::DiscoveryReading reading;
        EXPECT_EQ(PLX::readDiscoveryDatagram(c.text.data(), static_cast<int>(c.text.size()), reader(), &reading),
                  c.result)
            << c.name;
        EXPECT_EQ(reading.accepted, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(reading.maxAgeMs, c.maxAgeMs) << c.name;
            EXPECT_STREQ(reading.device.host, c.host) << c.name;
            EXPECT_EQ(reading.device.port, c.port) << c.name;
        }
    }
}

TEST(DiscoveryDatagram, AcceptedAnnouncementFillsTheRecord) {
    const std::string text = datagram(kNotify);
    PLX::DiscoveryReading reading;
    ASSERT_EQ(PLX::readDiscoveryDatagram(text.data(), static_cast<int>(text.size()), reader(), &reading), 0);
    const PLX::DiscoveredDevice& device = reading.device;
    EXPECT_STREQ(device.id, "Room-A");
    EXPECT_STREQ(device.mac, "02:00:00:00:00:0A");
    EXPECT_STREQ(device.vendor, "Quorvel");
    EXPECT_STREQ(device.appVer, "3.1.0");
    EXPECT_STREQ(device.plxName, "Parlex");
    EXPECT_STREQ(device.protVer, "2.6.1.0");
    EXPECT_STREQ(device.model, "RX-7");
    EXPECT_STREQ(device.ifName, "eth0");
    EXPECT_STREQ(device.ifMAC, "02:00:00:00:00:0B");
    EXPECT_STREQ(device.ifIP, "192.0.2.2");
    EXPECT_EQ(device.wifiNetworkMode, 3);
    EXPECT_STREQ(device.wifiSSID, "Office");
    EXPECT_STREQ(device.osdIP, "192.0.2.9");
}

// What a receiver names itself goes to windows and log lines: its texts arrive without bidirectional overrides,
// control characters or broken UTF-8, and a name too long for its field is cut at a character boundary.
TEST(DiscoveryDatagram, AReceiversTextsArriveCleaned) {
    const std::string rlo = "\xE2\x80\xAE";
    const std::string euro = "\xE2\x82\xAC";
    std::string longName;
    while (longName.size() < 1000) {
        longName += euro;
    }
    const struct {
        const char* what;
        Lines changes;
        const char* id;
        const char* model;
        const char* ssid;
    } cases[] = {
        {"an override in the name and the model",
         {{"USN", "uuid:Room" + rlo + "A::02:00:00:00:00:0A::urn:Quorvel:service:Parlex:2.0"},
          {"SERVER", "Parlex_WPS Nimbra_Receiver/3.1.0 Parlex/2.6.1.0 MODEL/RX" + rlo + "-7"}},
         "RoomA",
         "RX-7",
         "Office"},
        {"isolates, C1 controls and a broken byte in the network name",
         {{"OPT", "NM=3,SSID=Of\xE2\x81\xA7"
                  "fi\xC2\x9B"
                  "ce\xFF,OSDIP=192.0.2.9"}},
         "Room-A",
         "RX-7",
         "Office\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string text = datagram(kNotify, c.changes);
        PLX::DiscoveryReading reading;
        ASSERT_EQ(PLX::readDiscoveryDatagram(text.data(), static_cast<int>(text.size()), reader(), &reading), 0)
            << c.what;
        EXPECT_STREQ(reading.device.id, c.id) << c.what;
        EXPECT_STREQ(reading.device.model, c.model) << c.what;
        EXPECT_STREQ(reading.device.wifiSSID, c.ssid) << c.what;
    }

    const std::string text =
        datagram(kNotify, {{"USN", "uuid:" + longName + "::02:00:00:00:00:0A::urn:Quorvel:service:Parlex:2.0"}});
    PLX::DiscoveryReading reading;
    ASSERT_EQ(PLX::readDiscoveryDatagram(text.data(), static_cast<int>(text.size()), reader(), &reading), 0);
    EXPECT_EQ(std::string(reading.device.id), longName.substr(0, 255)) << "85 whole euro signs";
}

TEST(DiscoveryDatagram, OptionalLines) {
    struct OptCase {
        Lines changes;
        int32_t mode;
        const char* ssid;
        const char* ifName;
    };
    const OptCase cases[] = {
        {{{"OPT", "NM=7,SSID=Office,OSDIP=192.0.2.9"}}, 0, "Office", "eth0"},
        {{{"OPT", "NM=3"}}, 0, "", "eth0"},
        {{{"-OPT", ""}, {"IF", "eth0:192.0.2.2"}}, 0, "", ""},
        {{{"-IF", ""}}, 3, "Office", ""},
    };
    for (const OptCase& c : cases) {
        const std::string text = datagram(kNotify, c.changes);
        PLX::DiscoveryReading reading;
        ASSERT_EQ(PLX::readDiscoveryDatagram(text.data(), static_cast<int>(text.size()), reader(), &reading), 0);
        EXPECT_EQ(reading.device.wifiNetworkMode, c.mode);
        EXPECT_STREQ(reading.device.wifiSSID, c.ssid);
        EXPECT_STREQ(reading.device.ifName, c.ifName);
    }
}

TEST(DiscoveryDatagram, AnyVendorReaderAcceptsEveryParlexReceiver) {
    const std::string other =
        datagram(kNotify, {{"NT", "urn:Other:service:Parlex:2.0"},
                           {"USN", "uuid:Room-A::02:00:00:00:00:0A::urn:Other:service:Parlex:2.0"}});
    PLX::DiscoveryReading reading;
    EXPECT_EQ(
        PLX::readDiscoveryDatagram(other.data(), static_cast<int>(other.size()), reader(PLX::kAnyVendor), &reading), 0);
    EXPECT_STREQ(reading.device.vendor, "Other");
    EXPECT_EQ(PLX::readDiscoveryDatagram(other.data(), static_cast<int>(other.size()), reader(), &reading),
              PLX::eErrorCodeInvalid);
}

class Identity : public ::testing::Test {
protected:
    void SetUp() override { sessiontest::setIdentity("Nimbra Test App", "1.0.7", "NB-201", PLX::eAppTypeClient); }
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
};

TEST_F(Identity, SearchDatagramAsSent) {
    PLX::DiscoveryIdentity identity;
    ASSERT_EQ(PLX::buildDiscoveryIdentity(store, &identity), 0);
    EXPECT_STREQ(identity.serviceType, PLX::kDefaultServiceType);
    PLX::NetworkInterface interface {};
    std::strcpy(interface.name, "eth1");
    std::strcpy(interface.mac, "02:00:00:00:00:01");
    std::strcpy(interface.ip, "192.0.2.1");
    char buffer[PLX::kDatagramTextSize];
    const int length = PLX::formatSearch(identity, interface, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)),
              "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
              "ST: urn:Quorvel:service:Parlex:2.0\r\n"
              "USER-AGENT: Parlex_Client Nimbra_Test_App/1.0.7 Parlex/2.6.1.0 MODEL/NB-201\r\n"
              "IF: eth1:02:00:00:00:00:01:192.0.2.1\r\n\r\n");
    // Cut to the buffer, terminated.
    char small[16];
    EXPECT_EQ(PLX::formatSearch(identity, interface, small, sizeof(small)), 15);
    EXPECT_STREQ(small, "M-SEARCH * HTTP");
}

TEST_F(Identity, RefusedTypesAndMissingKeys) {
    PLX::DiscoveryIdentity identity;
    store->setInt32(PLX::kKeyAppType, 9, true);
    EXPECT_EQ(PLX::buildDiscoveryIdentity(store, &identity), PLX::eErrorCodeInvalid);
    store->setInt32(PLX::kKeyAppType, -1, true);
    EXPECT_EQ(PLX::buildDiscoveryIdentity(store, &identity), PLX::eErrorCodeInvalid);
    store->setInt32(PLX::kKeyAppType, 6, true);
    ASSERT_EQ(PLX::buildDiscoveryIdentity(store, &identity), 0);
    EXPECT_EQ(std::string(identity.identityLine).rfind("UNKNOWN ", 0), 0u);
    store->removeKeyValue(PLX::kKeyModel);
    EXPECT_EQ(PLX::buildDiscoveryIdentity(store, &identity), PLX::eErrorCodeNotExist);
}

} // namespace
