#pragma once

#include "app/ui/main/QVDeviceList.h"

// The device list model's calls into the application core: the facade, the windows' helper and the thumbnail
// sender, each reached through its shared instance.
class FacadeCore : public QVDeviceList::Core {
public:
    bool detectAudioDriver() override;
    void setAudioEnabled(bool enabled) override;
    void logIn(const std::string& uid, const std::string& code) override;
    void showError(const std::string& message) override;
    void stopThumbnails(const std::string& uid) override;
    void disconnect(const std::string& uid) override;
};
