#include "source/session/DiscoveryDatagram.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Library.h"
#include "source/Utils/PeerText.h"
#include "source/Utils/SocketAddress.h"
#include "source/Utils/Text.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/TextField.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace PLX {

namespace {

constexpr const char* kUuid = "uuid";
constexpr const char* kOptMode = "NM";
constexpr const char* kOptSsid = "SSID";
constexpr const char* kOptOsdIp = "OSDIP";
constexpr int32_t kMaxWifiNetworkMode = 5;
constexpr std::size_t kLocationPieces = 2;
constexpr std::size_t kUsnMinPieces = 13;
constexpr std::size_t kUsnMacFirst = 2;
constexpr std::size_t kMacPieces = 6;
constexpr std::size_t kUsnVendor = 9;
constexpr std::size_t kServerMinWords = 4;
constexpr std::size_t kIfPieces = 8;
constexpr std::size_t kOptMinItems = 3;
constexpr std::size_t kMinHostLength = 7;
constexpr std::size_t kMaxPortDigits = 5;
constexpr int64_t kMaxPort = 65535;
constexpr int32_t kMillisecondsPerSecond = 1000;

std::string joinPieces(const std::vector<std::string>& pieces, std::size_t first, std::size_t count) {
    std::string joined;
    for (std::size_t i = first; i < first + count; ++i) {
        if (i > first) {
            joined += ':';
        }
        joined += pieces[i];
    }
    return joined;
}

bool acceptedServiceType(const std::string& value, const DiscoveryIdentity& reader, bool anyVendor) {
    if (anyVendor) {
        return endsWith(value, kServiceTypeEnding);
    }
    return value == reader.serviceType || value == kDefaultServiceType;
}

bool acceptedUsnEnding(const std::string& usn, const DiscoveryIdentity& reader, bool anyVendor) {
    if (anyVendor) {
        return endsWith(usn, kServiceTypeEnding);
    }
    const std::string own = reader.serviceType;
    const std::string fallback = kDefaultServiceType;
    return (usn.size() > own.size() && endsWith(usn, own)) || (usn.size() > fallback.size() && endsWith(usn, fallback));
}

// SERVER: "<type> <name>/<version> <protocol>/<library version> MODEL/<model>"; only receivers are accepted.
int readServer(const std::string& server, DiscoveredDevice* device) {
    const std::vector<std::string> words = split(server, ' ');
    if (words.size() < kServerMinWords) {
        return eErrorCodeInvalid;
    }
    if (words[0] != appTypeName(eAppTypeReceiver)) {
        return eErrorCodeNotSupported;
    }
    std::vector<std::string> halves[3];
    for (int i = 0; i < 3; ++i) {
        halves[i] = split(words[static_cast<std::size_t>(i) + 1], '/');
        if (halves[i].size() != 2) {
            return eErrorCodeInvalid;
        }
    }
    copyPeerText(device->appVer, halves[0][1]);
    copyPeerText(device->plxName, halves[1][0]);
    copyPeerText(device->protVer, halves[1][1]);
    copyPeerText(device->model, halves[2][1]);
    return eErrorCodeSuccess;
}

void readInterfaceLine(const std::string* value, DiscoveredDevice* device) {
    if (value == nullptr) {
        return;
    }
    const std::vector<std::string> pieces = split(*value, ':');
    if (pieces.size() != kIfPieces) {
        return;
    }
    copyPeerText(device->ifName, pieces[0]);
    copyPeerText(device->ifMAC, joinPieces(pieces, 1, kMacPieces));
    copyPeerText(device->ifIP, pieces[kIfPieces - 1]);
}

void readOptions(const std::string* value, DiscoveredDevice* device) {
    if (value == nullptr) {
        return;
    }
    const std::vector<std::string> items = split(*value, ',');
    if (items.size() < kOptMinItems) {
        return;
    }
    for (std::size_t i = 0; i < kOptMinItems; ++i) {
        const std::vector<std::string> pair = split(items[i], '=');
        if (pair.size() != 2) {
            continue;
        }
        if (pair[0] == kOptMode) {
            const int64_t mode = leadingDecimal(pair[1]);
            if (mode >= 0 && mode <= kMaxWifiNetworkMode) {
                device->wifiNetworkMode = static_cast<int32_t>(mode);
            }
        } else if (pair[0] == kOptSsid) {
            copyPeerText(device->wifiSSID, pair[1]);
        } else if (pair[0] == kOptOsdIp) {
            copyPeerText(device->osdIP, pair[1]);
        }
    }
}

int acceptAnnouncement(const DatagramHeaders& headers, const DiscoveryIdentity& reader, DiscoveryReading* reading) {
    const bool anyVendor = std::strcmp(reader.vendor, kAnyVendor) == 0;
    const std::string* serviceType = findHeader(headers, kHeaderNt);
    if (serviceType == nullptr) {
        serviceType = findHeader(headers, kHeaderSt);
    }
    if (serviceType == nullptr || !acceptedServiceType(*serviceType, reader, anyVendor)) {
        return eErrorCodeInvalid;
    }
    const std::string* location = findHeader(headers, kHeaderLocation);
    const std::string* usn = findHeader(headers, kHeaderUsn);
    const std::string* server = findHeader(headers, kHeaderServer);
    if (location == nullptr || location->empty() || usn == nullptr || usn->empty() || server == nullptr ||
        server->empty()) {
        return eErrorCodeInvalid;
    }
    if (!acceptedUsnEnding(*usn, reader, anyVendor)) {
        return eErrorCodeInvalid;
    }
    const std::string* cacheControl = findHeader(headers, kHeaderCacheControl);
    int32_t seconds = 0;
    reading->maxAgeMs =
        cacheControl != nullptr && readMaxAge(*cacheControl, &seconds) ? seconds * kMillisecondsPerSecond : -1;

    DiscoveredDevice& device = reading->device;
    std::string host;
    if (!readLocation(*location, &host, &device.port)) {
        return eErrorCodeInvalid;
    }
    copyText(device.host, host);
    const std::vector<std::string> pieces = split(*usn, ':');
    if (pieces.size() < kUsnMinPieces || pieces[0] != kUuid) {
        return eErrorCodeInvalid;
    }
    copyPeerText(device.id, pieces[1]);
    copyPeerText(device.mac, joinPieces(pieces, kUsnMacFirst, kMacPieces));
    copyPeerText(device.vendor, pieces[kUsnVendor]);
    const int serverResult = readServer(*server, &device);
    if (serverResult != eErrorCodeSuccess) {
        return serverResult;
    }
    readInterfaceLine(findHeader(headers, kHeaderIf), &device);
    readOptions(findHeader(headers, kHeaderOpt), &device);
    reading->accepted = true;
    return eErrorCodeSuccess;
}

} // namespace

