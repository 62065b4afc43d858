#pragma once

#include "app/core/KeyConfiguration.h"
#include "platform/dispatch/Group.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace PLX {
class RG;
}
namespace platform {
class UserDefaults;
struct Notification;
} // namespace platform

// The application facade: the windows' one entry into the application core. It owns the start-up of the protocol
// library's client registry, the log file, the diagnostic and discovery switches, the application's identity in
// the central store, the settings, the favourites and the saved window position.
//
// start builds the facade and then the core's other singletons, each exactly once and in one fixed order, and
// publishes each as soon as it is complete; lookups (SharedInstance and its kind) read the published pointer
// without a lock. Nothing started later is looked up by what is started before it, so no start-up step waits for
// another thread, and a notice posted during start-up never waits for start-up to end.
//
// Threads: the commands are called by the windows on the main thread and return once the registry has queued the
// request; connect and the search run on a global queue, and their outcome (like every command's) comes back
// through the library's listeners. The device-list lookups take the registry's table lock (the device-list lock);
// the counters, flags and network state the facade's own lock. Any thread may call the lookups and counters.
class QV {
public:
    static constexpr unsigned kRegistryLogLevel = 5;
    static constexpr int kLogLevel = 6;
    static constexpr int kDebugLogLevel = 8;
    static constexpr const char* kLogName = "NimbraClient";
    static constexpr const char* kDebugMarker = "nimbra.debug";
    static constexpr const char* kMulticastOnlyMarker = "multicast.only";
    static constexpr const char* kBroadcastOnlyMarker = "broadcast.only";
    static constexpr const char* kDiscoveryDumpMarker = "discovery.dump";
    static constexpr size_t kMaxDebugFileSize = 1 << 20;
    // The identity the receivers see.
    static constexpr int32_t kAppType = 2; // a client of the protocol
    static constexpr const char* kVendor = "Quorvel";
    static constexpr const char* kModel = "NB-201";
    // The port of a receiver entered from the favourites.
    static constexpr uint16_t kBookmarkPort = 42302;

    // Starts the application core once, on the main thread, before any window looks it up; later calls return
    // the facade. Null when the client registry cannot be created (nothing else is then started).
    static QV* start();
    // Ends what start began, in the reverse order, once no other thread uses the core any more: at the end of
    // the process, and between the start-ups of a test. First of all the user's sound devices are put back and the
    // settings written, since nothing runs the main queue's delayed work once the program ends.
    static void stop();
    // The facade; null before start and after stop.
    static QV* SharedInstance();

    QV(const QV&) = delete;
    QV& operator=(const QV&) = delete;

    // The registry's application name (blanks become "_") and version ("<short version>.<build>").
    struct Identity {
        std::string appName;
        std::string appVersion;
    };
    static Identity identityOf(const std::string& bundleName, const std::string& shortVersion,
                               const std::string& buildVersion);

    PLX::RG* getRG() const { return mRg; }
    // What start-up found of the key configuration: a fault here means no receiver can be reached, and the main
    // window says so once it is shown.
    const KeyConfiguration::Status& keyConfiguration() const { return mKeyConfiguration; }
    // Empty when the user has none.
    const std::string& documentsDirectory() const { return mDocuments; }
    // Whether "nimbra.debug" existed at start-up, and its contents when they were a JSON text.
    bool isDebugMode() const { return mDebugMode; }
    const platform::Value* getDebugConfig() const { return mDebugConfig ? &*mDebugConfig : nullptr; }

    // Lines for the process's log; the texts are written as they are, never read as formats.
    void logOp(int operation);
    void logOp(int operation, const std::string& msg);
    void logApi(const std::string& text);
    void logCallback(const std::string& text);
    void logError(const std::string& text);
    void logWarning(const std::string& text);
    // Written only when the level is at most the log's level (4 error, 5 warning, 7 information).
    void log(int level, const std::string& msg);

    // The window text of a device state; empty for DISCONNECTING and for numbers that name no state.
    static std::string ToStateString(int state);
    // The decoded length, or a negative result code.
    static int32_t Base64Decode(const char* input, int inputSize, uint8_t* output, int outputSize);
    // Whether the signature over the data verifies with the update-signing certificate.
    static bool VerifySignature(const uint8_t* data, int dataSize, const uint8_t* signature, int signatureSize);
    // Moves the first window to the saved position once launching has finished.
    static void ChangePosition();

