#pragma once

// The identity a test or bench program gives itself in the central store before the library reads it: the texts
// the discovery and session messages carry, and the application type.

#include "source/Utils/CentralStore.h"
#include "source/session/CentralStoreKeys.h"

#include <cstdint>
#include <string>

namespace testsupport {

inline void storeText(const char* key, const std::string& text) {
    PLX::CentralStore::getInstance()->setData(key, text.data(), static_cast<int32_t>(text.size()), true);
}

struct StoreIdentity {
    std::string appName;
    std::string appVersion;
    std::string vendor;
    std::string model;
    int32_t appType = 0;
};

inline void storeIdentity(const StoreIdentity& identity) {
    storeText(PLX::kKeyAppName, identity.appName);
    storeText(PLX::kKeyAppVersion, identity.appVersion);
    storeText(PLX::kKeyVendor, identity.vendor);
    storeText(PLX::kKeyModel, identity.model);
    PLX::CentralStore::getInstance()->setInt32(PLX::kKeyAppType, identity.appType, true);
}

} // namespace testsupport
