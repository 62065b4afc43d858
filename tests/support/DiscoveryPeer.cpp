// A receiver's discovery side in a process of its own, for tests and benchmarks that run it in another network
// namespace than the sender:
//   discovery_peer announce <service name> <service MAC> <port>
// announces a receiver until standard input ends or says "quit". Further commands, one a line: "port <n>" (new
// SERVICE_PORT, then an announcement at once), "refresh" (an announcement at once), "byebye" (the farewell).
//   discovery_peer flood <count> <seconds> <own address>
// sends <count> announcements of as many made-up receivers (names Spoof-<i>, MACs 02:FF:..., each at <own address>)
// to the discovery group, spread evenly over <seconds>, as any host of the network can, then ends.
// With DISCOVERY_PEER_LOG set the library's log lines go to standard output.
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/DeviceBroadcaster.h"
#include "source/session/DiscoveryDatagram.h"
#include "tests/support/StoreIdentity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr const char* kAppName = "Nimbra Receiver";
constexpr const char* kAppVersion = "3.1.0";
constexpr const char* kVendor = "Quorvel";
constexpr const char* kModel = "RX-7";

int announce(const std::string& name, const std::string& mac, int port) {
    PLX::CentralStore* store = PLX::CentralStore::getInstance();
    if (store == nullptr) {
        return 2;
    }
    testsupport::storeIdentity({kAppName, kAppVersion, kVendor, kModel, PLX::eAppTypeReceiver});
    testsupport::storeText(PLX::kKeyServiceName, name);
    testsupport::storeText(PLX::kKeyServiceMac, mac);
    store->setInt32(PLX::kKeyServicePort, port, true);

    PLX::DeviceBroadcaster announcer;
    int context = 0;
    const int started = announcer.start(&context, PLX::kDiscoveryPort);
    if (started != PLX::eErrorCodeSuccess) {
        std::fprintf(stderr, "discovery_peer: start failed (%d)\n", started);
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line.rfind("port ", 0) == 0) {
            store->setInt32(PLX::kKeyServicePort, std::atoi(line.c_str() + 5), true);
            announcer.requestAlive();
        } else if (line == "refresh") {
            announcer.requestAlive();
        } else if (line == "byebye") {
            announcer.requestByeBye();
        }
    }
    announcer.stop();
    return 0;
}

// The announcement of one made-up receiver, as an announcer writes it.
constexpr const char* kSpoofFormat =
    "NOTIFY * HTTP/1.1\r\nHOST: %s:%u\r\nCACHE-CONTROL: max-age=20\r\nNT: urn:%s:service:Parlex:2.0\r\n"
    "NTS: ssdp:alive\r\nLOCATION: %s:42302\r\nUSN: uuid:Spoof-%d::02:FF:%02X:%02X:%02X:%02X::urn:%s:service:"
    "Parlex:2.0\r\nEXT:\r\nSERVER: Parlex_WPS Nimbra_Receiver/%s Parlex/2.6.1.0 MODEL/%s\r\n\r\n";

int flood(int count, double seconds, const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    in_addr own{};
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(PLX::kDiscoveryPort);
    if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &own) != 1 ||
        ::inet_pton(AF_INET, PLX::kDiscoveryGroup, &group.sin_addr) != 1 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &own, sizeof(own)) != 0) {
        std::fprintf(stderr, "discovery_peer: no socket for %s\n", address.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto step = std::chrono::duration<double>(seconds / count);
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start +
                                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(step * i));
        char datagram[PLX::kDatagramTextSize];
        const int length = std::snprintf(datagram, sizeof(datagram), kSpoofFormat, PLX::kDiscoveryGroup,
                                         PLX::kDiscoveryPort, kVendor, address.c_str(), i, (i >> 24) & 0xFF,
                                         (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, kVendor, kAppVersion, kModel);
        sent += ::sendto(fd, datagram, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&group),
                         sizeof(group)) == length
                    ? 1
                    : 0;
    }
    ::close(fd);
    std::printf("SENT %d\n", sent);
    return sent == count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISCOVERY_PEER_LOG") != nullptr) {
        PLX::Logger::getInstance().open(nullptr, nullptr, nullptr, 0, PLX::Logger::kLevelVerbose, 1);
    }
    if (argc == 5 && std::strcmp(argv[1], "announce") == 0) {
        return announce(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (argc == 5 && std::strcmp(argv[1], "flood") == 0) {
        return flood(std::atoi(argv[2]), std::atof(argv[3]), argv[4]);
    }
    std::fprintf(stderr, "usage: discovery_peer announce <service name> <service MAC> <port>\n"
                         "       discovery_peer flood <count> <seconds> <own address>\n");
    return 2;
}
