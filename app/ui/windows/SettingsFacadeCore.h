#pragma once

#include "app/ui/windows/QVSettingsCore.h"

// The settings window's calls into the application: the facade (QV) for its switches and network flag, the user
// defaults and the user's account, the shared QVDeviceList, the bundle's version and the desktop's address opener.
//
// The release-notes and licence addresses are configuration: NIMBRA_RELEASE_NOTES_URL and NIMBRA_EULA_URL in the
// environment; without them the two buttons open nothing.
class SettingsFacadeCore : public QVSettingsCore {
public:
    platform::UserDefaults& defaults() override;
    std::string userFullName() override;
    void setAutoProjection(bool on) override;
    void setAutoUnmute(bool on) override;
    bool isNetworkAvailable() override;
    std::string shortVersion() override;
    std::string buildVersion() override;
    QVDeviceList& deviceList() override;
    void installOTAUpdate(std::function<void(bool opened)> done) override;
    std::string releaseNotesAddress() override;
    std::string licenceAddress() override;
    void openAddress(const std::string& address) override;
    void terminate() override;
};
