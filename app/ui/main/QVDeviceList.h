#pragma once

#include "app/core/OTAUpdater.h"
#include "app/core/OTAUpdaterListener.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/NotificationCenter.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The one model the windows share: whether the loopback audio driver was found at start-up, the self-update client
// with what the windows need to know of an update, the windows that hear of update events, and the login-code flow
// (how many codes a receiver refused in a row, and what the login dialog's OK and Cancel do).
//
// The login flow, driven by notices: "NeedPinCode" asks for the login dialog ("@ShowLoginDialog" with the count of
// refused codes, which the dialog shows as its warning); the dialog's OK ("@LoginDialogOkAction") logs in with the
// typed code; a refused code ("ClientLoginFailed") counts up, while a log-in that timed out, met the end of the
// stream or failed on input/output cancels the dialog and shows the "LOGIN_TIMEOUT" error; Cancel
// ("@LoginDialogCancelAction") resets the count, hides the dialog and the loading overlay and then, off the
// calling thread, stops the receiver's thumbnails and disconnects it. The model observes these notices once
// observeLoginFlow has run, which the main window's set-up does whatever the network's state; the handlers run on
// the posting thread (a client's event thread, or the main thread for the dialog's).
//
// The model is the update client's one listener and passes every update event on to its own listeners, in the order
// they were added, on the main thread. The list is copied under its lock and the listeners are called outside it,
// so a listener may add or remove listeners, itself included, from inside a call.
class QVDeviceList : public OTAUpdaterListener {
public:
    // How the windows name a receiver's state. Not the core's device-state numbering: there 1 is disconnecting and 2
    // standby, so a core state is turned into a Status by its meaning.
    enum class Status : int32_t {
        Offline = 0,
        Standby = 1,
        Disconnecting = 2,
        Connecting = 3,
        Connected = 4,
        Projecting = 5,
        Paused = 6,
    };
    // 0 to 6 give their status; any other value none.
    static std::optional<Status> statusFromRawValue(int64_t raw);
    // The window text of the status's name ("OFFLINE", "STANDBY", ...).
    static QString statusName(Status status);

    // What the model asks of the rest of the application. The shared model asks the application core; tests give
    // their own.
    class Core {
    public:
        virtual ~Core() = default;
        // Whether the loopback audio driver is installed.
        virtual bool detectAudioDriver() = 0;
        // The core's sound switch, set from the answer above.
        virtual void setAudioEnabled(bool enabled) = 0;
        // Logs in to the receiver with the code; the outcome comes back as notices.
        virtual void logIn(const std::string& uid, const std::string& code) = 0;
        virtual void showError(const std::string& message) = 0;
        // Pauses and stops the receiver's thumbnail capture.
        virtual void stopThumbnails(const std::string& uid) = 0;
        virtual void disconnect(const std::string& uid) = 0;
        // Lines for the process's log, written as they are (4 error, 7 information); nothing unless overridden.
        virtual void log(int /*level*/, const std::string& /*message*/) {}
        virtual void logError(const std::string& /*message*/) {}
    };

    // The process's model, made on first use (by whichever thread comes first) and kept until the process ends.
    static QVDeviceList& shared();

    // A model of its own (for tests): the core it asks, and the update client's configuration (null: the process's).
    explicit QVDeviceList(std::shared_ptr<Core> core, const PLX::KeyMaterial* updateConfiguration = nullptr);
    ~QVDeviceList() override;
    QVDeviceList(const QVDeviceList&) = delete;
    QVDeviceList& operator=(const QVDeviceList&) = delete;

    // Run every time the network becomes available: gives the update client the service's names and registers the
    // login-flow observers again, so any number of set-ups leaves one observer per notice.
    void setUp();
    // Registers the login-flow observers (again): a receiver found without a network the monitor counts still asks
    // for its code through them.
    void observeLoginFlow();

    // Adds a window to the update listeners unless it is there already; removes it (nothing when it is not there).
    void addOTAListener(std::shared_ptr<OTAUpdaterListener> listener);
    void removeOTAListener(const OTAUpdaterListener* listener);
    size_t otaListenerCount() const;

