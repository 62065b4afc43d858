// test-labels: e2e
// test-lock: netns
// The sender's device finder in one network namespace, our announcer (tests/support/discovery_peer) in another,
// joined by a veth pair: the receiver is found, follows a port change and is aged out once it stops; tshark sees
// the searches as SSDP and gssdp-discover finds the announcer.
#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/DeviceFinderBroadcast.h"
#include "source/session/DeviceManager.h"
#include "source/session/DiscoveryDatagram.h"
#include "tests/session/DeviceManagerRecorder.h"
#include "tests/session/DiscoveryTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::eventually;
using testsupport::NetnsLab;

constexpr const char* kPeerName = "Room-A";
constexpr const char* kPeerMac = "02:00:00:00:00:0A";
constexpr const char* kPeerPort = "42302";
constexpr uint16_t kMovedPort = 8080;
const std::string kPeerProgram = std::string(NIMBRA_BINARY_DIR) + "/tests/support/discovery_peer";

using Report = sessiontest::FinderRecorder::Report;

// Notes when the first and the last datagram from side B arrived at side A's group and broadcast port: the moments
// the announcer first and last spoke, against which its discovery and its removal are timed.
class Sniffer {
public:
    bool start() {
        if (mSocket.open(AF_INET, SOCK_DGRAM, 0) != PLX::eErrorCodeSuccess || mSocket.setReuseAddress(true) != 0 ||
            mSocket.bind(nullptr, PLX::kDiscoveryPort) != 0 ||
            mSocket.joinMulticastGroup(PLX::kDiscoveryGroup, NetnsLab::kAddressA) != 0) {
            return false;
        }
        mRunning = true;
        mThread = std::thread([this] { run(); });
        return true;
    }
    ~Sniffer() {
        mRunning = false;
        if (mThread.joinable()) {
            mThread.join();
        }
    }
    uint32_t firstFromB() const { return mFirst.load(); }
    uint32_t lastFromB() const { return mLast.load(); }

private:
    void run() {
        char buffer[9000];
        while (mRunning) {
            if (mSocket.waitReadable(100) != 0) {
                continue;
            }
            char address[PLX::Socket::kAddressTextSize] = {};
            uint16_t port = 0;
            if (mSocket.recvFrom(buffer, sizeof(buffer), address, sizeof(address), &port) > 0 &&
                std::strcmp(address, NetnsLab::kAddressB) == 0) {
                const uint32_t now = PLX::uptimeMs();
                uint32_t none = 0;
                mFirst.compare_exchange_strong(none, now);
                mLast = now;
            }
        }
    }
    PLX::Socket mSocket;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<uint32_t> mFirst{0};
    std::atomic<uint32_t> mLast{0};
};

struct RoadSide {
    static constexpr const char* kPrefix = "nbroad";
    static constexpr bool kOnSideB = false;
    static void prepare() { sessiontest::setIdentity("Nimbra Test", "1.0.7", "NB-201", PLX::eAppTypeClient); }
};

class DiscoveryRoad : public sessiontest::LabSuite<RoadSide> {
protected:
    bool startPeer(ChildProcess* peer) {
        return peer->start(
            {"ip", "netns", "exec", sLab->namespaceB(), kPeerProgram, "announce", kPeerName, kPeerMac, kPeerPort},
            mDir / "peer.log");
    }

    testsupport::TempDir mDir;
};

