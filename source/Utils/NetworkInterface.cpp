#include "source/Utils/NetworkInterface.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/SocketAddress.h"

#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>

namespace PLX {

namespace {

// Loop-back and tunnels never carry discovery.
constexpr const char* kSkippedPrefixes[] = {"lo", "ipsec", "pdp_ip"};
constexpr int kMacLength = 6;

bool skippedName(const char* name) {
    for (const char* prefix : kSkippedPrefixes) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

// The numeric text of an IPv4 address; empty when it cannot be made or is the any-address.
bool usableText(const sockaddr* address, char* text, int size) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return false;
    }
    return addressToString(address, text, size, nullptr) == eErrorCodeSuccess && text[0] != '\0' &&
           std::strcmp(text, "0.0.0.0") != 0;
}

// The Ethernet address of the named interface, from its link-level entry of the list.
void macText(const ifaddrs* list, const char* name, char* text, std::size_t size) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET ||
            std::strcmp(entry->ifa_name, name) != 0) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != kMacLength) {
            continue;
        }
        const unsigned char* mac = link->sll_addr;
        std::snprintf(text, size, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        return;
    }
}

template <std::size_t N> void copyText(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

} // namespace

int listNetworkInterfaces(NetworkInterface* records, int capacity) {
    if (records == nullptr || capacity <= 0) {
        return eErrorCodeInvalid;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    int count = 0;
    for (const ifaddrs* entry = list; entry != nullptr && count < capacity; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || skippedName(entry->ifa_name)) {
            continue;
        }
        char ip[sizeof(NetworkInterface::ip)] = {};
        char netmask[sizeof(NetworkInterface::netmask)] = {};
        char broadcast[sizeof(NetworkInterface::broadcast)] = {};
        if (!usableText(entry->ifa_addr, ip, sizeof(ip)) || !usableText(entry->ifa_netmask, netmask, sizeof(netmask))) {
            continue;
        }
        // The union holds the broadcast address, or the far end of a point-to-point link.
        const sockaddr* far = entry->ifa_ifu.ifu_broadaddr;
        if (far == nullptr || addressToString(far, broadcast, sizeof(broadcast), nullptr) != eErrorCodeSuccess ||
            broadcast[0] == '\0') {
            continue;
        }
        char mac[sizeof(NetworkInterface::mac)] = {};
        macText(list, entry->ifa_name, mac, sizeof(mac));

        NetworkInterface& record = records[count++];
        std::memset(&record, 0, sizeof(record));
        copyText(record.name, entry->ifa_name);
        copyText(record.mac, mac);
        copyText(record.ip, ip);
        copyText(record.netmask, netmask);
        copyText(record.broadcast, broadcast);
    }
    freeifaddrs(list);
    return count;
}

} // namespace PLX
