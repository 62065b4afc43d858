#pragma once

namespace PLX {

// One IPv4 interface of this host; every text is zero-filled behind its end.
struct NetworkInterface {
    char name[64];
    char mac[20];
    char ip[64];
    char netmask[64];
    char broadcast[64];
};

// Fills up to capacity records with the host's IPv4 interfaces (loop-back and tunnels left out). Returns the count
// filled, 0 when the list cannot be read or is empty, eErrorCodeInvalid for a null array or capacity <= 0.
int listNetworkInterfaces(NetworkInterface* records, int capacity);

} // namespace PLX
