#pragma once

#include "app/ui/windows/QVContentSharingViewController.h"

// The content-sharing window's calls into the application core: the facade, the windows' helper, the device
// manager's content-sharing settings and the stream-manager bridge, each reached through its shared instance; a part
// of the core that has not started answers nothing (no list, no state, a failed switch).
class ContentSharingFacadeCore : public QVContentSharingViewController::Core {
public:
    platform::Array getDisplayList() override;
    platform::Array getWindowList() override;
    bool getAppIsOnScreen() override;
    void bringWindowToFront(int32_t pid) override;
    int32_t getState(const std::string& uid) override;
    bool isLocked(const std::string& uid) override;
    void enableTouchBack(const std::string& uid) override;
    void disableTouchBack(const std::string& uid) override;
    void switchStreamContent(const std::string& uid, int32_t type, int32_t index, int32_t width, int32_t height,
                             bool autoStart, std::function<void(int)> done) override;
    void logOp(int operation) override;
    void logOp(int operation, const std::string& text) override;
    void log(int level, const std::string& message) override;
    void logError(const std::string& message) override;
    std::optional<platform::Dictionary> contentSharingEntry(const std::string& uid) override;
    void saveContentSharingValue(const std::string& uid, const std::string& key, const platform::Value& value) override;
    void showModeratorModeWarning() override;
    void showOpenWindowContentSharingFailedError() override;
    void postShowOpenDesktopSharingFailedDialog() override;
};
