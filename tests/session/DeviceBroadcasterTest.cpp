// test-lock: netns
// The announcer in this process on side B of a veth pair; a plain socket on side A plays the searching sender.
#include "source/session/DeviceBroadcaster.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/DiscoveryDatagram.h"
#include "source/session/InterfaceScan.h"
#include "tests/session/DiscoveryTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::NetnsLab;

constexpr const char* kServiceName = "Room-B";
constexpr const char* kServiceMac = "02:00:00:00:00:0C";
constexpr const char* kOurSearch =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
    "ST: urn:Quorvel:service:Parlex:2.0\r\nUSER-AGENT: Parlex_Client Nimbra/1.0.7 Parlex/2.6.1.0 MODEL/NB-201\r\n"
    "IF: nbanna:02:00:00:00:00:01:192.0.2.1\r\n\r\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// A sender's socket on side A, bound to the discovery port and joined to the group, collecting what arrives.
class Searcher {
public:
    explicit Searcher(const NetnsLab& lab) {
        mThread = std::thread([this, &lab] {
            if (!lab.enter(lab.namespaceA()) || mSocket.open(AF_INET, SOCK_DGRAM, 0) != 0 ||
                mSocket.setReuseAddress(true) != 0 || mSocket.setMulticastLoop(0) != 0 ||
                mSocket.bind(nullptr, PLX::kDiscoveryPort) != 0 ||
                mSocket.joinMulticastGroup(PLX::kDiscoveryGroup, NetnsLab::kAddressA) != 0) {
                mReady = -1;
                return;
            }
            mReady = 1;
            char buffer[4096];
            while (mRunning) {
                if (mSocket.waitReadable(100) != 0) {
                    continue;
                }
                const int count = mSocket.recv(buffer, sizeof(buffer), 0);
                std::lock_guard<std::mutex> lock(mMutex);
                mHeard.emplace_back(buffer, static_cast<std::size_t>(count > 0 ? count : 0));
            }
        });
    }
    ~Searcher() {
        mRunning = false;
        mThread.join();
    }
    bool ready() {
        eventually([this] { return mReady.load() != 0; }, 5s);
        return mReady.load() == 1;
    }
    void search(const std::string& text) {
        mSocket.sendTo(text.data(), static_cast<int>(text.size()), PLX::kDiscoveryGroup, PLX::kDiscoveryPort);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> taken;
        taken.swap(mHeard);
        return taken;
    }
    int count(const std::string& start) {
        std::lock_guard<std::mutex> lock(mMutex);
        int found = 0;
        for (const std::string& text : mHeard) {
            found += text.rfind(start, 0) == 0 ? 1 : 0;
        }
        return found;
    }

private:
    PLX::Socket mSocket;
    std::thread mThread;
    std::atomic<int> mReady{0};
    std::atomic<bool> mRunning{true};
    std::mutex mMutex;
    std::vector<std::string> mHeard;
};

using sessiontest::setText;

// Reaches the reader of searches; never started, so it never answers.
class Reader : public PLX::DeviceBroadcaster {
public:
    int read(const std::string& text) {
        sockaddr_storage from{};
        return parseDatagram("eth0", text.data(), static_cast<int>(text.size()), reinterpret_cast<sockaddr*>(&from),
                             sizeof(from));
    }
};

TEST(DeviceBroadcasterReading, SearchesAreCheckedBeforeAnyAnswer) {
    Reader reader;
    const std::string ours = kOurSearch;
    const struct {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"OurSearch", ours, 0},
        {"ButtonClient", replaced(ours, "Parlex_Client", "Parlex_ButtonClient"), 0},
        {"LongerTargetWithSameEnding", replaced(ours, "urn:Quorvel", "urn:Other"), 0},
        {"ManWithoutQuotes", replaced(ours, "\"ssdp:discover\"", "ssdp:discover"), PLX::eErrorCodeInvalid},
        {"ModeratorClient", replaced(ours, "Parlex_Client", "Parlex_ModeratorClient"), PLX::eErrorCodeNotSupported},
        {"FourthPartWithoutSlash", replaced(ours, "MODEL/NB-201", "NB-201"), PLX::eErrorCodeInvalid},
        {"ThreeParts", replaced(ours, " MODEL/NB-201", ""), PLX::eErrorCodeInvalid},
        {"NoUserAgent", replaced(ours, "USER-AGENT", "AGENT"), PLX::eErrorCodeInvalid},
        {"OtherService", replaced(ours, "Parlex:2.0", "Parlex:1.0"), PLX::eErrorCodeInvalid},
        {"BareEnding", replaced(ours, "urn:Quorvel:service:Parlex:2.0", "Parlex:2.0"), 0},
        {"OtherReceiversNotify", replaced(ours, "M-SEARCH", "NOTIFY"), 0},
        {"AnswerOfAnotherReceiver", "HTTP/1.1 200 OK\r\n\r\n", 0},
        {"UnknownMethod", replaced(ours, "M-SEARCH", "SUBSCRIBE"), PLX::eErrorCodeNotSupported},
        {"NoCrLf", "M-SEARCH * HTTP/1.1", PLX::eErrorCodeInvalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader.read(c.text), c.result) << c.name;
    }
}

