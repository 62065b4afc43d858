#pragma once

#include "app/core/OTAUpdaterListener.h"
#include "app/ui/kit/KeyMonitor.h"
#include "app/ui/kit/ViewController.h"
#include "app/ui/kit/WindowController.h"
#include "app/ui/main/NetworkMonitor.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVDeviceControlPanel.h"
#include "app/ui/main/QVDeviceListView.h"
#include "app/ui/main/QVDeviceListViewController.h"
#include "app/ui/main/QVDialog2.h"
#include "app/ui/main/QVLoading.h"
#include "app/ui/main/QVLoginDialog2.h"
#include "app/ui/main/QVSearchTextField.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"
#include "source/Utils/SemaphoreCond.h"
#include "source/Utils/SemaphoreMutex.h"

#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QKeyEvent;
class QVImageView;

// The controller of the main window's content. From top to bottom the window shows up to four device control
// panels (one per connected receiver), the search panel (search field, its clear button, Connect and settings) and
// the list of receivers found; over these lie the loading overlay, the message dialog and the login-code dialog.
//
// The window's views are made by loadView (the window's layout) and set up once by awakeFromNib: colours, texts,
// images, the four panels, the device list and the notice observers. Frames follow the layout's rules in points
// counted upward from the bottom, converted to Qt's once through kit::setFrame.
//
// Threads: the observers run on the posting thread, read the payload there and move every view change to the main
// queue; the panel lists are guarded by deviceControlPanelListMutex, the pending dialog actions by their own lock.
class QVViewController : public kit::ViewController {
    Q_OBJECT
public:
    // Layout rules of the panel area, in points from the bottom of the window's content.
    static constexpr double kDeviceControlPannelTop = 587.0;
    static constexpr double kSearchPanelBottomWithPanels = 509.0;
    static constexpr double kFirstPanelBottomExpanded = 318.0;
    static constexpr double kFirstPanelBottomCollapsed = 374.0;
    static constexpr double kPanelExpandedHeight = QVDeviceControlPanel::kExpandedHeight;
    static constexpr int kPanelCount = 4;
    static constexpr int kWindowMenuPosition = 7;

    // What the controller asks of the application core: what its panels, device list and search field ask, and the
    // facade's network switch, disconnect, receiver lookups and log, and the thumbnail sender.
    class Core : public QVDeviceControlPanel::Core,
                 public QVDeviceListViewController::Core,
                 public QVSearchTextField::Core {
    public:
        // The panels' and the rows' commands are the same facade calls.
        using QVDeviceControlPanel::Core::disconnect;
        using QVDeviceControlPanel::Core::logOp;
        virtual void setNetworkAvailable(bool available) = 0;
        virtual std::string getDeviceNameByUID(const std::string& uid) = 0;
        virtual std::optional<platform::Dictionary> getConnectedDeviceByUID(const std::string& uid) = 0;
        virtual void log(int level, const std::string& message) = 0;

        // What the failure, device and stream notices ask: log lines, error boxes, a manually entered receiver put
        // offline, the moderator lock, the message box hidden, the device list's receivers and the projection
        // setting.
        virtual void logError(const std::string& text) = 0;
        virtual void logWarning(const std::string& text) = 0;
        virtual void showError(const std::string& message) = 0;
        virtual void setManualDeviceOffline(const std::string& uid) = 0;
        virtual bool isLocked(const std::string& uid) = 0;
        virtual void postNotificationHideDialog() = 0;
        virtual std::optional<platform::Dictionary> getNonConnectedDeviceByUID(const std::string& uid) = 0;
        virtual bool getSettingsAutoProjection() = 0;

        // Secondary windows, dialog words and closing.
        // Asks the remote-view window to open the receiver's remote-view stream ("RemoteViewOpenStream").
        virtual void postNotificationRemoteViewOpenStream(const std::string& uid) = 0;
        // Releases every capture source; closing the main window waits for it, within a bound.
        virtual void disconnectAll() = 0;
        // Adds the loopback sound device to the sound server and looks for it again.
        virtual void installAudioDriver() = 0;
        // Keeps the main window's origin (screen coordinates counted upward from the bottom) for the next start.
        virtual void saveWindowPosition(platform::Point origin) = 0;
    };

    explicit QVViewController(std::shared_ptr<Core> core, QObject* parent = nullptr);
    ~QVViewController() override;

