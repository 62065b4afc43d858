#pragma once

#include "app/core/OTAUpdaterListener.h"

#include <memory>
#include <string>

namespace PLX {
class KeyMaterial;
}

// The application's self-update client. A check fetches the version description ("<prefix>://<hostname>/<file>",
// the file being the test description's while the test marker lies in the Documents folder) with the update
// service's account; a download then fetches the package that the description's "url" names. Every step reaches
// the listener on the main queue. The client knows nothing of versions, signatures or files on disk.
//
// Everything travels over verified HTTPS. The account never becomes part of an address, and the package must come
// from one of the configured package hosts (redirects included), within the configured size. A transfer fails
// after 30 s without a byte, however long it takes as a whole.
//
// check, download and cancel may be called from any thread; the application calls them on the main thread.
class OTAUpdater {
public:
    // With the process's configuration.
    OTAUpdater();
    // With the given configuration, which must outlive the client.
    explicit OTAUpdater(const PLX::KeyMaterial& configuration);
    ~OTAUpdater();
    OTAUpdater(const OTAUpdater&) = delete;
    OTAUpdater& operator=(const OTAUpdater&) = delete;

    // Fetches the version description unless a check is running. Callers check only while canCheck() is true.
    void check();
    // Fetches the package the last description names, unless a download is running.
    void download();
    // The running transfer stops at its next event: at the package's response it is reported as an error, later
    // silently.
    void cancel();

    bool canCheck() const;
    bool isChecking() const;
    bool isDownloading() const;
    // Whether the test marker file lies in the Documents folder now.
    bool otaTestMode() const;
    // Back to idle: no flag, no description, no bytes.
    void clearAll();

    std::shared_ptr<OTAUpdaterListener> listener() const;
    void setListener(std::shared_ptr<OTAUpdaterListener> listener);
    // Scheme and host (with port and folder, when it has them) of the version description; from the configured
    // update address at creation.
    std::string prefix() const;
    void setPrefix(std::string prefix);
    std::string hostname() const;
    void setHostname(std::string hostname);
    // Kept for the callers that set it; no address uses it.
    std::string path() const;
    void setPath(std::string path);
    std::string jsonFilename() const;
    void setJsonFilename(std::string name);
    std::string jsonTestFilename() const;
    void setJsonTestFilename(std::string name);
    std::string testFilename() const;
    void setTestFilename(std::string name);

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};
