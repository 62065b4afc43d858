// test-lock: netns
// The discovery transport on side A of a veth pair; datagrams come from plain sockets on side B.
#include "source/session/SimpleBroadcast.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "tests/session/DiscoveryTestSupport.h"
#include "tests/support/CapturedFaults.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::NetnsLab;

constexpr const char* kGroup = "239.255.255.250";
constexpr uint16_t kPort = 1900;

class Recorder : public PLX::SimpleBroadcast::Listener {
public:
    struct Datagram {
        std::string data;
        bool terminated = false;
        std::string interfaceName;
    };

    void onSimpleBroadcastBegin(PLX::SimpleBroadcast*) override { add("Begin"); }
    void onSimpleBroadcastSocketOpened(PLX::SimpleBroadcast*) override { add("SocketOpened"); }
    void onSimpleBroadcastOpenSocketFailed(PLX::SimpleBroadcast*, int result) override {
        add("OpenSocketFailed " + std::to_string(result));
    }
    void onSimpleBroadcastRecv(PLX::SimpleBroadcast*, const char* data, int length, uint32_t, const char* name,
                               const sockaddr*, socklen_t) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mDatagrams.push_back({std::string(data, static_cast<std::size_t>(length)), data[length] == '\0', name});
    }
    void onSimpleBroadcastError(PLX::SimpleBroadcast*, int result) override { add("Error " + std::to_string(result)); }
    void onSimpleBroadcastEnd(PLX::SimpleBroadcast*) override { add("End"); }

    int count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mMutex);
        int found = 0;
        for (const std::string& line : mEvents) {
            found += line == event ? 1 : 0;
        }
        return found;
    }
    std::vector<Datagram> datagrams() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDatagrams;
    }

private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(line);
    }
    std::mutex mMutex;
    std::vector<std::string> mEvents;
    std::vector<Datagram> mDatagrams;
};

PLX::NetworkInterface record(const std::string& name, const char* ip, const char* netmask = "255.255.255.0") {
    PLX::NetworkInterface made{};
    std::snprintf(made.name, sizeof(made.name), "%s", name.c_str());
    std::snprintf(made.mac, sizeof(made.mac), "%s", NetnsLab::kMacA);
    std::snprintf(made.ip, sizeof(made.ip), "%s", ip);
    std::snprintf(made.netmask, sizeof(made.netmask), "%s", netmask);
    std::snprintf(made.broadcast, sizeof(made.broadcast), "%s", NetnsLab::kBroadcast);
    return made;
}

// Listens on side B of the lab as a member of the group, on the discovery port, until count datagrams have come (or
// none for 5 s): what it heard, in order. ready is set once it is a member.
std::vector<std::string> listenOnB(const NetnsLab& lab, std::size_t count, std::atomic<bool>* ready) {
    std::vector<std::string> heard;
    if (!lab.enter(lab.namespaceB())) {
        return heard;
    }
    PLX::Socket socket;
    socket.open(AF_INET, SOCK_DGRAM, 0);
    socket.setReuseAddress(true);
    socket.bind(nullptr, kPort);
    if (socket.joinMulticastGroup(kGroup, NetnsLab::kAddressB) != PLX::eErrorCodeSuccess) {
        return heard;
    }
    *ready = true;
    char buffer[64];
    while (heard.size() < count && socket.waitReadable(5000) == 0) {
        const int received = socket.recv(buffer, sizeof(buffer), 0);
        heard.emplace_back(buffer, static_cast<std::size_t>(received > 0 ? received : 0));
    }
    return heard;
}

struct TransportSide {
    static constexpr const char* kPrefix = "nbsb";
    static constexpr bool kOnSideB = false;
    static void prepare() {}
};

class SimpleBroadcastTest : public sessiontest::LabSuite<TransportSide> {
protected:
    PLX::SimpleBroadcast::InterfaceMap sideA() const {
        return {{sLab->interfaceA(), record(sLab->interfaceA(), NetnsLab::kAddressA)}};
    }

    void sendFromB(const std::string& data, const char* host) {
        onOtherSide([&] {
            PLX::Socket socket;
            socket.open(AF_INET, SOCK_DGRAM, 0);
            socket.setBroadcast(true);
            socket.sendTo(data.data(), static_cast<int>(data.size()), host, kPort);
        });
    }

    // The transport running on side A's interface, its sockets built.
    void startOnSideA(PLX::SimpleBroadcast* transport, Recorder* recorder) {
        ASSERT_EQ(transport->open(kGroup, kPort), PLX::eErrorCodeSuccess);
        const auto interfaces = sideA();
        transport->setNetworkInterfaces(&interfaces);
        ASSERT_EQ(transport->start(recorder), PLX::eErrorCodeSuccess);
        ASSERT_TRUE(eventually([&] { return recorder->count("SocketOpened") == 1; }, 5s));
    }
};