    // The one-time set-up; loadView runs it, and a second call changes nothing.
    void awakeFromNib();
    bool initialied() const { return mInitialied; }

    // The window's outlets.
    QVDeviceControlPanel* deviceControlPanel(int slot) const {
        return mDeviceControlPanel.at(static_cast<size_t>(slot));
    }
    QWidget* backgroundBox() const { return mBackgroundBox; }
    QWidget* searchPanel() const { return mSearchPanel; }
    QWidget* searchPanelBox() const { return mSearchPanelBox; }
    QWidget* searchPanelContentView() const { return mSearchPanelContentView; }
    QWidget* controlPanelContainer() const { return mControlPanelContainer; }
    QWidget* deviceListPanel() const { return mDeviceListPanel; }
    QWidget* deviceListPanelBox() const { return mDeviceListPanelBox; }
    QWidget* deviceListPanelBoxContentView() const { return mDeviceListPanelBoxContentView; }
    QWidget* noDeviceView() const { return mNoDeviceView; }
    QLabel* noDeviceLabel() const { return mNoDeviceLabel; }
    QVSearchTextField* textFieldSearch() const { return mTextFieldSearch; }
    QVButton2* btnSearchCancel() const { return mBtnSearchCancel; }
    QVButton2* btnConnect() const { return mBtnConnect; }
    QVButton2* btnSettings() const { return mBtnSettings; }
    // The controller's end of the update client's events: it marks the settings button when the first version
    // answer offers a newer release and leaves the update listeners after that answer or an error.
    std::shared_ptr<OTAUpdaterListener> updateListener();
    QLabel* labelNearbyNimbra() const { return mLabelNearbyNimbra; }
    QVLoading* loading() const { return mLoading; }
    QVDialog2* dialog() const { return mDialog; }
    QVLoginDialog2* loginDialog() const { return mLoginDialog; }
    QVImageView* testThumbNailImageView() const { return mTestThumbNailImageView; }
    QVDeviceListViewController* deviceListViewController() const { return mDeviceListViewController.get(); }
    QVDeviceListView* deviceListView() const { return mDeviceListView; }
    // The application's main menu, whose items the window carries as its actions.
    QMenu* mainMenu() const { return mMainMenu; }

    std::vector<QVDeviceControlPanel*> deviceControlPanelFreeList() const;
    std::vector<QVDeviceControlPanel*> deviceControlPanelCurrentList() const;
    const std::array<QColor, kPanelCount>& controlPanelColorArray() const { return mControlPanelColorArray; }
    const std::array<QColor, kPanelCount>& contentSharingWindowColorArray() const {
        return mContentSharingWindowColorArray;
    }
    double deviceControlPannelTop() const { return mDeviceControlPannelTop; }
    // Values that came before their receiver's panel, by the UID they came with; the panel takes them over.
    using WaitingValues = std::map<std::string, platform::Dictionary>;
    const WaitingValues& tempDeviceCapbility() const { return mTempDeviceCapbility; }
    const WaitingValues& tempDeviceRemoteViewEnable() const { return mTempDeviceRemoteViewEnable; }
    const WaitingValues& tempDeviceLocked() const { return mTempDeviceLocked; }
    // The receivers' kick-out reasons and names, by UID.
    const std::map<std::string, std::pair<int32_t, std::string>>& kickOutDict() const { return mKickOutDict; }
    // The pending dialog actions, oldest first: the action name, then the receiver's UID when the dialog had one.
    std::vector<std::vector<std::string>> action() const;
    PLX::SemaphoreCond& disconnectSemaphore() { return *mDisconnectSemaphore; }
    PLX::SemaphoreCond& closeWindowCond() { return *mCloseWindowCond; }
    bool reqCloseWindow() const { return mReqCloseWindow; }

    // Stores the value; a change posts "NetworkAvailableNotification" or "NoNetworkAvailableNotification" on the
    // calling thread and then tells the core.
    bool networkAvailable() const { return mNetworkAvailable; }
    void setNetworkAvailable(bool available);
    // Where the network monitor starts and stops: the one place the controller does either.
    void startNetworkMointor();
    void stopNetworkMointor();

    // The panels: sort by name and colour, lay out, give a receiver a panel, take it back.
    void sortDeviceControlPanel();
    void updateQVDeviceControlPanelPosition();
    void addQVDeviceControlPanel(std::optional<platform::Dictionary> device);
    void removeQVDeviceControlPanel(const std::string& uid);

