#pragma once

// A settings core for the settings window's tests: settings in memory (or in a file of the test's), the facade's
// switches recorded and stored under the facade's keys as the facade does, its own update model (whose client, unless
// given a service, reports to no one, so the tests tell the model what happened) and the desktop calls recorded.

#include "app/ui/main/QVDeviceList.h"
#include "app/ui/windows/QVSettingsCore.h"
#include "platform/foundation/UserDefaults.h"
#include "source/Utils/KeyMaterial.h"

#include <memory>
#include <string>
#include <vector>

namespace uitest {

// The update model's calls into the core; the settings window makes none of them.
class IdleDeviceListCore : public QVDeviceList::Core {
public:
    bool detectAudioDriver() override { return true; }
    void setAudioEnabled(bool) override {}
    void logIn(const std::string&, const std::string&) override {}
    void showError(const std::string&) override {}
    void stopThumbnails(const std::string&) override {}
    void disconnect(const std::string&) override {}
};

class SettingsTestCore : public QVSettingsCore {
public:
    explicit SettingsTestCore(std::string defaultsPath = "", const PLX::KeyMaterial* updateConfiguration = nullptr)
        : mDefaults(std::move(defaultsPath)),
          mModel(std::make_shared<IdleDeviceListCore>(),
                 updateConfiguration != nullptr ? updateConfiguration : &mNoConfiguration) {
        // Without a service the client's answers are the tests' to give: it reports to no one.
        if (updateConfiguration == nullptr) {
            mModel.ota().setListener(nullptr);
        }
    }

    platform::UserDefaults& defaults() override { return mDefaults; }
    std::string userFullName() override { return fullName; }
    void setAutoProjection(bool on) override {
        facadeCalls.push_back(std::string("autoProjection ") + (on ? "on" : "off"));
        mDefaults.set("SettingsAutoProjection", on);
    }
    void setAutoUnmute(bool on) override {
        facadeCalls.push_back(std::string("autoUnmute ") + (on ? "on" : "off"));
        mDefaults.set("SettingsAutoUnmute", on);
    }
    bool isNetworkAvailable() override { return networkAvailable; }
    std::string shortVersion() override { return version; }
    std::string buildVersion() override { return build; }
    QVDeviceList& deviceList() override { return mModel; }
    void installOTAUpdate(std::function<void(bool opened)> done) override {
        ++installs;
        done(installSucceeds);
    }
    std::string releaseNotesAddress() override { return releaseNotes; }
    std::string licenceAddress() override { return licence; }
    std::string releaseNotesDocument() override { return releaseNotesFile; }
    std::string licenceDocument() override { return licenceFile; }
    void openAddress(const std::string& address) override { opened.push_back(address); }
    void terminate() override { ++terminations; }

    std::string fullName = "Ann Example";
    bool networkAvailable = true;
    std::string version = "3.1.0";
    std::string build = "120";
    bool installSucceeds = true;
    std::string releaseNotes = "https://releases.invalid/notes";
    std::string licence = "https://releases.invalid/eula";
    std::string releaseNotesFile;
    std::string licenceFile;

    std::vector<std::string> facadeCalls;
    std::vector<std::string> opened;
    int installs = 0;
    int terminations = 0;

private:
    PLX::KeyMaterial mNoConfiguration;
    platform::UserDefaults mDefaults;
    QVDeviceList mModel;
};

} // namespace uitest
