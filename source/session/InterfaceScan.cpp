#include "source/session/InterfaceScan.h"

#include "source/Utils/Logger.h"

#include <cstring>

namespace PLX {

namespace {

constexpr const char* kBridge = "br0";
constexpr const char* kWireless = "wlan0";

bool sameAddresses(const NetworkInterface& a, const NetworkInterface& b) {
    return std::strcmp(a.mac, b.mac) == 0 && std::strcmp(a.ip, b.ip) == 0 && std::strcmp(a.netmask, b.netmask) == 0 &&
           std::strcmp(a.broadcast, b.broadcast) == 0;
}

void logInterface(const char* what, const NetworkInterface& record) {
    logger().log(Logger::kLevelInfo, "%s NETWORK INTERFACE: %s %s %s %s %s", what, record.name, record.mac, record.ip,
                 record.netmask, record.broadcast);
}

} // namespace

InterfaceChanges scanNetworkInterfaces(InterfaceTable* last, bool skipWlanBesideBridge) {
    NetworkInterface records[kMaxWatchedInterfaces] = {};
    const int count = listNetworkInterfaces(records, kMaxWatchedInterfaces);
    bool bridged = false;
    for (int i = 0; i < count; ++i) {
        bridged = bridged || std::strcmp(records[i].name, kBridge) == 0;
    }
    InterfaceTable found;
    for (int i = 0; i < count; ++i) {
        if (!(skipWlanBesideBridge && bridged && std::strcmp(records[i].name, kWireless) == 0)) {
            found.emplace(records[i].name, records[i]);
        }
    }
    InterfaceChanges changes;
    for (const auto& [name, record] : found) {
        const auto before = last->find(name);
        if (before == last->end() || !sameAddresses(before->second, record)) {
            changes.set.push_back(record);
        }
    }
    for (const auto& [name, record] : *last) {
        if (found.find(name) == found.end()) {
            changes.removed.push_back(record);
        }
    }
    last->swap(found);
    return changes;
}

void applyInterfaceChanges(const InterfaceChanges& changes, InterfaceTable* table) {
    for (const NetworkInterface& record : changes.removed) {
        logInterface("REMOVE", record);
        table->erase(record.name);
    }
    for (const NetworkInterface& record : changes.set) {
        logInterface("SET", record);
        (*table)[record.name] = record;
    }
}

} // namespace PLX