    // Shows the loading overlay unless a dialog is shown.
    void showLoadingView();
    using DialogCallback = std::function<void()>;
    // The message dialog with one or two buttons; nothing while the login dialog is shown.
    void showOkDialog(int iconType, const QString& message, DialogCallback onOk, const QString& okTitle);
    void showDialog(int iconType, const QString& message, DialogCallback onOk, DialogCallback onCancel,
                    const QString& okTitle, const QString& cancelTitle);
    void showLoginDialog(const std::string& uid, const QString& deviceName, int32_t refusedCount);

    // A pending dialog action: the action name, then the receiver's UID when there is one.
    using ActionEntry = std::shared_ptr<const std::vector<std::string>>;
    // Runs the action of the dialog whose OK was pressed and takes it out of the pending list; hides the dialog.
    void okActionFunc(const ActionEntry& entry);
    void disconnectForAction(const ActionEntry& entry);

    // Secondary windows. The remote-view window is made once and kept; settings and the content-sharing chooser
    // are made for each opening and run application-modal, one at a time, never over the login dialog, the loading
    // overlay or the message dialog. The controller's own lock is held across each modal run.
    void showRemoteViewWindow(const std::string& uid);
    void showSettingsWindow();
    void showContentSharingWindow(const std::string& uid, const std::optional<QColor>& color);
    kit::WindowController* remoteViewWindowController() const { return mRemoteViewWindowController.get(); }
    kit::WindowController* settingsWindowController() const { return mSettingsWindowController.get(); }
    kit::WindowController* contentSharingWindowController() const { return mContentSharingWindowController.get(); }
    // Every transition the layout asks about is allowed.
    bool shouldPerformSegue(const QString& identifier, QObject* sender) const;

    // Dialogs and closing.
    void hideDialog();
    void hideLoadingView();
    void hideLoginDialog();
    void showNoDeviceMessage();
    void hideNoDeviceMessage();
    // How long closing waits for the capture sources to be released before the window closes anyway.
    static constexpr int kCloseWaitMs = 3000;
    // The main window's close: the remote-view window first, then the capture sources (within kCloseWaitMs);
    // always allows the close.
    bool windowShouldClose(QWidget* window);

    // Keyboard shortcuts. What a key press means, decided from its modifiers and key alone: the name written to
    // the log (empty for none) and what follows.
    enum class ShortcutAction { None, MenuKeyEquivalent, PostSettings };
    struct KeyShortcut {
        std::string name;
        ShortcutAction action = ShortcutAction::None;
    };
    static KeyShortcut keyShortcut(const QKeyEvent& event);
    // The log level of the matched shortcut's name; the key itself is never written anywhere.
    static constexpr int kShortcutLogLevel = 7;
    // Performs the item with the tag in the submenu of the main menu's item at the index; false when any is missing.
    bool performMenuItem(int index, int tag);
    // Menu-item tags and key equivalents of the main menu's items.
    static constexpr int kTagQuit = 1001;
    static constexpr int kTagHide = 1002;
    static constexpr int kTagHideOthers = 1003;
    static constexpr int kTagMinimize = 6001;
    // The property of a menu item that holds its key equivalent. Items carry no Qt shortcut: the key monitor alone
    // runs them, so that a key press never runs an item twice.
    static constexpr const char* kKeyEquivalentProperty = "keyEquivalent";

    // The connect under way, from the receiver's change to connecting until it is connected, asks for its login
    // code or fails: its UID, empty when none. Main queue only.
    const std::string& connectingUid() const { return mConnectingUid; }
    // Esc while the loading overlay waits for a connect: the overlay goes at once and the receiver is disconnected;
    // what that connect still reports (its failure, a request for the login code, its panel) is not shown.
    void cancelConnecting();

    // The search panel's buttons: Connect, the clear button and Settings.
    void btnAction(QVButton2* sender);
    void disableAll();
    void enableAll();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    struct Observer {
        const char* name;
        void (QVViewController::*handler)(const platform::Notification&);
    };
    static const std::vector<Observer>& observers();
    static const std::vector<Observer>& shortcutObservers();

