#pragma once

// The content-sharing window's core for tests on an X server: the real lists of the source provider (displays and
// the server's windows); the saved choice and the switch stay in the test, and nothing reaches the facade.

#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/ui/windows/ContentSharingFacadeCore.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace uitest {

class ListingCore : public ContentSharingFacadeCore {
public:
    int32_t getState(const std::string&) override { return 5; }
    bool isLocked(const std::string&) override { return false; }
    void enableTouchBack(const std::string&) override {}
    void disableTouchBack(const std::string&) override {}
    void switchStreamContent(const std::string&, int32_t, int32_t, int32_t, int32_t, bool,
                             std::function<void(int)> done) override {
        done(0);
    }
    void logOp(int) override {}
    void logOp(int, const std::string&) override {}
    void log(int, const std::string&) override {}
    void logError(const std::string&) override {}
    std::optional<platform::Dictionary> contentSharingEntry(const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex);
        return entry;
    }
    void saveContentSharingValue(const std::string&, const std::string& key, const platform::Value& value) override {
        std::lock_guard<std::mutex> lock(mutex);
        entry.set(key, value);
    }
    void showModeratorModeWarning() override {}
    void showOpenWindowContentSharingFailedError() override {}
    void postShowOpenDesktopSharingFailedDialog() override {}

    std::mutex mutex;
    // The window tab saved, no window chosen yet.
    platform::Dictionary entry{{QVDeviceDictionaryKeys::kKeyContentSharingTabIndex, 1},
                               {QVDeviceDictionaryKeys::kKeyContentSharingDisplayIndex, 0},
                               {QVDeviceDictionaryKeys::kKeyContentSharingDisplayId, 0u},
                               {QVDeviceDictionaryKeys::kKeyContentSharingWindowIndex, -1},
                               {QVDeviceDictionaryKeys::kKeyContentSharingWindowId, 0u}};
};

} // namespace uitest