    // Pauses and stops the receiver's thumbnails, then disconnects it.
    void abortConnection(const std::string& uid);

    // What the update client reports, passed on to the listeners.
    void onOTAUpdaterError(const platform::net::Error& error) override;
    void onOTAUpdaterGotVersionInformation(const platform::Dictionary& information) override;
    void onOTAUpdaterDownloadBegin(int32_t size) override;
    void onOTAUpdaterDownloading(int32_t bytes) override;
    void onOTAUpdaterDownloadEnd(const platform::Bytes& data) override;

    // Signalled when the core's event queue reports a disconnection (EVENT 2 of "EventQuene").
    const platform::dispatch::Semaphore& disconnectSemaphore() const { return mDisconnectSemaphore; }

    bool audioDriverInstalled() const { return mAudioDriverInstalled; }
    void setAudioDriverInstalled(bool installed) { mAudioDriverInstalled = installed; }
    bool audioDriverDownloadAvailable() const { return mAudioDriverDownloadAvailable; }
    void setAudioDriverDownloadAvailable(bool available) { mAudioDriverDownloadAvailable = available; }

    // The update client and the state of the update in progress; main thread only. The result of the last version
    // check: 1 a newer version is offered, 0 up to date, -1 no valid answer (or an error).
    OTAUpdater& ota() { return *mOta; }
    const std::optional<platform::Dictionary>& otaInfo() const { return mOtaInfo; }
    void setOtaInfo(std::optional<platform::Dictionary> info) { mOtaInfo = std::move(info); }
    const std::optional<std::string>& otaFileName() const { return mOtaFileName; }
    void setOtaFileName(std::optional<std::string> name) { mOtaFileName = std::move(name); }
    const std::optional<std::string>& otaDmgUrl() const { return mOtaDmgUrl; }
    void setOtaDmgUrl(std::optional<std::string> path) { mOtaDmgUrl = std::move(path); }
    int32_t otaFileSize() const { return mOtaFileSize; }
    void setOtaFileSize(int32_t size) { mOtaFileSize = size; }
    int32_t otaVersionCheckResult() const { return mOtaVersionCheckResult; }
    void setOtaVersionCheckResult(int32_t result) { mOtaVersionCheckResult = result; }
    const std::optional<std::string>& otaVersion() const { return mOtaVersion; }
    void setOtaVersion(std::optional<std::string> version) { mOtaVersion = std::move(version); }
    // Download progress in percent: 1 when it begins, 100 when it has ended.
    double otaDownloadIndicatorValue() const { return mOtaDownloadIndicatorValue; }
    void setOtaDownloadIndicatorValue(double value) { mOtaDownloadIndicatorValue = value; }
    bool otaVerifyResult() const { return mOtaVerifyResult; }
    void setOtaVerifyResult(bool verified) { mOtaVerifyResult = verified; }
    // Set by the settings window while it is asked to close during an upgrade: a finished download is not installed.
    bool otaUpgradePaused() const { return mOtaUpgradePaused; }
    void setOtaUpgradePaused(bool paused) { mOtaUpgradePaused = paused; }
    // Set once this run's automatic update check is scheduled.
    bool otaCheckFlag() const { return mOtaCheckFlag; }
    void setOtaCheckFlag(bool scheduled) { mOtaCheckFlag = scheduled; }

    // Codes refused in a row for the receiver now logging in, and the result code of the last refusal; any thread.
    int32_t loginRetryCount() const { return mLoginRetryCount; }
    void setLoginRetryCount(int32_t count) { mLoginRetryCount = count; }
    int32_t loginFailedErrorCode() const { return mLoginFailedErrorCode; }
    void setLoginFailedErrorCode(int32_t code) { mLoginFailedErrorCode = code; }

private:
    class UpdateRelay;

    void notifictaionNeedPinCode(const platform::Notification& notice);
    void notifictaionClientLoginFailed(const platform::Notification& notice);
    void notifictaionLoginDialogOkAction(const platform::Notification& notice);
    void notifictaionLoginDialogCancelAction(const platform::Notification& notice);
    void notifyNextEvent(const platform::Notification& notice);

