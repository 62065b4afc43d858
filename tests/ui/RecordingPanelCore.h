#pragma once

// A core for the device control panel that notes every call (operation lines as "OP <code> [text]"), with the
// loopback audio driver's state and the auto-unmute setting as the test sets them.

#include "app/ui/main/QVDeviceControlPanel.h"

#include <mutex>
#include <string>
#include <vector>

namespace uitest {

class RecordingPanelCore : public QVDeviceControlPanel::Core {
public:
    void logOp(int operation) override { note("OP " + std::to_string(operation)); }
    void logOp(int operation, const std::string& text) override {
        note("OP " + std::to_string(operation) + " " + text);
    }
    void bookmark(const std::string& uid) override { note("bookmark " + uid); }
    void unbookmark(const std::string& uid) override { note("unbookmark " + uid); }
    void mute(const std::string& uid) override { note("mute " + uid); }
    void unmute(const std::string& uid) override { note("unmute " + uid); }
    void fullScreen(const std::string& uid) override { note("fullScreen " + uid); }
    void autoLayout(const std::string& uid) override { note("autoLayout " + uid); }
    void play(const std::string& uid, int32_t position) override {
        note("play " + uid + " " + std::to_string(position));
    }
    void pause(const std::string& uid) override { note("pause " + uid); }
    void resume(const std::string& uid, int32_t position) override {
        note("resume " + uid + " " + std::to_string(position));
    }
    void stop(const std::string& uid) override { note("stop " + uid); }
    void disconnect(const std::string& uid) override { note("disconnect " + uid); }
    void showRemoteViewWindow(const std::string& uid) override { note("showRemoteViewWindow " + uid); }
    void postNotificationContentSharing(const std::string& uid, const platform::Value& color) override {
        std::string shown;
        for (const platform::Value& part : *color.array()) {
            shown += " " + std::to_string(*part.numberAsDouble()).substr(0, 4);
        }
        note("contentSharing " + uid + shown);
    }
    void showWarning(const std::string& message) override { note("showWarning " + message); }
    bool isAutoUnmute() override { return autoUnmute; }
    void setThumbnailsPaused(bool paused, const std::string& uid) override {
        note(std::string(paused ? "pauseThumbnails " : "resumeThumbnails ") + uid);
    }
    void stopCaptureTimer(const std::string& uid) override { note("stopCaptureTimer " + uid); }
    bool audioDriverInstalled() override { return driverInstalled; }
    bool audioDriverDownloadAvailable() override { return downloadAvailable; }
    bool detectAudioDriver() override { return driverFoundNow; }
    void postShowAudioDriverRequiredDialog() override { note("audioDriverRequiredDialog"); }
    void audioDriverFound() override {
        note("audioDriverFound");
        driverInstalled = true;
    }

    using Calls = std::vector<std::string>;

    Calls take() {
        std::lock_guard lock(mMutex);
        Calls taken;
        taken.swap(mCalls);
        return taken;
    }
    size_t count() {
        std::lock_guard lock(mMutex);
        return mCalls.size();
    }

    bool autoUnmute = false;
    bool driverInstalled = true;
    bool downloadAvailable = true;
    bool driverFoundNow = false;

private:
    void note(std::string call) {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    std::mutex mMutex;
    Calls mCalls;
};

} // namespace uitest
