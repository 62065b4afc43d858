#pragma once

#include "source/Utils/NetworkInterface.h"

#include <map>
#include <string>
#include <vector>

namespace PLX {

using InterfaceTable = std::map<std::string, NetworkInterface>;

// Discovery follows at most this many interfaces.
constexpr int kMaxWatchedInterfaces = 8;

// One scan of the host's interfaces against the scan before.
struct InterfaceChanges {
    std::vector<NetworkInterface> set;     // new, or changed in MAC, address, netmask or broadcast address
    std::vector<NetworkInterface> removed; // listed last time, gone now
    bool empty() const { return set.empty() && removed.empty(); }
};

// Lists the host's interfaces (loop-back left out), compares them with last and makes last the new scan. With
// skipWlanBesideBridge every "wlan0" is left out while a "br0" exists (the bridge already carries it).
InterfaceChanges scanNetworkInterfaces(InterfaceTable* last, bool skipWlanBesideBridge);

// Brings a table in line with the changes, with a level-7 line for each interface removed or set.
void applyInterfaceChanges(const InterfaceChanges& changes, InterfaceTable* table);

} // namespace PLX