    bool audioDriverInstalled() const { return mAudioDriverInstalled; }
    void setAudioDriverInstalled(bool installed) { mAudioDriverInstalled = installed; }
    bool audioDriverDownloadAvailable() const { return mAudioDriverDownloadAvailable; }
    void setAudioDriverDownloadAvailable(bool available) { mAudioDriverDownloadAvailable = available; }
    int32_t contentSharingTabIndex() const { return mContentSharingTabIndex; }
    void setContentSharingTabIndex(int32_t index) { mContentSharingTabIndex = index; }
    int32_t contentSharingScreenIndex() const { return mContentSharingScreenIndex; }
    void setContentSharingScreenIndex(int32_t index) { mContentSharingScreenIndex = index; }
    uint32_t contentSharingScreenId() const { return mContentSharingScreenId; }
    void setContentSharingScreenId(uint32_t id) { mContentSharingScreenId = id; }
    int32_t contentSharingWindowIndex() const { return mContentSharingWindowIndex; }
    void setContentSharingWindowIndex(int32_t index) { mContentSharingWindowIndex = index; }
    uint32_t contentSharingWindowId() const { return mContentSharingWindowId; }
    void setContentSharingWindowId(uint32_t id) { mContentSharingWindowId = id; }

    // Settings, kept in the user defaults and written to disk at once by each setter. A text setting given none
    // is stored as the empty text.
    void loadSettings();
    // The stored name, or the user's full name when none (or an empty one) is stored.
    std::string getDisplayName();
    void setDisplayName(const std::optional<std::string>& name);
    bool isAutoProjection() const;
    void setAutoProjection(bool on);
    bool isAutoUnmute() const;
    void setAutoUnmute(bool on);
    bool isAutoCheckNewVersion() const;
    void setAutoCheckNewVersion(bool on);
    // Empty when there is none (no Documents folder to place the default in).
    std::string getBookmarkListFilePath() const;
    void setBookmarkListFilePath(const std::optional<std::string>& path);
    static std::string getDefaultDisplayName();

    // The favourites file's receivers become bookmarked receivers of the device manager.
    void loadBookmarkList();
    // Adds a bookmarked receiver entered by address; the device manager's result (eErrorCodeNotInitialized while
    // there is no device manager).
    int extracted(const std::string& ip, const std::string& mac, const std::string& name);
    // Writes the empty favourites list to the favourites file. 0 or the writer's result.
    int resetBookmarkList();
    // Writes {"FavoriteList":[]} to the path. 0; eErrorCodeAccess when it cannot be written; eErrorCodeExist when
    // the path holds a damaged favourites file that cannot be kept aside (left as it is).
    static int generateFavoriteListFile(const std::string& path);
    // Writes dictionaries with the texts "BookmarkedName", "Address" and "MAC" as a favourites file; the results
    // of generateFavoriteListFile.
    static int saveBookmarkedList(const platform::Array& list, const std::string& path);
    // Moves the first window to the saved position at start-up.
    void initWindowPosition();
    // Saves the main window's origin (screen coordinates counted upward from the bottom) where the next start
    // reads it; false when there is no Documents folder or the file cannot be written.
    bool saveWindowPosition(platform::Point origin);

    // The port a receiver entered by address listens on when the search text names none.
    static constexpr uint16_t kDefaultPort = 42302;

    // Commands on one receiver, by UID. Outcomes arrive as notices.
    // Connects on a global queue: the registry refuses a receiver already connected, a fifth one and an unknown UID.
    void connect(const std::string& uid);
    void disconnect(const std::string& uid);
    // Releases every capture source (when the main window closes); the receivers stay connected.
    void disconnectAll();
    // Logs in with the display name and the receiver's login code (none when empty); the code is never logged.
    void logIn(const std::string& uid, const std::string& pinCode);
    void logOut(const std::string& uid);
    void play(const std::string& uid, int32_t layoutPosition);
    // Stops the projection and forgets the receiver's acknowledgement time-outs.
    void stop(const std::string& uid);
    void pause(const std::string& uid);
    void resume(const std::string& uid, int32_t layoutPosition);
    void mute(const std::string& uid);
    void unmute(const std::string& uid);
    void fullScreen(const std::string& uid);
    void autoLayout(const std::string& uid);
    // Mouse and touch events of the receiver are replayed here only while touch back is on; nothing without a
    // session for the UID.
    void enableTouchBack(const std::string& uid);
    void disableTouchBack(const std::string& uid);
    // The favourites change through the device manager and come back as "DeviceBookmarked".
    void bookmark(const std::string& uid);
    void unbookmark(const std::string& uid);
    // A receiver entered by address and not kept as a favourite goes offline (and so leaves the list).
    void setManualDeviceOffline(const std::string& uid);
    // Starts or stops discovery when the value changes; the first call with false does nothing.
    void setNetworkAvailable(bool available);
    bool isNetworkAvailable() const;
    // Asks the receiver's session for a key frame of its projection stream.
    void reqKeyFrame(const std::string& uid);

