#pragma once

#include "source/Utils/CentralStore.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// Describes a store value as "type:value", data as "data:<bytes>/<length>/<capacity>".
inline std::string describe(const PLX::CentralStore::Value* value) {
    using S = PLX::CentralStore;
    char text[128];
    const auto& v = value->value;
    switch (value->type) {
    case S::eValueTypeBool:
        return std::string("bool:") + (v.boolValue ? "1" : "0");
    case S::eValueTypeInt32:
        return "int32:" + std::to_string(v.int32Value);
    case S::eValueTypeInt64:
        return "int64:" + std::to_string(v.int64Value);
    case S::eValueTypeUInt32:
        return "uint32:" + std::to_string(v.uint32Value);
    case S::eValueTypeDouble:
        std::snprintf(text, sizeof(text), "double:%g", v.doubleValue);
        return text;
    case S::eValueTypePointer:
        return v.pointerValue == nullptr ? "pointer:null" : "pointer:set";
    case S::eValueTypeData:
        return "data:" + (v.data ? std::string(reinterpret_cast<const char*>(v.data)) : std::string("(none)")) + "/" +
               std::to_string(value->length) + "/" + std::to_string(value->capacity);
    default:
        return "type" + std::to_string(value->type);
    }
}

// Records every callback of all three listener interfaces as one line each, in the order they came.
class Recorder : public PLX::CentralStore::Listener,
                 public PLX::CentralStore::NotificationListener,
                 public PLX::CentralStore::NetworkInterfaceListener {
public:
    void onCentralStoreKeyValueAdded(PLX::CentralStore*, const char* key, const PLX::CentralStore::Value* v) override {
        record(std::string("Added ") + key + " " + describe(v));
    }
    void onCentralStoreKeyValueChanged(PLX::CentralStore*, const char* key,
                                       const PLX::CentralStore::Value* v) override {
        record(std::string("Changed ") + key + " " + describe(v));
    }
    void onCentralStoreKeyValueRemoved(PLX::CentralStore*, const char* key,
                                       const PLX::CentralStore::Value* v) override {
        record(std::string("Removed ") + key + " " + describe(v));
    }
    void onCentralStoreNotificaiton(PLX::CentralStore*, const char* name, const PLX::CentralStore::Value* v) override {
        record(std::string("Notified ") + name + " " + describe(v));
    }
    void onCentralStoreNetworkInterfaceAdded(PLX::CentralStore*, PLX::NetworkInterface* r) override {
        record(std::string("IfAdded ") + r->name + " " + r->mac + " " + r->ip + " " + r->netmask + " " + r->broadcast);
    }
    void onCentralStoreNetworkInterfaceChanged(PLX::CentralStore*, PLX::NetworkInterface* r) override {
        record(std::string("IfChanged ") + r->name + " " + r->ip);
    }
    void onCentralStoreNetworkInterfaceRemoved(PLX::CentralStore*, PLX::NetworkInterface* r) override {
        record(std::string("IfRemoved ") + r->name);
    }

    // The lines recorded since the last call.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> lines;
        lines.swap(mLines);
        return lines;
    }

private:
    void record(std::string line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(std::move(line));
    }
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

} // namespace testing_support
