// A receiver's discovery side in a process of its own, for tests and benchmarks that run it in another network
// namespace than the sender:
//   discovery_peer announce <service name> <service MAC> <port>
// announces a receiver until standard input ends or says "quit". Further commands, one a line: "port <n>" (new
// SERVICE_PORT, then an announcement at once), "refresh" (an announcement at once), "byebye" (the farewell).
// With DISCOVERY_PEER_LOG set the library's log lines go to standard output.
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/DeviceBroadcaster.h"
#include "source/session/DiscoveryDatagram.h"
#include "tests/support/StoreIdentity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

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

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISCOVERY_PEER_LOG") != nullptr) {
        PLX::Logger::getInstance().open(nullptr, nullptr, nullptr, 0, PLX::Logger::kLevelVerbose, 1);
    }
    if (argc == 5 && std::strcmp(argv[1], "announce") == 0) {
        return announce(argv[2], argv[3], std::atoi(argv[4]));
    }
    std::fprintf(stderr, "usage: discovery_peer announce <service name> <service MAC> <port>\n");
    return 2;
}
