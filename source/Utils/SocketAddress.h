#pragma once

#include <cstdint>
#include <sys/socket.h>

namespace PLX {

// Numeric text and host-order port of an IPv4 or IPv6 address (eErrorCodeNotSupported for other families). With a
// null text or size <= 0 only the port is stored; otherwise the text is cleared first. eErrorCodeFault when the
// text cannot be made (for one, when it does not fit).
int addressToString(const sockaddr* address, char* text, int size, uint16_t* port);

// Builds a socket address for the family: IPv4 and IPv6 from a numeric text (the any-address for null;
// eErrorCodeInvalid when the text does not parse); a local socket at the path "<host>_<port>.socket"
// (eErrorCodeInvalid for a null host or a path that does not fit). eErrorCodeNotSupported for other families.
int makeAddress(sockaddr_storage* address, socklen_t* length, const char* host, uint16_t port, int family);

// "%u.%u.%u.%u" of four bytes, or eight "%04x" groups separated by colons for 16 bytes in network order. The text
// is cut to the buffer and always terminated.
void addressText(const uint8_t* bytes, bool isIPv6, char* buffer, int size);

bool isIPv4Address(const char* text);
bool isIPv6Address(const char* text);

} // namespace PLX