TEST_F(SimpleBroadcastTest, RefusedArgumentsAndSendsWithoutSockets) {
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    EXPECT_EQ(transport.open("", kPort), PLX::eErrorCodeInvalid);
    EXPECT_EQ(transport.open(kGroup, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(transport.open(std::string(64, '1').c_str(), kPort), PLX::eErrorCodeInvalid);
    EXPECT_EQ(transport.start(&recorder), PLX::eErrorCodeNotInitialized);
    ASSERT_EQ(transport.open(kGroup, kPort), PLX::eErrorCodeSuccess);
    EXPECT_EQ(transport.open(kGroup, kPort), PLX::eErrorCodeBusy);
    EXPECT_STREQ(transport.getGroup(), kGroup);
    EXPECT_EQ(transport.getPort(), kPort);
    EXPECT_EQ(transport.start(nullptr), PLX::eErrorCodeInvalid);
    ASSERT_EQ(transport.start(&recorder), PLX::eErrorCodeSuccess);
    EXPECT_EQ(transport.start(&recorder), PLX::eErrorCodeBusy);

    const char data[] = "x";
    EXPECT_EQ(transport.send("", data, 0, NetnsLab::kAddressB, kPort), 0);
    EXPECT_EQ(transport.send("nowhere", data, 1, NetnsLab::kAddressB, kPort), PLX::eErrorCodeNotExist);
    EXPECT_EQ(transport.send(nullptr, data, 1, NetnsLab::kAddressB, kPort), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(transport.broadcast(nullptr, data, 1), PLX::eErrorCodeInvalid);
    EXPECT_EQ(transport.multicast("nowhere", data, 1), PLX::eErrorCodeNotExist);
    transport.stop();
    EXPECT_EQ(recorder.count("Begin"), 1);
    EXPECT_EQ(recorder.count("End"), 1);
}

TEST_F(SimpleBroadcastTest, MergeReportsPendingRebuilds) {
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    ASSERT_EQ(transport.open(kGroup, kPort), PLX::eErrorCodeSuccess);
    const auto interfaces = sideA();
    EXPECT_FALSE(transport.setNetworkInterfaces(nullptr));
    ASSERT_TRUE(transport.setNetworkInterfaces(&interfaces));
    ASSERT_EQ(transport.start(&recorder), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return recorder.count("SocketOpened") == 1; }, 5s));
    // The same list once the sockets stand: nothing to rebuild.
    EXPECT_FALSE(transport.setNetworkInterfaces(&interfaces));
    // The name never counts, the netmask does.
    auto narrower = interfaces;
    std::snprintf(narrower.begin()->second.netmask, sizeof(narrower.begin()->second.netmask), "255.255.255.128");
    EXPECT_TRUE(transport.setNetworkInterfaces(&narrower));
    ASSERT_TRUE(eventually([&] { return recorder.count("SocketOpened") == 2; }, 5s));
    // No interfaces: only the shared socket is built, and nothing is read.
    const PLX::SimpleBroadcast::InterfaceMap none;
    EXPECT_TRUE(transport.setNetworkInterfaces(&none));
    ASSERT_TRUE(eventually([&] { return recorder.count("SocketOpened") == 3; }, 5s));
    const char data[] = "x";
    EXPECT_EQ(transport.multicast(sLab->interfaceA().c_str(), data, 1), PLX::eErrorCodeNotExist);
    sendFromB("unheard", kGroup);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(recorder.datagrams().empty());
}

TEST_F(SimpleBroadcastTest, NineInterfacesKeepTheFirstEightByName) {
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    ASSERT_EQ(transport.open(kGroup, kPort), PLX::eErrorCodeSuccess);
    PLX::SimpleBroadcast::InterfaceMap nine;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "if" + std::to_string(i);
        nine[name] = record(name, NetnsLab::kAddressA);
    }
    ASSERT_TRUE(transport.setNetworkInterfaces(&nine));
    ASSERT_EQ(transport.start(&recorder), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return recorder.count("SocketOpened") == 1; }, 5s));
    const char data[] = "eight";
    EXPECT_EQ(transport.multicast("if7", data, 5), 5);
    EXPECT_EQ(transport.broadcast("if0", data, 5), 5);
    EXPECT_EQ(transport.multicast("if8", data, 5), PLX::eErrorCodeNotExist);
}

