#pragma once

#include "app/ui/windows/QVSettingsCore.h"

#include <string>
#include <vector>

// The settings window's calls into the application: the facade (QV) for its switches and network flag, the user
// defaults and the user's account, the shared QVDeviceList, the bundle's version and the desktop's address opener.
//
// The release-notes and licence addresses are configuration: NIMBRA_RELEASE_NOTES_URL and NIMBRA_EULA_URL in the
// environment. Without them the two buttons open the program's own documents, RELEASE-NOTES.html and LICENCE.html,
// found beside the program (doc/ in the build tree) or where it is installed (share/doc/nimbra).
class SettingsFacadeCore : public QVSettingsCore {
public:
    // The folders the program's documents are looked for in, for a program in that folder, in this order.
    static std::vector<std::string> documentFolders(const std::string& programFolder);
    // The path of the first file of that name in the folders; empty when none is there.
    static std::string findDocument(const std::string& name, const std::vector<std::string>& folders);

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
    std::string releaseNotesDocument() override;
    std::string licenceDocument() override;
    void openAddress(const std::string& address) override;
    void terminate() override;
};