int readStoreText(CentralStore* store, const char* key, char* field, int size) {
    std::memset(field, 0, static_cast<std::size_t>(size));
    const int result = store->getData(key, field, size - 1);
    return result < 0 ? result : eErrorCodeSuccess;
}

int buildDiscoveryIdentity(CentralStore* store, DiscoveryIdentity* identity) {
    if (store == nullptr || identity == nullptr) {
        return eErrorCodeInvalid;
    }
    *identity = DiscoveryIdentity{};
    char appName[kIdentityTextSize];
    char appVersion[kIdentityTextSize];
    int result = readStoreText(store, kKeyAppName, appName, sizeof(appName));
    if (result == eErrorCodeSuccess) {
        result = readStoreText(store, kKeyAppVersion, appVersion, sizeof(appVersion));
    }
    if (result == eErrorCodeSuccess) {
        result = readStoreText(store, kKeyVendor, identity->vendor, sizeof(identity->vendor));
    }
    if (result == eErrorCodeSuccess) {
        result = readStoreText(store, kKeyModel, identity->model, sizeof(identity->model));
    }
    if (result != eErrorCodeSuccess) {
        return result;
    }
    int32_t appType = 0;
    result = store->getInt32(kKeyAppType, &appType);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    if (static_cast<uint32_t>(appType) > static_cast<uint32_t>(kAppTypeMaximum)) {
        return eErrorCodeInvalid;
    }
    for (char* c = appName; *c != '\0'; ++c) {
        if (*c == ' ') {
            *c = '_';
        }
    }
    std::snprintf(identity->serviceType, sizeof(identity->serviceType), "urn:%s:service:%s:2.0", identity->vendor,
                  kDiscoveryProtocolName);
    const uint32_t version = getLibraryVersion();
    std::snprintf(identity->identityLine, sizeof(identity->identityLine), "%s %s/%s %s/%u.%u.%u.%u MODEL/%s",
                  appTypeName(appType), appName, appVersion, kDiscoveryProtocolName, (version >> 24) & 0xFF,
                  (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF, identity->model);
    return eErrorCodeSuccess;
}

int readDatagramStartLine(const char* data, int length, std::vector<std::string>* words, int* next) {
    const int end = findCRLF(data, length, 0);
    if (end <= 0) {
        return eErrorCodeInvalid;
    }
    *words = split(std::string(data, static_cast<std::size_t>(end)), ' ');
    if (words->size() != 3) {
        return eErrorCodeInvalid;
    }
    *next = end + 2;
    return eErrorCodeSuccess;
}

int readDatagramHeaders(const char* data, int length, int start, DatagramHeaders* headers) {
    int position = start;
    while (position < length) {
        const int end = findCRLF(data, length, position);
        if (end < 0) {
            return eErrorCodeInvalid;
        }
        if (end == position) {
            break;
        }
        const std::string line(data + position, static_cast<std::size_t>(end - position));
        position = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        headers->emplace(line.substr(0, colon), value == std::string::npos ? std::string() : line.substr(value));
    }
    return eErrorCodeSuccess;
}

const std::string* findHeader(const DatagramHeaders& headers, const char* name) {
    const auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

int64_t leadingDecimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool readMaxAge(const std::string& cacheControl, int32_t* seconds) {
    for (const std::string& item : split(cacheControl, ',')) {
        const std::vector<std::string> pair = split(item, '=');
        if (pair.size() == 2 && pair[0].compare(0, std::strlen(kTokenMaxAge), kTokenMaxAge) == 0) {
            const int64_t value = leadingDecimal(pair[1]);
            *seconds = static_cast<int32_t>(value > kMaxMaxAgeSeconds    ? kMaxMaxAgeSeconds
                                            : value < -kMaxMaxAgeSeconds ? -kMaxMaxAgeSeconds
                                                                         : value);
            return true;
        }
    }
    return false;
}

bool readLocation(const std::string& location, std::string* host, uint16_t* port) {
    const std::vector<std::string> pieces = split(location, ':');
    if (pieces.size() != kLocationPieces || pieces[0].size() < kMinHostLength || !isIPv4Address(pieces[0].c_str())) {
        return false;
    }
    const std::string& digits = pieces[1];
    if (digits.empty() || digits.size() > kMaxPortDigits ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int64_t value = leadingDecimal(digits);
    if (value < 1 || value > kMaxPort) {
        return false;
    }
    *host = pieces[0];
    *port = static_cast<uint16_t>(value);
    return true;
}

int formatSearch(const DiscoveryIdentity& identity, const NetworkInterface& interface, char* buffer, int size) {
    const int length =
        std::snprintf(buffer, static_cast<std::size_t>(size),
                      "M-SEARCH * HTTP/1.1\r\nHOST: %s:%u\r\nMAN: %s\r\nMX: 1\r\nST: %s\r\nUSER-AGENT: %s\r\n"
                      "IF: %s:%s:%s\r\n\r\n",
                      kDiscoveryGroup, kDiscoveryPort, kTokenDiscover, identity.serviceType, identity.identityLine,
                      interface.name, interface.mac, interface.ip);
    return length < 0 ? 0 : (length < size ? length : size - 1);
}

int readDiscoveryDatagram(const char* data, int length, const DiscoveryIdentity& reader, DiscoveryReading* reading) {
    *reading = DiscoveryReading{};
    if (data == nullptr || length <= 0) {
        return eErrorCodeInvalid;
    }
    std::vector<std::string> words;
    int next = 0;
    int result = readDatagramStartLine(data, length, &words, &next);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    if (words[0] == kTokenSearch) {
        return eErrorCodeSuccess;
    }
    DatagramHeaders headers;
    result = readDatagramHeaders(data, length, next, &headers);
    if (result != eErrorCodeSuccess) {
        return result;
    }
    if (words[0] == kTokenHttp) {
        if (leadingDecimal(words[1]) != kHttpStatusOk) {
            return eErrorCodeInvalid;
        }
    } else if (words[0] != kTokenNotify) {
        return eErrorCodeNotSupported;
    }
    return acceptAnnouncement(headers, reader, reading);
}

} // namespace PLX
