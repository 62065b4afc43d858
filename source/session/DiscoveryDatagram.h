#pragma once

#include "source/Utils/NetworkInterface.h"
#include "source/session/DiscoveredDevice.h"
#include "source/transport/AppType.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PLX {

class CentralStore;

// Discovery datagrams: SSDP-style texts of a start line, "NAME: value" header lines ended by CR LF, and an empty
// line, over UDP on the group below and on each interface's subnet broadcast address.
constexpr const char* kDiscoveryGroup = "239.255.255.250";
constexpr uint16_t kDiscoveryPort = 1900;
constexpr const char* kDiscoveryProtocolName = "Parlex";
constexpr const char* kDefaultServiceType = "urn:Quorvel:service:Parlex:2.0";
constexpr const char* kServiceTypeEnding = "Parlex:2.0";
// A reader whose VENDOR is this accepts every vendor's receivers.
constexpr const char* kAnyVendor = "*";
constexpr int kDatagramTextSize = 1024;
constexpr int kIdentityTextSize = 256;
constexpr int32_t kAnnouncedMaxAgeSeconds = 20;
// The largest max-age in seconds whose value in milliseconds still fits a signed 32-bit number.
constexpr int32_t kMaxMaxAgeSeconds = 2147483;

constexpr const char* kTokenSearch = "M-SEARCH";
constexpr const char* kTokenNotify = "NOTIFY";
constexpr const char* kTokenHttp = "HTTP/1.1";
constexpr const char* kTokenDiscover = "\"ssdp:discover\"";
constexpr const char* kTokenAlive = "ssdp:alive";
constexpr const char* kTokenByeBye = "ssdp:byebye";
constexpr const char* kTokenMaxAge = "max-age";
constexpr const char* kHeaderMan = "MAN";
constexpr const char* kHeaderSt = "ST";
constexpr const char* kHeaderNt = "NT";
constexpr const char* kHeaderNts = "NTS";
constexpr const char* kHeaderCacheControl = "CACHE-CONTROL";
constexpr const char* kHeaderLocation = "LOCATION";
constexpr const char* kHeaderServer = "SERVER";
constexpr const char* kHeaderUsn = "USN";
constexpr const char* kHeaderUserAgent = "USER-AGENT";
constexpr const char* kHeaderIf = "IF";
constexpr const char* kHeaderOpt = "OPT";
constexpr int kHttpStatusOk = 200;

// What a discovery object says about itself, built once when it opens.
struct DiscoveryIdentity {
    char vendor[kIdentityTextSize];
    char model[kIdentityTextSize];
    char serviceType[kIdentityTextSize];  // "urn:<VENDOR>:service:Parlex:2.0"
    char identityLine[kIdentityTextSize]; // sent as USER-AGENT by senders, as SERVER by receivers
};

// A text of at most size - 1 bytes from the store into a zeroed field: 0 or the store's error.
int readStoreText(CentralStore* store, const char* key, char* field, int size);

// Reads APP_NAME, APP_VERSION, VENDOR, MODEL and APP_TYPE from the store. 0, the store's error, or
// eErrorCodeInvalid for an APP_TYPE above kAppTypeMaximum.
int buildDiscoveryIdentity(CentralStore* store, DiscoveryIdentity* identity);

using DatagramHeaders = std::map<std::string, std::string>;

// The start line up to the first CR LF, split at blanks; *next is where the headers begin. eErrorCodeInvalid
// without a CR LF, for an empty start line, or when it does not hold exactly three words.
int readDatagramStartLine(const char* data, int length, std::vector<std::string>* words, int* next);
// Header lines from start until an empty line or the end of the data. Names are taken verbatim (case counts),
// values after the colon and its blanks; the first of two equal names wins; a line without a colon is skipped.
// eErrorCodeInvalid when a line lacks its CR LF.
int readDatagramHeaders(const char* data, int length, int start, DatagramHeaders* headers);
// The value, or null when the header is absent.
const std::string* findHeader(const DatagramHeaders& headers, const char* name);

bool endsWith(const std::string& text, const std::string& ending);
// The number a decimal text starts with (optional sign), saturated at the int64 limits; 0 without digits.
int64_t leadingDecimal(const std::string& text);
// The max-age of a CACHE-CONTROL value: the first item "max-age...=<number>", in seconds, clamped to
// +-kMaxMaxAgeSeconds so that milliseconds never overflow. False when no item has that form.
bool readMaxAge(const std::string& cacheControl, int32_t* seconds);
// "<IPv4 address>:<port>" with a port of 1 to 65535 written in digits only; the host is never resolved.
bool readLocation(const std::string& location, std::string* host, uint16_t* port);

// The search datagram for one interface; its length (the text is cut to size - 1 characters).
int formatSearch(const DiscoveryIdentity& identity, const NetworkInterface& interface, char* buffer, int size);

// One announcement or search answer read by a sender.
struct DiscoveryReading {
    bool accepted = false; // false for an ignored search
    DiscoveredDevice device{};
    int32_t maxAgeMs = -1; // -1 when CACHE-CONTROL names no max-age; 0 or less means the receiver is gone
};

// Applies the acceptance rules of a sender. 0 for an accepted datagram or an ignored search; eErrorCodeInvalid for
// a malformed or refused one; eErrorCodeNotSupported for an unknown start line or a SERVER that is no receiver.
int readDiscoveryDatagram(const char* data, int length, const DiscoveryIdentity& reader, DiscoveryReading* reading);

} // namespace PLX
