#pragma once

#include "app/ui/main/QVDeviceList.h"
#include "app/ui/main/QVSearchTextField.h"

// The windows' calls into the application core: the facade, the windows' helper and the thumbnail sender, each
// reached through its shared instance.
class FacadeCore : public QVDeviceList::Core, public QVSearchTextField::Core {
public:
    bool detectAudioDriver() override;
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
};