    // Lookups over the device lists (bookmarked, other, connected in that order for the searches); UIDs, names and
    // addresses compare without regard to ASCII letter case.
    std::optional<std::string> getDeviceUIDByName(const std::string& name);
    std::optional<std::string> getDeviceUIDByIP(const std::string& ip);
    // key: NAME or IP; any other key finds nothing.
    std::optional<std::string> getDeviceUIDByToken(const std::string& token, const std::string& key);
    bool checkIfIPIsConnected(const std::string& ip);
    // An IPv4 dotted address or an IPv6 address.
    static bool isValidIPAddress(const std::string& text);
    // LOCKED of the connected receiver; false when it is not connected.
    bool isLocked(const std::string& uid);
    // OFFLINE for a UID in no list.
    int32_t getState(const std::string& uid);
    size_t connectedDeviceTotal();
    // Empty for a UCID without session.
    std::string getUIDByUCID(uint32_t ucid);
    // PLX::RG::kNoUCID for a UID without session.
    uint32_t getUCIDByUID(const std::string& uid);
    // The stream maps: an unknown stream is logged and gives 0 (type) or PLX::RG::kNoUCID.
    int32_t getStreamType(uint32_t streamId);
    int32_t removeStreamType(uint32_t streamId);
    uint32_t getUCIDByStreamID(uint32_t streamId);
    // Also forgets the session's screen stream when it is this one.
    uint32_t removeUCIDByStreamID(uint32_t streamId);

    // Acknowledgement time-outs per receiver and serial number, and the dynamic-resolution flag per receiver.
    void setTimeoutCount(const std::string& uid, uint32_t serialNum);
    void recoverTimeoutCount(const std::string& uid, uint32_t serialNum);
    int getTimeoutCount(const std::string& uid);
    void clearTimeoutCount(const std::string& uid);
    void setDynamicResolutionScaling(const std::string& uid, bool enable);
    bool getDynamicResolutionScaling(const std::string& uid);
    // The receiver's capabilities come before its information, which renames a receiver typed by address to its
    // MAC: the flag stored under the old UID goes with it to the new one.
    void moveDynamicResolutionScaling(const std::string& oldUid, const std::string& newUid);

    // Notices for the windows, posted from a global queue (ContentSharing and NoScreenRecordPermission on the
    // caller's thread). The dialog's OK title is the window text of "OK".
    void showError(const std::string& message);
    void showWarning(const std::string& message);
    void showInfo(const std::string& message);
    void postNotificationShowDialog(int32_t type, const std::string& message, const std::string& okTitle);
    void postNotificationHideDialog();
    void postNotificationSearchToken(const std::string& token);
    void postNotificationSearchEnter(const std::string& token);
    void showRemoteViewWindow(const std::string& uid);
    // The colour is the windows' own value, passed on as it is.
    void postNotificationContentSharing(const std::string& uid, const platform::Value& color);
    void postNotificationNoRecordPermission();
    void postNotificationPLX2APIUsageError(const std::string& message);
    void postNotificationPLX2InternalError(const std::string& message);

private:
    explicit QV(PLX::RG* rg);
    ~QV();

    // The start-up steps, in the order start runs them.
    void readMarkersAndOpenLog();
    void writeSwitches();
    void openRecycler();
    void writeIdentity();
    void initNotificationListener();
    void releaseNotificationListener();
    // Disconnects every connected receiver, as the end of the process does.
    void logOutOfEveryReceiver();

    // The search: a receiver by name, by address or entered by address, then connected; on a global queue.
    void notificationSearchEnter(const platform::Notification& notification);
    void searchEnter(const std::string& token);
    // The receiver of the search is already connected under another entry.
    void reportAlreadyConnected();
    void notificationVideoQueneClean(const platform::Notification& notification);
    void notificationVideoQueneStuck(const platform::Notification& notification);
    // Posts from a global queue, counted in mWork.
    void postLater(const char* name, platform::Dictionary payload);

    template <typename T> T setting(const T& field) const;
    template <typename T> void setSetting(T& field, const char* key, const T& value, platform::Value stored);

    PLX::RG* const mRg;
    platform::UserDefaults& mDefaults;
    std::string mDocuments;
    bool mDebugMode = false;
    std::optional<platform::Value> mDebugConfig;
    std::string mDebugText;
    bool mLogOpened = false;
    KeyConfiguration::Status mKeyConfiguration;

    mutable std::mutex mSettingsMutex;
    std::optional<std::string> mSettingsDisplayName;
    bool mSettingsAutoProjection = false;
    bool mSettingsAutoUnmute = false;
    bool mSettingsAutoCheckNewVersion = true;
    std::optional<std::string> mSettingsBookmarkListFilePath;

    std::atomic<bool> mAudioDriverInstalled{false};
    std::atomic<bool> mAudioDriverDownloadAvailable{true};
    std::atomic<int32_t> mContentSharingTabIndex{0};
    std::atomic<int32_t> mContentSharingScreenIndex{0};
    std::atomic<uint32_t> mContentSharingScreenId{0};
    std::atomic<int32_t> mContentSharingWindowIndex{-1};
    std::atomic<uint32_t> mContentSharingWindowId{0};

    // The facade's instance lock: the counters, the flags and the network state.
    mutable std::mutex mInstanceMutex;
    bool mNetworkAvailable = false;
    std::optional<std::map<std::string, bool>> mDrcDict;
    std::map<std::string, std::map<uint32_t, int>> mTimeoutDict;
    // The facade's work on the global queues, waited for by stop.
    platform::dispatch::Group mWork;
};