TEST(InterfaceScan, WirelessBesideABridgeIsLeftOut) {
    const std::string name = "nbann-scan";
    testsupport::run("ip netns del " + name + " 2>/dev/null");
    ASSERT_EQ(testsupport::run("ip netns add " + name).exitCode, 0);
    // Veth ends stand in for the bridge and the wireless interface; the peers without addresses are not listed.
    const std::vector<std::string> steps = {
        "link add br0 type veth peer name nbscan0",
        "link add wlan0 type veth peer name nbscan1",
        "link add eth7 type veth peer name nbscan2",
        "addr add 198.51.100.3/24 broadcast 198.51.100.255 dev br0",
        "addr add 198.51.100.4/24 broadcast 198.51.100.255 dev wlan0",
        "addr add 198.51.100.5/24 broadcast 198.51.100.255 dev eth7",
    };
    for (const std::string& step : steps) {
        ASSERT_EQ(testsupport::run("ip -n " + name + " " + step).exitCode, 0) << step;
    }
    std::vector<std::string> bridged;
    std::vector<std::string> plain;
    std::thread([&] {
        const int descriptor = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 || setns(descriptor, CLONE_NEWNET) != 0) {
            return;
        }
        ::close(descriptor);
        PLX::InterfaceTable last;
        for (const auto& record : PLX::scanNetworkInterfaces(&last, true).set) {
            bridged.emplace_back(record.name);
        }
        testsupport::run("ip -n " + name + " link del br0");
        const PLX::InterfaceChanges changes = PLX::scanNetworkInterfaces(&last, false);
        for (const auto& record : changes.set) {
            plain.emplace_back(record.name);
        }
        for (const auto& record : changes.removed) {
            plain.emplace_back("-" + std::string(record.name));
        }
    }).join();
    testsupport::run("ip netns del " + name);
    EXPECT_EQ(bridged, (std::vector<std::string>{"br0", "eth7"}));
    EXPECT_EQ(plain, (std::vector<std::string>{"wlan0", "-br0"}));
}

struct AnnouncerSide {
    static constexpr const char* kPrefix = "nbann";
    static constexpr bool kOnSideB = true;
    static void prepare() { sessiontest::setIdentity("Nimbra Receiver", "3.1.0", "RX-7", PLX::eAppTypeReceiver); }
};

class DeviceBroadcasterTest : public sessiontest::LabSuite<AnnouncerSide> {
protected:
    void SetUp() override {
        LabSuite::SetUp();
        setText(PLX::kKeyServiceName, kServiceName);
        setText(PLX::kKeyServiceMac, kServiceMac);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyServicePort);
    }
};