    void buildLayout(QWidget& root);
    void buildMainMenu(QWidget& root);
    void addObservers(const std::vector<Observer>& table);
    // Runs the work on the main queue while the controller exists.
    void onMain(std::function<void(QVViewController&)> work);
    void hideLoading();
    void layOutPanelsLocked();
    QVDeviceControlPanel* currentPanelWithIndex(int index) const;
    void applyWaitingNotices(platform::Dictionary& device);

    void notifictaionNetworkOn(const platform::Notification& notice);
    void notifictaionNetworkOff(const platform::Notification& notice);
    void notifictaionQVDeviceControlPanelShow(const platform::Notification& notice);
    void notifictaionQVDeviceControlPanelHide(const platform::Notification& notice);
    void notifictaionShowLoading(const platform::Notification& notice);
    void notifictaionHideLoading(const platform::Notification& notice);
    void notifictaionShowDialog(const platform::Notification& notice);
    void notifictaionHideDialog(const platform::Notification& notice);
    void notifictaionShowLoginDialog(const platform::Notification& notice);
    void notifictaionHideLoginDialog(const platform::Notification& notice);
    void notifictaionContentSharing(const platform::Notification& notice);
    void notifictaionSearchToken(const platform::Notification& notice);
    void notifictaionSearchReturn(const platform::Notification& notice);
    // Failures of connections and streams, and the screen-recording permission.
    void clientConnectionFailed(const platform::Notification& notice);
    void clientError(const platform::Notification& notice);
    void clientOpenStreamFailed(const platform::Notification& notice);
    void clientStartStreamFailed(const platform::Notification& notice);
    void notifictaionNoRecordPermission(const platform::Notification& notice);
    // Stops the receiver's thumbnails, then disconnects it.
    void stopThumbnailAndDisconnect(const std::string& uid);
    // Device states, kick-outs, the life of the streams, the next-event signal and the thumbnail.
    void deviceStateChanged(const platform::Notification& notice);
    void deviceConnected(const std::string& uid);
    // A receiver joined by the text typed into the search field has connected: the field is emptied so that the list
    // shows every receiver again, unless the user has changed the text meanwhile.
    void clearSearchAfterJoin();
    void deviceDisconnected(const std::string& uid);
    void kickOut(const platform::Notification& notice);
    void clientStreamOpened(const platform::Notification& notice);
    void clientStreamClosed(const platform::Notification& notice);
    void clientStreamStarted(const platform::Notification& notice);
    void clientStreamStopped(const platform::Notification& notice);
    void clientStreamPaused(const platform::Notification& notice);
    void clientStreamResumed(const platform::Notification& notice);
    void notifyNextEvent(const platform::Notification& notice);
    void notifictaionCpatureThumbnail(const platform::Notification& notice);
    // Notices the window accepts and leaves to others.
    void ignoredNotice(const platform::Notification& notice);
    // Updates of the shown panels; values for a receiver without one wait for its panel.
    void updateDeviceName(const platform::Notification& notice);
    void updateDeviceVendorAndModel(const platform::Notification& notice);
    void updateDeviceCapabilities(const platform::Notification& notice);
    void deviceStreamLayoutChanged(const platform::Notification& notice);
    void deviceBookmarked(const platform::Notification& notice);
    void deviceMuted(const platform::Notification& notice);
    void deviceUnmuted(const platform::Notification& notice);
    void deviceLocked(const platform::Notification& notice);
    void deviceUnlocked(const platform::Notification& notice);
    void deviceRemoteViewEnabled(const platform::Notification& notice);
    void notifictaionForwardMessage(const platform::Notification& notice);
    // The first shown panel whose receiver has this UID (letter case counts); the list's lock is held.
    QVDeviceControlPanel* panelForUidLocked(const std::string& uid) const;
    // On the main queue, under the list's lock: the update for the receiver's panel when it has one.
    void updatePanel(const std::string& uid, std::function<void(QVViewController&, QVDeviceControlPanel&)> update);
    // On the main queue, under the list's lock: the shown panel takes the value, or it waits for the panel.
    void updateOrKeepForPanel(const std::string& uid, platform::Dictionary values,
                              WaitingValues QVViewController::*waiting);

