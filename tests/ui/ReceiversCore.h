#pragma once

// The real core's calls for a main window under test, with the receivers found and connected given by the test and
// the network switch and log lines kept out of the facade.

#include "app/ui/main/FacadeCore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

class ReceiversCore : public FacadeCore {
public:
    // A receiver as discovery lists it: on standby, not bookmarked.
    static platform::Dictionary found(const std::string& uid, const std::string& name,
                                      const std::string& ip = "192.0.2.2") {
        return {{"UID", uid}, {"NAME", name}, {"IP", ip}, {"STATE", 2}, {"BOOKMARKED", false}};
    }

    std::vector<platform::Dictionary> getDeviceList() override {
        std::lock_guard lock(mMutex);
        return mFound;
    }
    std::optional<platform::Dictionary> getConnectedDeviceByUID(const std::string& uid) override {
        std::lock_guard lock(mMutex);
        const auto at = mConnected.find(uid);
        return at != mConnected.end() ? std::optional(at->second) : std::nullopt;
    }
    void setNetworkAvailable(bool) override {}
    void log(int, const std::string&) override {}
    bool canRecordScreen() override { return true; }
    // The search notices, posted as the facade posts them.
    void postNotificationSearchToken(const std::string& text) override { post("SearchToken", text); }
    void postNotificationSearchEnter(const std::string& text) override { post("SearchEnter", text); }

    void setFound(std::vector<platform::Dictionary> devices) {
        std::lock_guard lock(mMutex);
        mFound = std::move(devices);
    }
    // The record the core hands out for a connected receiver.
    void setConnected(const std::string& uid, platform::Dictionary device) {
        std::lock_guard lock(mMutex);
        mConnected[uid] = std::move(device);
    }

private:
    static void post(const std::string& name, const std::string& token) {
        platform::NotificationCenter::defaultCenter().post(name, platform::Dictionary{{"TOKEN", token}});
    }

    std::mutex mMutex;
    std::vector<platform::Dictionary> mFound;
    std::map<std::string, platform::Dictionary> mConnected;
};

} // namespace uitest
