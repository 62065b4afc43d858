#pragma once

#include <functional>
#include <string>

class QVDeviceList;

namespace platform {
class UserDefaults;
}

// What the settings window asks of the rest of the application: the facade's settings and network flag, the user's
// account, the shared update model and the desktop. The application gives SettingsFacadeCore; tests give their own.
class QVSettingsCore {
public:
    virtual ~QVSettingsCore() = default;

    // The settings the window reads and writes itself.
    virtual platform::UserDefaults& defaults() = 0;
    // The user's full name as the system reports it.
    virtual std::string userFullName() = 0;
    // The facade's switches; each stores its key again and writes the settings to disk.
    virtual void setAutoProjection(bool on) = 0;
    virtual void setAutoUnmute(bool on) = 0;
    virtual bool isNetworkAvailable() = 0;
    // The application's version as the user sees it and its build number; either may be empty.
    virtual std::string shortVersion() = 0;
    virtual std::string buildVersion() = 0;

    // The model that owns the update client and keeps its results.
    virtual QVDeviceList& deviceList() = 0;
    // Removes the downloaded package and opens the unpacked image; `done` hears on the main queue whether it was
    // opened (false when there is none to open).
    virtual void installOTAUpdate(std::function<void(bool opened)> done) = 0;
    // The configured addresses of the release notes and the licence agreement; empty when none is configured.
    virtual std::string releaseNotesAddress() = 0;
    virtual std::string licenceAddress() = 0;
    // The program's own release notes and licences, installed with it: a file's path; empty when there is none.
    virtual std::string releaseNotesDocument() = 0;
    virtual std::string licenceDocument() = 0;
    // Opens an address (a web address, or the file address of one of the program's documents) with the desktop's
    // default handler.
    virtual void openAddress(const std::string& address) = 0;
    // Ends the application.
    virtual void terminate() = 0;
};