    // Secondary windows, dialogs and shortcuts.
    void notifictaionShowRemoteView(const platform::Notification& notice);
    void closeWindowWhenModalEnds(std::unique_ptr<kit::WindowController>& slot);
    // Makes a modal window about to open belong to the main window and places it over it.
    void placeOverMainWindow(QWidget& window);
    void watchMainWindowClose();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyDownMonitor(const QKeyEvent& event);
    bool performKeyEquivalent(const QKeyEvent& event);
    void performMenuItemOnMain(int index, int tag);
    void shortcutCommandQ(const platform::Notification& notice);
    void shortcutCommandH(const platform::Notification& notice);
    void shortcutOptionCommandH(const platform::Notification& notice);
    void shortcutCommandM(const platform::Notification& notice);
    void shortcutCommandMinus(const platform::Notification& notice);

    std::shared_ptr<Core> mCore;

    std::array<QVDeviceControlPanel*, kPanelCount> mDeviceControlPanel{};
    std::vector<QVDeviceControlPanel*> mDeviceControlPanelFreeList;
    std::vector<QVDeviceControlPanel*> mDeviceControlPanelCurrentList;
    // Shared with the handlers, so a lock taken by a queued block never outlives it.
    const std::shared_ptr<PLX::SemaphoreMutex> mDeviceControlPanelListMutex;
    const std::shared_ptr<PLX::SemaphoreCond> mDisconnectSemaphore;
    QWidget* mBackgroundBox = nullptr;
    QWidget* mSearchPanel = nullptr;
    QWidget* mSearchPanelBox = nullptr;
    QWidget* mSearchPanelContentView = nullptr;
    QWidget* mControlPanelContainer = nullptr;
    QWidget* mDeviceListPanel = nullptr;
    QWidget* mDeviceListPanelBox = nullptr;
    QWidget* mDeviceListPanelBoxContentView = nullptr;
    QWidget* mNoDeviceView = nullptr;
    QLabel* mNoDeviceLabel = nullptr;
    QVSearchTextField* mTextFieldSearch = nullptr;
    QVButton2* mBtnSearchCancel = nullptr;
    QVButton2* mBtnConnect = nullptr;
    QLabel* mLabelNearbyNimbra = nullptr;
    QVButton2* mBtnSettings = nullptr;
    QVLoading* mLoading = nullptr;
    QVDialog2* mDialog = nullptr;
    QVLoginDialog2* mLoginDialog = nullptr;
    QVImageView* mTestThumbNailImageView = nullptr;
    std::unique_ptr<QVDeviceListViewController> mDeviceListViewController;
    QPointer<QVDeviceListView> mDeviceListView;
    // Written and read on the main queue.
    WaitingValues mTempDeviceCapbility;
    WaitingValues mTempDeviceRemoteViewEnable;
    WaitingValues mTempDeviceLocked;
    std::map<std::string, std::pair<int32_t, std::string>> mKickOutDict;
    // The text last entered to join a receiver by its name or address, until a receiver connects (main thread).
    std::optional<std::string> mSearchJoinPending;
    const std::array<QColor, kPanelCount> mControlPanelColorArray;
    const std::array<QColor, kPanelCount> mContentSharingWindowColorArray;
    bool mInitialied = false;
    double mDeviceControlPannelTop = kDeviceControlPannelTop;
    mutable std::recursive_mutex mActionMutex;
    std::vector<ActionEntry> mAction;
    std::unique_ptr<kit::WindowController> mRemoteViewWindowController;
    std::unique_ptr<kit::WindowController> mSettingsWindowController;
    std::unique_ptr<kit::WindowController> mContentSharingWindowController;
    bool mNetworkAvailable = false;
    std::unique_ptr<NetworkMonitor> mNetworkMonitor;
    bool mReqCloseWindow = false;
    const std::shared_ptr<PLX::SemaphoreCond> mCloseWindowCond;
    kit::KeyMonitor::Token mFlagsChangedEventMonitor = 0;
    kit::KeyMonitor::Token mKeyDownEventMonitor = 0;
    // The controller's end of the update client's events, registered 30 s after the network first comes up.
    std::shared_ptr<OTAUpdaterListener> mUpdateListener;
    QMenu* mMainMenu = nullptr;
    // The controller's own lock: the shortcut set-up, the key monitors, the menu texts and items, and the modal runs.
    std::recursive_mutex mSelfMutex;
    // The window whose close runs windowShouldClose.
    QPointer<QWidget> mWatchedWindow;
    // The connect the loading overlay waits for, and the connects given up with Esc whose outcome is not shown (a
    // mark goes with that outcome, or when the receiver is connected to again). Main queue only.
    std::string mConnectingUid;
    std::set<std::string> mCancelledConnects;
};