TEST_F(SimpleBroadcastTest, UnbindableAddressIsRetriedUntilTheListChanges) {
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    ASSERT_EQ(transport.open(kGroup, kPort), PLX::eErrorCodeSuccess);
    const PLX::SimpleBroadcast::InterfaceMap foreign = {{"ghost", record("ghost", "198.51.100.77")}};
    ASSERT_TRUE(transport.setNetworkInterfaces(&foreign));
    ASSERT_EQ(transport.start(&recorder), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return recorder.count("OpenSocketFailed -985") >= 2; }, 5s));
    EXPECT_EQ(recorder.count("SocketOpened"), 0);
    const char data[] = "x";
    EXPECT_EQ(transport.broadcast("ghost", data, 1), PLX::eErrorCodeNotExist);
    EXPECT_EQ(transport.send(nullptr, data, 1, NetnsLab::kAddressB, kPort), PLX::eErrorCodeNotInitialized);
    const auto interfaces = sideA();
    EXPECT_TRUE(transport.setNetworkInterfaces(&interfaces));
    ASSERT_TRUE(eventually([&] { return recorder.count("SocketOpened") == 1; }, 5s));
}

TEST_F(SimpleBroadcastTest, ReceivesCutsLongDatagramsAndSurvivesEmptyOnes) {
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    startOnSideA(&transport, &recorder);

    // Empty datagrams to the group (shared socket) and to the interface's own address (interface socket).
    sendFromB("", kGroup);
    sendFromB("", NetnsLab::kAddressA);
    ASSERT_TRUE(eventually([&] { return recorder.count("Error -991") == 1; }, 5s));
    sendFromB(std::string(9000, 'a'), kGroup);
    sendFromB("by broadcast", NetnsLab::kBroadcast);
    // The interface socket is read apart from the shared one; waiting keeps the order of the list.
    ASSERT_TRUE(eventually([&] { return recorder.datagrams().size() == 2; }, 5s));
    sendFromB("to the interface", NetnsLab::kAddressA);
    ASSERT_TRUE(eventually([&] { return recorder.datagrams().size() == 3; }, 5s));
    EXPECT_EQ(recorder.count("Error -985"), 1);
    EXPECT_EQ(recorder.count("End"), 0);

    const auto got = recorder.datagrams();
    EXPECT_EQ(got[0].data, std::string(PLX::SimpleBroadcast::kReceiveBufferSize - 1, 'a'));
    EXPECT_TRUE(got[0].terminated);
    EXPECT_EQ(got[0].interfaceName, sLab->interfaceA());
    EXPECT_EQ(got[1].data, "by broadcast");
    EXPECT_EQ(got[2].data, "to the interface");
    EXPECT_EQ(got[2].interfaceName, sLab->interfaceA());
}

TEST_F(SimpleBroadcastTest, SendsReachSideBAndFailuresAreReported) {
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    startOnSideA(&transport, &recorder);

    std::atomic<bool> listening{false};
    auto heard = std::async(std::launch::async, [&] { return listenOnB(*sLab, 3, &listening); });
    ASSERT_TRUE(eventually([&] { return listening.load(); }, 5s));
    const char* name = sLab->interfaceA().c_str();
    EXPECT_EQ(transport.broadcast(name, "broadcast", 9), 9);
    EXPECT_EQ(transport.multicast(name, "multicast", 9), 9);
    EXPECT_EQ(transport.send(name, "unicast", 7, NetnsLab::kAddressB, kPort), 7);
    EXPECT_EQ(heard.get(), (std::vector<std::string>{"broadcast", "multicast", "unicast"}));

    testsupport::CapturedFaults faults;
    // No route leads there from this namespace; nothing leaves it.
    EXPECT_LT(transport.send(name, "lost", 4, "203.0.113.1", 9), 0);
    ASSERT_EQ(faults.lines().size(), 1u);
    EXPECT_EQ(faults.lines()[0].rfind(std::string("[E] SimpleBroadcast: SEND FAILED: ") + name + " " + name, 0), 0u)
        << faults.lines()[0];
}

} // namespace

// The same transport on a network without any route beyond its own subnet, neither a default route nor one for the
// multicast range (a meeting-room network without a gateway, a direct cable): the group is joined on the interface
// itself, so what is sent to the group still arrives.
struct NoRouteSide {
    static constexpr const char* kPrefix = "nbnr";
    static constexpr bool kOnSideB = false;
    static void prepare() {
        for (const char* side : {"-nsa", "-nsb"}) {
            testsupport::run(std::string("ip -n ") + kPrefix + side + " route del 224.0.0.0/4 2>/dev/null");
        }
    }
};

