#pragma once

// A core for the device list's rows and table that notes every call, and device records made as the core makes them.

#include "app/ui/main/QVDeviceListViewController.h"
#include "platform/foundation/Value.h"

#include <mutex>
#include <string>
#include <vector>

namespace uitest {

class RecordingRowCore : public QVDeviceListViewController::Core {
public:
    void connect(const std::string& uid) override { note("connect " + uid); }
    void disconnect(const std::string& uid) override { note("disconnect " + uid); }
    void bookmark(const std::string& uid) override { note("bookmark " + uid); }
    void unbookmark(const std::string& uid) override { note("unbookmark " + uid); }
    void postNotificationNoRecordPermission() override { note("postNotificationNoRecordPermission"); }
    bool canRecordScreen() override { return mCanRecord; }
    std::vector<platform::Dictionary> getDeviceList() override {
        std::lock_guard lock(mMutex);
        return mDevices;
    }
    std::string ToStateString(int32_t state) override { return "state " + std::to_string(state); }

    void setCanRecord(bool can) { mCanRecord = can; }
    void setDevices(std::vector<platform::Dictionary> devices) {
        std::lock_guard lock(mMutex);
        mDevices = std::move(devices);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mMutex);
        std::vector<std::string> taken;
        taken.swap(mCalls);
        return taken;
    }

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }

    std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::vector<platform::Dictionary> mDevices;
    bool mCanRecord = true;
};

inline platform::Dictionary deviceRecord(const std::string& uid, const std::string& name, int32_t state,
                                         bool bookmarked, const std::string& ip = "") {
    platform::Dictionary record{{"UID", uid}, {"NAME", name}, {"STATE", state}, {"BOOKMARKED", bookmarked}};
    if (!ip.empty()) {
        record.set("IP", ip);
    }
    return record;
}

} // namespace uitest