    void forEachOTAListener(const std::function<void(OTAUpdaterListener&)>& call);

    const std::shared_ptr<Core> mCore;
    platform::dispatch::Semaphore mDisconnectSemaphore;
    std::atomic<bool> mAudioDriverInstalled{false};
    std::atomic<bool> mAudioDriverDownloadAvailable{true};
    std::unique_ptr<OTAUpdater> mOta;
    std::shared_ptr<UpdateRelay> mRelay;
    // The update host as configured; set-up gives it to the client again.
    std::string mUpdateHost;
    std::optional<platform::Dictionary> mOtaInfo;
    std::optional<std::string> mOtaFileName;
    std::optional<std::string> mOtaDmgUrl;
    int32_t mOtaFileSize = 0;
    int32_t mOtaVersionCheckResult = -1;
    std::optional<std::string> mOtaVersion;
    double mOtaDownloadIndicatorValue = 0.0;
    bool mOtaVerifyResult = false;
    std::vector<std::shared_ptr<OTAUpdaterListener>> mOtaListeners;
    mutable std::mutex mOtaListenerMutex;
    bool mOtaUpgradePaused = false;
    bool mOtaCheckFlag = false;
    std::atomic<int32_t> mLoginRetryCount{0};
    std::atomic<int32_t> mLoginFailedErrorCode{0};

    // ---- The update's own work (QVDeviceListUpdate.cpp) ----
public:
    // The update's files live in the application's own folder, updateFolder(): the package under its checked name,
    // and each unpacking in a folder of its own beside it. Only files this process wrote there are ever removed;
    // the package found inside must be newer than the running release. Main thread unless said otherwise.

    // "update" in the application's cache folder, made with mode 0700 when missing; empty when there is none.
    static std::string updateFolder();
    // 1 a newer release than the running one is offered, 0 none, -1 no valid answer; reads the stored description.
    int32_t checkVersion();
    // Whether the bytes carry the stored description's signature, made with the update-signing key. Any thread.
    bool verifyUpdateSignature(const platform::Bytes& package) const;
    // Drops the downloaded package, then hands the unpacked application package to the desktop's opener and
    // remembers its path for the next start. An opener may run the installer in the foreground until the user is
    // done with it, so the main thread never waits for it: the opener starts off the main thread and `done` hears on
    // the main queue whether it took the package: false when there is none, when the opener cannot be started or
    // when it fails within kOpenSettle; true when it succeeds within kOpenSettle or is still running then (the
    // installer is open). So `done` comes within kOpenSettle of the call, plus the time to start the opener.
    static constexpr std::chrono::milliseconds kOpenSettle{2000};
    void installOTAUpdate(std::function<void(bool opened)> done);
    // Removes the package of that name when this process wrote it in the update folder.
    void removeDownloadedFile(const std::string& name);
    // The running release ("major.minor.patch" and the build number); the bundle's unless set.
    void setRunningVersion(std::string shortVersion, std::string buildVersion);

private:
    struct UnpackResult;
    void logUpdate(const std::string& message);
    void logUpdateError(const std::string& message);
    void finishDownload(const platform::Bytes& data, UnpackResult result);

    const PLX::KeyMaterial* mUpdateConfiguration = nullptr;
    std::optional<std::pair<std::string, std::string>> mRunningVersion;
    // Packages and unpacking folders this process made in the update folder.
    std::vector<std::string> mUpdateWrittenPaths;
    // Work off the main thread comes back only while the model exists.
    std::shared_ptr<int> mUpdateLifetime = std::make_shared<int>(0);
};

// The settings the update and the main window read: "SettingsAutoProjection" (false unless a stored true) and
// "SettingsAutoCheck" (true unless a stored false).
bool getSettingsAutoProjection();
bool getSettingsAutoCheck();
// Run once at start-up: removes the application package the last run handed to the opener, with the unpacking's
// "__MACOSX" folder, when its stored path lies in the update folder and names such a package; forgets the path.
void removePreviousDmgFile();
