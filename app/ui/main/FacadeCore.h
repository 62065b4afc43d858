#pragma once

#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVViewController.h"

// The windows' calls into the application core: the facade, the windows' helper and the thumbnail sender, each
// reached through its shared instance.
class FacadeCore : public QVDeviceList::Core, public QVViewController::Core {
public:
    bool detectAudioDriver() override;
    void audioDriverFound() override;
    void setAudioEnabled(bool enabled) override;
    void logIn(const std::string& uid, const std::string& code) override;
    void showError(const std::string& message) override;
    void stopThumbnails(const std::string& uid) override;
    void disconnect(const std::string& uid) override;

    void logOp(int operation, const std::string& text) override;
    void postNotificationSearchToken(const std::string& text) override;
    void postNotificationSearchEnter(const std::string& text) override;
    void postNotificationNoRecordPermission() override;
    bool canRecordScreen() override;

    void connect(const std::string& uid) override;
    void bookmark(const std::string& uid) override;
    void unbookmark(const std::string& uid) override;
    std::vector<platform::Dictionary> getDeviceList() override;
    std::string ToStateString(int32_t state) override;

    void logOp(int operation) override;
    void mute(const std::string& uid) override;
    void unmute(const std::string& uid) override;
    void fullScreen(const std::string& uid) override;
    void autoLayout(const std::string& uid) override;
    void play(const std::string& uid, int32_t layoutPosition) override;
    void pause(const std::string& uid) override;
    void resume(const std::string& uid, int32_t layoutPosition) override;
    void stop(const std::string& uid) override;
    void showRemoteViewWindow(const std::string& uid) override;
    void postNotificationContentSharing(const std::string& uid, const platform::Value& color) override;
    void showWarning(const std::string& message) override;
    bool isAutoUnmute() override;
    void setThumbnailsPaused(bool paused, const std::string& uid) override;
    void stopCaptureTimer(const std::string& uid) override;
    bool audioDriverInstalled() override;
    bool audioDriverDownloadAvailable() override;
    void postShowAudioDriverRequiredDialog() override;

    void setNetworkAvailable(bool available) override;
    std::string getDeviceNameByUID(const std::string& uid) override;
    std::optional<platform::Dictionary> getConnectedDeviceByUID(const std::string& uid) override;
    void log(int level, const std::string& message) override;

    void logError(const std::string& text) override;
    void logWarning(const std::string& text) override;
    void setManualDeviceOffline(const std::string& uid) override;
    bool isLocked(const std::string& uid) override;
    void postNotificationHideDialog() override;
    std::optional<platform::Dictionary> getNonConnectedDeviceByUID(const std::string& uid) override;
    bool getSettingsAutoProjection() override;

    // Secondary windows, dialog words and closing.
    void postNotificationRemoteViewOpenStream(const std::string& uid) override;
    void disconnectAll() override;
    void saveWindowPosition(platform::Point origin) override;
    void installAudioDriver() override;
};