class SimpleBroadcastWithoutRouteTest : public sessiontest::LabSuite<NoRouteSide> {
protected:
    void SetUp() override {
        LabSuite::SetUp();
        if (!IsSkipped()) {
            ASSERT_EQ(testsupport::run("ip -n " + sLab->namespaceA() + " -4 route show").output,
                      "192.0.2.0/24 dev " + sLab->interfaceA() + " proto kernel scope link src " + NetnsLab::kAddressA +
                          " \n");
        }
    }

    // A datagram to the group from side B, sent out of B's own address: B has no route to the group either.
    void sendToGroupFromB(const std::string& data) {
        onOtherSide([&] {
            PLX::Socket socket;
            socket.open(AF_INET, SOCK_DGRAM, 0);
            socket.setMulticastInterface(NetnsLab::kAddressB);
            socket.sendTo(data.data(), static_cast<int>(data.size()), kGroup, kPort);
        });
    }
};

TEST_F(SimpleBroadcastWithoutRouteTest, TheGroupIsJoinedOnTheInterfaceAndHeardBothWays) {
    testsupport::CapturedFaults faults;
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    ASSERT_EQ(transport.open(kGroup, kPort), PLX::eErrorCodeSuccess);
    const PLX::SimpleBroadcast::InterfaceMap interfaces = {
        {sLab->interfaceA(), record(sLab->interfaceA(), NetnsLab::kAddressA)}};
    transport.setNetworkInterfaces(&interfaces);
    ASSERT_EQ(transport.start(&recorder), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return recorder.count("SocketOpened") == 1; }, 5s));

    sendToGroupFromB("to the group");
    ASSERT_TRUE(eventually([&] { return recorder.datagrams().size() == 1; }, 5s));
    EXPECT_EQ(recorder.datagrams()[0].data, "to the group");
    EXPECT_EQ(recorder.datagrams()[0].interfaceName, sLab->interfaceA());

    // What side A sends to the group reaches a member on side B.
    std::atomic<bool> listening{false};
    auto heard = std::async(std::launch::async, [&] { return listenOnB(*sLab, 1, &listening); });
    ASSERT_TRUE(eventually([&] { return listening.load(); }, 5s));
    EXPECT_EQ(transport.multicast(sLab->interfaceA().c_str(), "from A", 6), 6);
    EXPECT_EQ(heard.get(), std::vector<std::string>{"from A"});
    EXPECT_EQ(recorder.count("OpenSocketFailed -985"), 0);
    EXPECT_TRUE(faults.lines().empty()) << faults.lines()[0];
}

// An interface whose socket cannot be made (its address is not this host's) is left out and tried again each
// second; the interface beside it is read and sent through meanwhile.
TEST_F(SimpleBroadcastWithoutRouteTest, AFailingInterfaceLeavesTheOthersWorking) {
    Recorder recorder; // outlives the transport's thread
    PLX::SimpleBroadcast transport;
    ASSERT_EQ(transport.open(kGroup, kPort), PLX::eErrorCodeSuccess);
    const PLX::SimpleBroadcast::InterfaceMap good = {
        {sLab->interfaceA(), record(sLab->interfaceA(), NetnsLab::kAddressA)}};
    auto both = good;
    both.emplace("ghost", record("ghost", "198.51.100.77"));
    transport.setNetworkInterfaces(&both);
    ASSERT_EQ(transport.start(&recorder), PLX::eErrorCodeSuccess);
    ASSERT_TRUE(eventually([&] { return recorder.count("OpenSocketFailed -985") >= 2; }, 5s));
    // The working interface was reported once, not again at every attempt for the other.
    EXPECT_EQ(recorder.count("SocketOpened"), 1);
    EXPECT_EQ(transport.multicast("ghost", "x", 1), PLX::eErrorCodeNotExist);
    EXPECT_EQ(transport.multicast(sLab->interfaceA().c_str(), "x", 1), 1);
    sendToGroupFromB("still heard");
    ASSERT_TRUE(eventually([&] { return recorder.datagrams().size() == 1; }, 5s));
    EXPECT_EQ(recorder.datagrams()[0].data, "still heard");

    // Without the failing interface everything is built at once and nothing is tried again.
    EXPECT_TRUE(transport.setNetworkInterfaces(&good));
    ASSERT_TRUE(eventually([&] { return recorder.count("SocketOpened") == 2; }, 5s));
    const int failures = recorder.count("OpenSocketFailed -985");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recorder.count("OpenSocketFailed -985"), failures);
    sendToGroupFromB("after");
    ASSERT_TRUE(eventually([&] { return recorder.datagrams().size() == 2; }, 5s));
}