TEST_F(DiscoveryRoad, AnnouncerIsFoundFollowedAndAgedOutWhileTsharkSeesTheSearches) {
    ChildProcess capture;
    capture.endWith(SIGINT);
    const std::string pcap = mDir / "discovery.pcapng";
    ASSERT_TRUE(capture.start({"ip", "netns", "exec", sLab->namespaceA(), "tshark", "-i", sLab->interfaceA(), "-f",
                               "udp port 1900", "-w", pcap},
                              mDir / "tshark.log"));
    ASSERT_TRUE(eventually(
        [&] { return testsupport::readFile(mDir / "tshark.log").find("Capturing on") != std::string::npos; }, 30s))
        << testsupport::readFile(mDir / "tshark.log");

    Sniffer sniffer;
    ASSERT_TRUE(sniffer.start());
    sessiontest::FinderRecorder recorder;
    PLX::DeviceFinderBroadcast finder;
    ASSERT_EQ(finder.open(&recorder, PLX::kDiscoveryPort, 0, true), PLX::eErrorCodeSuccess);
    // The finder's sockets are up after its first interface scan.
    std::this_thread::sleep_for(2500ms);

    ChildProcess peer;
    ASSERT_TRUE(startPeer(&peer));
    Report added;
    ASSERT_TRUE(recorder.waitFor("Added", 10s, &added)) << testsupport::readFile(mDir / "peer.log");
    // Found from the announcer's own announcement, well before the finder's next search (12 s after its first);
    // counted from when the announcer first spoke (the finder may note it first), since starting its process takes
    // long on a loaded machine.
    // The sniffer reads the same datagram on a thread of its own, which a loaded machine may run after the finder's.
    uint32_t firstHeard = 0;
    ASSERT_TRUE(eventually([&] { return (firstHeard = sniffer.firstFromB()) != 0; }, 10s));
    EXPECT_LE(static_cast<int32_t>(added.at - firstHeard), 6000);
    EXPECT_EQ(added.record.name, kPeerName);
    EXPECT_EQ(added.record.host, NetnsLab::kAddressB);
    EXPECT_EQ(added.record.port, 42302);
    EXPECT_EQ(added.record.txt.at("mac"), kPeerMac);
    EXPECT_EQ(added.record.txt.at("model"), "RX-7");
    EXPECT_EQ(added.record.txt.at("appVer"), "3.1.0");
    EXPECT_EQ(added.record.txt.at("vendor"), "Quorvel");
    EXPECT_EQ(added.record.txt.at("ifName"), sLab->interfaceB());
    EXPECT_EQ(added.record.txt.at("ifMAC"), NetnsLab::kMacB);
    EXPECT_EQ(added.record.txt.at("ifIP"), NetnsLab::kAddressB);

    ASSERT_TRUE(peer.send("port " + std::to_string(kMovedPort)));
    Report updated;
    ASSERT_TRUE(recorder.waitFor("Updated", 10s, &updated));
    EXPECT_EQ(updated.record.port, kMovedPort);
    EXPECT_EQ(updated.record.host, NetnsLab::kAddressB);

    ASSERT_EQ(peer.wait(), 0) << testsupport::readFile(mDir / "peer.log");
    const uint32_t lastHeard = sniffer.lastFromB();
    ASSERT_NE(lastHeard, 0u);
    // Nothing goes before the max-age of 20 s has passed; then the search thread's next pass removes it.
    PLX::advanceUptimeMs(18000);
    Report removed;
    ASSERT_TRUE(recorder.waitFor("Removed", 10s, &removed));
    PLX::resetUptimeOffset();
    EXPECT_GE(removed.at - lastHeard, 20000u);
    EXPECT_LE(removed.at - lastHeard, 22000u);
    EXPECT_EQ(removed.record.txt.at("mac"), kPeerMac);
    std::vector<std::string> kinds;
    for (const Report& report : recorder.reports()) {
        kinds.push_back(report.kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Added", "Updated", "Removed"}));
    finder.close();

    capture.signal(SIGINT);
    capture.wait();
    // The searches as tshark's SSDP dissector reads them: one by multicast and one by subnet broadcast.
    const testsupport::CommandResult searches = testsupport::run(
        "tshark -r " + testsupport::quote(pcap) +
        " -d udp.port==1900,ssdp -Y 'ssdp && http.request.method == \"M-SEARCH\"' -T fields -e frame.protocols "
        "-e ip.src -e ip.dst -e http.request.line 2>&1");
    EXPECT_NE(searches.output.find("eth:ethertype:ip:udp:ssdp"), std::string::npos) << searches.output;
    EXPECT_NE(searches.output.find(std::string(NetnsLab::kAddressA) + "\t" + PLX::kDiscoveryGroup), std::string::npos)
        << searches.output;
    EXPECT_NE(searches.output.find(std::string(NetnsLab::kAddressA) + "\t" + NetnsLab::kBroadcast), std::string::npos)
        << searches.output;
    EXPECT_NE(searches.output.find("ST: urn:Quorvel:service:Parlex:2.0"), std::string::npos) << searches.output;
    EXPECT_NE(searches.output.find("USER-AGENT: Parlex_Client Nimbra_Test/1.0.7 Parlex/2.6.1.0 MODEL/NB-201"),
              std::string::npos)
        << searches.output;
}

TEST_F(DiscoveryRoad, GssdpDiscoverFindsTheAnnouncer) {
    Sniffer sniffer;
    ASSERT_TRUE(sniffer.start());
    ChildProcess peer;
    ASSERT_TRUE(startPeer(&peer));
    // gssdp-discover listens for a few seconds only, so it starts once the announcer has spoken: starting the
    // announcer's process takes seconds on a loaded machine.
    ASSERT_TRUE(eventually([&] { return sniffer.firstFromB() != 0; }, 30s)) << testsupport::readFile(mDir / "peer.log");
    ChildProcess discover;
    ASSERT_TRUE(discover.start({"ip", "netns", "exec", sLab->namespaceA(), "gssdp-discover", "-i", sLab->interfaceA(),
                                "-t", PLX::kDefaultServiceType, "-n", "6"},
                               mDir / "gssdp.log"));
    // gssdp-discover's own searches carry no sender identity, so it hears the announcer's announcements.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(1s);
        peer.send("refresh");
    }
    discover.wait();
    peer.wait();
    const std::string found = testsupport::readFile(mDir / "gssdp.log");
    EXPECT_NE(found.find("resource available"), std::string::npos) << found;
    EXPECT_NE(found.find(std::string("uuid:") + kPeerName + "::" + kPeerMac + "::" + PLX::kDefaultServiceType),
              std::string::npos)
        << found;
    EXPECT_NE(found.find(std::string(NetnsLab::kAddressB) + ":" + kPeerPort), std::string::npos) << found;
}

TEST_F(DiscoveryRoad, DeviceManagerFollowsDiscoveryAndTheNetwork) {
    sessiontest::DeviceManagerRecorder recorder;
    PLX::DeviceManager manager;
    // DEVICE_FINDER_BROADCAST_OPEN is absent, which opens discovery.
    ASSERT_EQ(manager.open(&recorder), PLX::eErrorCodeSuccess);
    ChildProcess peer;
    ASSERT_TRUE(startPeer(&peer));
    std::vector<std::string> lines;
    const auto heard = [&](std::size_t count) {
        return eventually(
            [&] {
                for (const std::string& line : recorder.take()) {
                    lines.push_back(line);
                }
                return lines.size() >= count;
            },
            10s);
    };
    ASSERT_TRUE(heard(1));
    std::string name;
    std::string ip;
    uint16_t port = 0;
    ASSERT_EQ(manager.getDeviceInfo(kPeerMac, &name, &ip, &port), PLX::eErrorCodeSuccess);
    EXPECT_EQ(name, kPeerName);
    EXPECT_EQ(ip, NetnsLab::kAddressB);
    EXPECT_EQ(port, 42302);
    // Without a network every receiver goes; with it back they are searched for and found again.
    ASSERT_EQ(manager.setNetworkAvailable(false), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(heard(2));
    ASSERT_EQ(manager.setNetworkAvailable(true), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(heard(3));
    const std::string uid = kPeerMac;
    EXPECT_EQ(lines, (std::vector<std::string>{"Added " + uid, "Removed " + uid, "Added " + uid}));
    peer.wait();
    manager.close();
}

} // namespace
