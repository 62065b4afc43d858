#pragma once

#include <cstdint>

namespace PLX {

// The device finder's record of one receiver heard on the network. Texts are terminated and keep at most one
// character less than their field.
struct DiscoveredDevice {
    char id[256];      // the receiver's service name (from USN)
    char appVer[32];   // its application version (from SERVER)
    char plxName[256]; // protocol name (from SERVER)
    char protVer[32];  // library version (from SERVER)
    char vendor[32];   // from USN
    char model[32];    // from SERVER
    char mac[32];      // from USN; the key of the finder's table
    char host[64];     // LOCATION address
    uint16_t port;     // LOCATION port
    char ifName[256];  // the receiver's interface, from IF
    char ifMAC[32];
    char ifIP[64];
    int32_t wifiNetworkMode; // from OPT
    char wifiSSID[256];
    char osdIP[64];
    uint32_t maxAge;   // milliseconds
    uint32_t lastSeen; // uptimeMs of the last accepted datagram
};

} // namespace PLX
