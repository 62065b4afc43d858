// test-lock: netns
#include "source/Utils/NetworkInterface.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Names unique to this test; the documentation prefixes keep every address off real networks.
constexpr const char* kFirst = "nimU1a";
constexpr const char* kSecond = "nimU1b";
constexpr const char* kTunnel = "ipsecU1";
constexpr const char* kCellular = "pdp_ipU1";
constexpr const char* kGroup = "239.255.77.1";

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char chunk[4096];
    std::size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        output.append(chunk, got);
    }
    pclose(pipe);
    return output;
}

bool ip(const std::string& arguments) {
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string netmask(int prefix) {
    const uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    in_addr address{htonl(mask)};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

using Record = std::tuple<std::string, std::string, std::string, std::string, std::string>; // name mac ip mask brd

// Ethernet addresses by interface name, from `ip -o link`.
std::map<std::string, std::string> macsFromIp() {
    std::map<std::string, std::string> macs;
    std::istringstream lines(run("ip -o link"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, name, word;
        words >> index >> name;
        name = name.substr(0, name.find_first_of("@:"));
        while (words >> word) {
            if (word == "link/ether" && words >> word) {
                macs[name] = upper(word);
            }
        }
    }
    return macs;
}

// What the listing should hold, worked out from `ip -o -4 addr`: every IPv4 address but those of loop-back and
// tunnel names. Without a broadcast address the system reports the peer, or else the address itself.
std::vector<Record> expectedFromIp() {
    const std::map<std::string, std::string> macs = macsFromIp();
    std::vector<Record> records;
    std::istringstream lines(run("ip -o -4 addr"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, name, word, address, broadcast, peer;
        int prefix = 32;
        words >> index >> name;
        while (words >> word) {
            std::string value;
            if ((word == "inet" || word == "brd" || word == "peer") && words >> value) {
                const std::size_t slash = value.find('/');
                if (slash != std::string::npos) {
                    prefix = std::stoi(value.substr(slash + 1));
                    value = value.substr(0, slash);
                }
                (word == "inet" ? address : word == "brd" ? broadcast : peer) = value;
            }
        }
        if (name.rfind("lo", 0) == 0 || name.rfind("ipsec", 0) == 0 || name.rfind("pdp_ip", 0) == 0) {
            continue;
        }
        if (broadcast.empty()) {
            broadcast = peer.empty() ? address : peer;
        }
        const auto mac = macs.find(name);
        records.emplace_back(name, mac == macs.end() ? "" : mac->second, address, netmask(prefix), broadcast);
    }
    std::sort(records.begin(), records.end());
    return records;
}

class NetworkInterfaces : public testing::Test {
protected:
    void SetUp() override {
        TearDown();
        if (!ip(std::string("link add ") + kFirst + " type veth peer name " + kSecond)) {
            GTEST_SKIP() << "cannot create a veth pair here (needs CAP_NET_ADMIN; scripts/test runs this as root)";
        }
        const std::vector<std::string> setup = {
            std::string("addr add 192.0.2.1/24 broadcast 192.0.2.255 dev ") + kFirst,
            std::string("addr add 198.51.100.9/25 broadcast 198.51.100.127 dev ") + kFirst,
            std::string("addr add 192.0.2.2/24 broadcast 192.0.2.255 dev ") + kSecond,
            std::string("addr add 203.0.113.77/32 dev ") + kSecond,
            std::string("link set ") + kFirst + " up",
            std::string("link set ") + kSecond + " up",
            std::string("link add ") + kTunnel + " type veth peer name " + kCellular,
            std::string("addr add 203.0.113.1/24 broadcast 203.0.113.255 dev ") + kTunnel,
            std::string("addr add 203.0.113.2/24 broadcast 203.0.113.255 dev ") + kCellular,
            std::string("link set ") + kTunnel + " up",
            std::string("link set ") + kCellular + " up",
        };
        for (const std::string& step : setup) {
            ASSERT_TRUE(ip(step)) << step;
        }
    }
    void TearDown() override {
        ip(std::string("link del ") + kFirst);
        ip(std::string("link del ") + kTunnel);
    }
};

TEST_F(NetworkInterfaces, ListingMatchesTheSystemTools) {
    PLX::NetworkInterface records[64];
    const int count = PLX::listNetworkInterfaces(records, 64);
    ASSERT_GE(count, 4);
    std::vector<Record> listed;
    for (int i = 0; i < count; ++i) {
        const PLX::NetworkInterface& r = records[i];
        listed.emplace_back(r.name, r.mac, r.ip, r.netmask, r.broadcast);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expectedFromIp());

    for (const Record& record : listed) {
        const std::string& name = std::get<0>(record);
        EXPECT_NE(name, "lo");
        EXPECT_NE(name, kTunnel);
        EXPECT_NE(name, kCellular);
        EXPECT_EQ(std::get<1>(record).size(), 17u) << name; // every interface here has an Ethernet address
    }
    // Two addresses on one interface give two records of that name.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Record& r) { return std::get<0>(r) == kFirst; }), 2);
}

TEST_F(NetworkInterfaces, CapacityAndArguments) {
    PLX::NetworkInterface records[2];
    std::memset(records, 0x7F, sizeof(records));
    EXPECT_EQ(PLX::listNetworkInterfaces(records, 1), 1);
    EXPECT_EQ(records[0].name[sizeof(records[0].name) - 1], '\0'); // the record was cleared before filling
    EXPECT_EQ(records[1].name[0], 0x7F);                           // nothing written beyond the capacity
    EXPECT_EQ(PLX::listNetworkInterfaces(nullptr, 4), PLX::eErrorCodeInvalid);
    EXPECT_EQ(PLX::listNetworkInterfaces(records, 0), PLX::eErrorCodeInvalid);
}

bool groupShown(const char* device) {
    const std::string output = run(std::string("ip maddr show dev ") + device);
    return output.find(std::string("inet  ") + kGroup) != std::string::npos;
}

TEST_F(NetworkInterfaces, MulticastMembershipShowsOnTheInterface) {
    PLX::Socket socket;
    ASSERT_EQ(socket.open(AF_INET, SOCK_DGRAM, 0), PLX::eErrorCodeSuccess);
    ASSERT_EQ(socket.setReuseAddress(true), PLX::eErrorCodeSuccess);
    ASSERT_EQ(socket.bindPort(0), PLX::eErrorCodeSuccess);
    EXPECT_FALSE(groupShown(kFirst));
    ASSERT_EQ(socket.joinMulticastGroup(kGroup, "192.0.2.1"), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(groupShown(kFirst));
    EXPECT_FALSE(groupShown(kSecond));

    std::vector<std::string> lines;
    PLX::setFaultSink([&](int, const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(socket.joinMulticastGroup(kGroup, "192.0.2.1"), PLX::eErrorCodeFault); // already a member
    PLX::setFaultSink({});
    EXPECT_EQ(lines, std::vector<std::string>{"[E] Socket Error: " + std::to_string(EADDRINUSE) + "\n"});

    ASSERT_EQ(socket.setMulticastInterface("192.0.2.1"), PLX::eErrorCodeSuccess);
    ASSERT_EQ(socket.leaveMulticastGroup(kGroup, "192.0.2.1"), PLX::eErrorCodeSuccess);
    EXPECT_FALSE(groupShown(kFirst));
}

} // namespace