TEST_F(DeviceBroadcasterTest, AnswersOurSearchOnceAndAnnouncesAgain) {
    Searcher searcher(*sLab);
    ASSERT_TRUE(searcher.ready());
    PLX::DeviceBroadcaster announcer;
    int context = 0;
    EXPECT_EQ(announcer.start(nullptr, PLX::kDiscoveryPort), PLX::eErrorCodeInvalid);
    EXPECT_EQ(announcer.start(&context, 0), PLX::eErrorCodeInvalid);
    ASSERT_EQ(announcer.start(&context, PLX::kDiscoveryPort), PLX::eErrorCodeSuccess);
    EXPECT_EQ(announcer.start(&context, PLX::kDiscoveryPort), PLX::eErrorCodeBusy);
    // The first announcement, by broadcast and by multicast.
    ASSERT_TRUE(eventually([&] { return searcher.count("NOTIFY") == 2; }, 5s));
    const std::vector<std::string> first = searcher.take();
    PLX::DiscoveryIdentity sender{};
    std::strcpy(sender.vendor, "Quorvel");
    std::strcpy(sender.serviceType, PLX::kDefaultServiceType);
    PLX::DiscoveryReading reading;
    ASSERT_EQ(PLX::readDiscoveryDatagram(first[0].data(), static_cast<int>(first[0].size()), sender, &reading), 0);
    EXPECT_STREQ(reading.device.id, kServiceName);
    EXPECT_STREQ(reading.device.mac, kServiceMac);
    EXPECT_STREQ(reading.device.host, NetnsLab::kAddressB);
    EXPECT_EQ(reading.device.port, 42302);
    EXPECT_EQ(reading.maxAgeMs, 20000);

    // Refused searches get nothing; ours gets one answer and a fresh announcement on every interface.
    const std::string ours = kOurSearch;
    searcher.search(replaced(ours, "\"ssdp:discover\"", "ssdp:discover"));
    searcher.search(replaced(ours, "Parlex_Client", "Parlex_ModeratorClient"));
    searcher.search(replaced(ours, "MODEL/NB-201", "NB-201"));
    searcher.search(ours);
    ASSERT_TRUE(
        eventually([&] { return searcher.count("HTTP/1.1 200 OK") == 1 && searcher.count("NOTIFY") == 2; }, 5s));
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> answered = searcher.take();
    ASSERT_EQ(answered.size(), 3u);
    EXPECT_EQ(answered[0],
              std::string("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=20\r\nST: urn:Quorvel:service:Parlex:2.0\r\n"
                          "LOCATION: 192.0.2.2:42302\r\n"
                          "USN: uuid:Room-B::02:00:00:00:00:0C::urn:Quorvel:service:Parlex:2.0\r\nEXT:\r\n"
                          "IF: ") +
                  sLab->interfaceB() +
                  ":02:00:00:00:00:02:192.0.2.2\r\nSERVER: Parlex_WPS Nimbra_Receiver/3.1.0 Parlex/2.6.1.0 "
                  "MODEL/RX-7\r\nOPT: NM=0,SSID=,OSDIP=\r\n\r\n");

    // The farewell that a receiver sends before it stops.
    announcer.requestByeBye();
    ASSERT_TRUE(eventually([&] { return searcher.count("NOTIFY") == 2; }, 5s));
    for (const std::string& text : searcher.take()) {
        EXPECT_NE(text.find("NTS: ssdp:byebye\r\n"), std::string::npos);
        EXPECT_EQ(text.find("LOCATION"), std::string::npos);
    }
    announcer.stop();
}

TEST_F(DeviceBroadcasterTest, ServiceValuesFollowTheStore) {
    Searcher searcher(*sLab);
    ASSERT_TRUE(searcher.ready());
    PLX::DeviceBroadcaster announcer;
    int context = 0;
    ASSERT_EQ(announcer.start(&context, PLX::kDiscoveryPort), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return searcher.count("NOTIFY") == 2; }, 5s));
    searcher.take();
    PLX::CentralStore* store = PLX::CentralStore::getInstance();

    const auto announcedLocation = [&]() -> std::string {
        announcer.requestAlive();
        if (!eventually([&] { return searcher.count("NOTIFY") == 2; }, 5s)) {
            return "";
        }
        const std::string text = searcher.take()[0];
        const std::size_t start = text.find("LOCATION: ");
        return text.substr(start + 10, text.find("\r\n", start) - start - 10);
    };
    ASSERT_EQ(store->setUInt16(PLX::kKeyServicePort, 8080, true), 0);
    EXPECT_EQ(announcedLocation(), "192.0.2.2:8080");
    ASSERT_EQ(store->removeKeyValue(PLX::kKeyServicePort), 0);
    EXPECT_EQ(announcedLocation(), "192.0.2.2:42302");

    // Without a service name nothing is announced or answered.
    ASSERT_EQ(store->removeKeyValue(PLX::kKeyServiceName), 0);
    announcer.requestAlive();
    searcher.search(kOurSearch);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(searcher.take().empty());
    setText(PLX::kKeyServiceName, kServiceName);
    EXPECT_EQ(announcedLocation(), "192.0.2.2:42302");

    // Discovery stopped through the store silences the announcer until it starts again.
    store->postNotification(PLX::kNotificationDeviceDiscoveryStop, true);
    announcer.requestAlive();
    searcher.search(kOurSearch);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(searcher.take().empty());
    store->postNotification(PLX::kNotificationDeviceDiscoveryStart, true);
    ASSERT_TRUE(eventually([&] { return searcher.count("NOTIFY") == 2; }, 5s));
}

} // namespace
