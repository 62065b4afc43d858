// fuzz-libs: plx_session
// Discovery datagrams from the network: the sender's reader of announcements and answers, the announcer's reader
// of searches, the simple SSDP endpoint's reader, and the TXT records the device manager parses. Whatever is
// accepted must hold a numeric IPv4 address, a port above 0, terminated texts and a max-age that fits.
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Logger.h"
#include "source/Utils/SocketAddress.h"
#include "source/session/DeviceBroadcaster.h"
#include "source/session/DeviceManager.h"
#include "source/session/DiscoveryDatagram.h"
#include "source/session/SimpleSSDP.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reaches the announcer's reader without sockets: it never answers, since it is not running.
class SearchReader : public PLX::DeviceBroadcaster {
public:
    int read(const char* data, int length, const sockaddr* from, socklen_t fromLength) {
        return parseDatagram("eth0", data, length, from, fromLength);
    }
};

template <std::size_t N> void requireTerminated(const char (&field)[N]) {
    if (strnlen(field, N) >= N) {
        std::abort();
    }
}

void check(const PLX::DiscoveryReading& reading, int result) {
    if (result != PLX::eErrorCodeSuccess && result != PLX::eErrorCodeInvalid && result != PLX::eErrorCodeNotSupported) {
        std::abort();
    }
    if (!reading.accepted) {
        return;
    }
    const PLX::DiscoveredDevice& device = reading.device;
    for (const char* text : {device.id, device.plxName, device.ifName, device.wifiSSID}) {
        if (strnlen(text, 256) >= 256) {
            std::abort();
        }
    }
    requireTerminated(device.appVer);
    requireTerminated(device.protVer);
    requireTerminated(device.vendor);
    requireTerminated(device.model);
    requireTerminated(device.mac);
    requireTerminated(device.host);
    requireTerminated(device.ifMAC);
    requireTerminated(device.ifIP);
    requireTerminated(device.osdIP);
    if (!PLX::isIPv4Address(device.host) || device.port == 0 || device.wifiNetworkMode < 0 ||
        device.wifiNetworkMode > 5 || reading.maxAgeMs > PLX::kMaxMaxAgeSeconds * 1000 ||
        reading.maxAgeMs < -PLX::kMaxMaxAgeSeconds * 1000) {
        std::abort();
    }
}

PLX::DiscoveryIdentity identity(const char* vendor) {
    PLX::DiscoveryIdentity made{};
    std::snprintf(made.vendor, sizeof(made.vendor), "%s", vendor);
    std::snprintf(made.serviceType, sizeof(made.serviceType), "urn:%s:service:Parlex:2.0", vendor);
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        PLX::setFaultSink([](int, const std::string&) {});
        PLX::Logger::getInstance().open(nullptr, nullptr, nullptr, 0, PLX::Logger::kLevelNone, 0);
        return true;
    }();
    (void)quiet;
    static const PLX::DiscoveryIdentity quorvel = identity("Quorvel");
    static const PLX::DiscoveryIdentity anyVendor = identity(PLX::kAnyVendor);
    static SearchReader announcer;
    static PLX::SimpleSSDP ssdp;
    static PLX::DeviceManager manager;

    // What a receive buffer holds: at most 8191 bytes with a terminator behind them.
    const std::string text(reinterpret_cast<const char*>(data), size < 8191 ? size : 8191);
    const int length = static_cast<int>(text.size());

    PLX::DiscoveryReading reading;
    check(reading, PLX::readDiscoveryDatagram(text.c_str(), length, quorvel, &reading));
    check(reading, PLX::readDiscoveryDatagram(text.c_str(), length, anyVendor, &reading));

    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(1900);
    from.sin_addr.s_addr = htonl(0xC0000202); // 192.0.2.2
    const auto* address = reinterpret_cast<const sockaddr*>(&from);
    announcer.read(text.c_str(), length, address, sizeof(from));
    ssdp.parseMessage(text.c_str(), length, address, sizeof(from));

    PLX::Device device;
    manager.parseTxt(data, static_cast<int32_t>(size), &device);
    return 0;
}
