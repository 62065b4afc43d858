#pragma once

#include "app/ui/kit/ViewController.h"
#include "app/ui/main/ContentSharingTarget.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/QVLoading.h"
#include "app/ui/windows/QVAppWindowContentBox.h"
#include "app/ui/windows/QVContentBox.h"
#include "app/ui/windows/QVContentSharingScrollView.h"
#include "platform/foundation/Value.h"
#include "source/Utils/SemaphoreMutex.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class CurrentDesktopWatch;
}

// One click recogniser on a thumbnail's image button: it reports single or double clicks of the left button (the
// second release of a double click counts as a double click only), without taking the clicks from the button.
class QVContentSharingClickRecognizer;

// The content-sharing window's controller: the user picks what the stream to one receiver shows, one of the first
// two displays (tab "ENTIRE_SCREEN") or one application window (tab "APP_WINDOW"); SELECT or a double click asks
// the core to switch the receiver's stream to it and ends the window's modal run. The last successful choice is
// kept per receiver in the core's content-sharing settings, and the next opening preselects it.
//
// The opener makes a new controller for every opening, sets the colours and the receiver's UID, runs the window
// modally and closes it once the run has ended (the controller only ever stops the run).
//
// Threads: everything runs on the GUI thread but the list fetches, which ask the core on the global queue and hand
// the list back to the GUI thread; a fetch whose controller has gone is dropped. The display and window lists are
// guarded by one semaphore each; no step holds both. The kick-out and desktop-switch handlers run on their posting
// threads and only queue their work on the main queue, never waiting for it.
class QVContentSharingViewController : public kit::ViewController, public ContentSharingTarget {
    Q_OBJECT
public:
    // Operation log codes.
    static constexpr int kOpTabScreen = 18;
    static constexpr int kOpTabWindow = 19;
    static constexpr int kOpSelect = 20;
    static constexpr int kOpClick = 21;
    static constexpr int kOpDoubleClick = 22;
    static constexpr int32_t kStateProjecting = 5;
    static constexpr int32_t kStatePaused = 6;
    static constexpr int32_t kContentTypeScreen = 0;
    static constexpr int32_t kContentTypeWindow = 1;
    // The window list's grid, in points.
    static constexpr double kMinDocumentHeight = 296;
    static constexpr double kRowHeight = 119;
    static constexpr double kColumnWidth = 175;
    static constexpr double kFirstColumnX = 16;
    static constexpr int kColumns = 3;
    static constexpr const char* kShowLoadingNotice = "QVContentSharingViewController@ShowLoading";
    static constexpr const char* kHideLoadingNotice = "QVContentSharingViewController@HideLoading";
    static constexpr const char* kKickOutNotice = "KickOut";
    static constexpr int kExposeCheckMs = 20;
    static constexpr int kExposeChecks = 100;

    // What the chooser asks of the application core.
    class Core {
    public:
        virtual ~Core() = default;
        // The displays and the shareable windows with their pictures; called on the global queue.
        virtual platform::Array getDisplayList() = 0;
        virtual platform::Array getWindowList() = 0;
        // Whether the last window listing met a window of this application on screen.
        virtual bool getAppIsOnScreen() = 0;
        virtual void bringWindowToFront(int32_t pid) = 0;
        virtual int32_t getState(const std::string& uid) = 0;
        virtual bool isLocked(const std::string& uid) = 0;
        virtual void enableTouchBack(const std::string& uid) = 0;
        virtual void disableTouchBack(const std::string& uid) = 0;
        // Switches the receiver's stream off the GUI thread; `done` gets 0 or the failing result code on the main
        // queue.
        virtual void switchStreamContent(const std::string& uid, int32_t type, int32_t index, int32_t width,
                                         int32_t height, bool autoStart, std::function<void(int)> done) = 0;
        virtual void logOp(int operation) = 0;
        virtual void logOp(int operation, const std::string& text) = 0;
        virtual void log(int level, const std::string& message) = 0;
        virtual void logError(const std::string& message) = 0;
        // The receiver's saved choice (a copy), read under the settings' lock; none without an entry.
        virtual std::optional<platform::Dictionary> contentSharingEntry(const std::string& uid) = 0;
        // Sets one key of the receiver's saved choice under the settings' lock; nothing without an entry.
        virtual void saveContentSharingValue(const std::string& uid, const std::string& key,
                                             const platform::Value& value) = 0;
        virtual void showModeratorModeWarning() = 0;
        virtual void showOpenWindowContentSharingFailedError() = 0;
        virtual void postShowOpenDesktopSharingFailedDialog() = 0;
    };

    // The picture size the stream gets for a source of w x h: a source smaller than 1920 x 1080 in both directions
    // or larger in both goes to width 1920 with its proportions; any other keeps its size. None for a width of 0 or
    // a height that does not fit a 32-bit integer.
    struct StreamSize {
        double width;
        double height;
    };
    static std::optional<StreamSize> sizeRule(int32_t width, int32_t height);
    // The title of a window box: the window's title followed by " – " and its owner (the application), the owner
    // left out where it only repeats the title in other letter case; the owner alone for a window without a title;
    // empty without an owner.
    static QString windowTitle(const platform::Dictionary& record);

    explicit QVContentSharingViewController(std::shared_ptr<Core> core, QObject* parent = nullptr);
    ~QVContentSharingViewController() override;

    // Set by the opener before the window shows.
    void setBackgroundColor(const QColor& color) override;
    void setBoxBackground(const QColor& color) override;
    void setUid(const std::string& uid) override;
    std::optional<std::string> uid() const { return mUid; }

    // The views (valid once the view has loaded).
    QVButton2* btnEntireScreen() const { return mBtnEntireScreen; }
    QVButton2* btnAppWindow() const { return mBtnAppWindow; }
    QVButton2* btnSelect() const { return mBtnSelect; }
    QWidget* boxEntireScreen() const { return mBoxEntireScreen; }
    QWidget* boxAppWindow() const { return mBoxAppWindow; }
    QWidget* boxBackground() const { return mBoxBackground; }
    QColor boxBackgroundColor() const { return mBoxBackgroundColor; }
    QVContentSharingScrollView* scrollView() const { return mScrollView; }
    QVLoading* loading() const { return mLoading; }
    const std::vector<QPointer<QVContentBox>>& screenList() const { return mScreenList; }
    const std::vector<QPointer<QVAppWindowContentBox>>& appList() const { return mAppList; }

    int32_t tabIndex() const { return mTabIndex; }
    int32_t screenIndex() const { return mScreenIndex; }
    int32_t appIndex() const { return mAppIndex; }
    uint32_t appWindowId() const { return mAppWindowId; }
    int32_t appSelectedIndex() const { return mAppSelectedIndex; }
    uint32_t appSelectedWindowId() const { return mAppSelectedWindowId; }
    // Whether a list has been stored, and how many records it holds.
    std::optional<size_t> displayCount();
    std::optional<size_t> windowCount();
    bool initialied() const { return mInitialied; }

    // Colours of the looks.
    static QColor tabTextColor();
    static QColor tabTextSelectedColor();
    static QColor selectBorderColor();
    static QColor selectBorderSelectedColor();
    static QColor selectTextColor();
    static QColor selectTextSelectedColor();

    // User input and the steps it starts; public for the window's tests.
    void btnAction(QObject* sender);
    void selectTab(QObject* tabButton);
    // selectTab once the window system shows the window, checked every kExposeCheckMs at most checksLeft times.
    void selectTabOnceExposed(QObject* tabButton, int checksLeft);
    void doSelectAction();
    void closeWindow();
    // A single or double click on a display box or a window box, as its recogniser reports it.
    void btnScreenClick(QVContentSharingClickRecognizer* recognizer);
    void btnScreenDoubleClick(QVContentSharingClickRecognizer* recognizer);
    void btnWindowClick(QVContentSharingClickRecognizer* recognizer);
    void btnWindowDoubleClick(QVContentSharingClickRecognizer* recognizer);
    // The recognisers of the box at a position; null when out of range.
    QVContentSharingClickRecognizer* screenClickRecognizer(size_t position, bool doubleClick) const;
    QVContentSharingClickRecognizer* windowClickRecognizer(size_t position, bool doubleClick) const;
    // A change of the shown desktop: the window list is fetched again.
    void checkIfWindowsInListIsAllOnScreen();
    void loadDisplayList();
    void loadWindowList();

    // The window's close button: the modal run ends, the window stays for the opener to close.
    bool windowShouldClose();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layout;

    void setupViews();
    void loadContentSharingSettings();
    void updateSelectButton();
    void saveSetting(const char* key, const platform::Value& value);
    void refreshEntireScreenTab();
    void refreshAppWindowTab();
    void adoptDisplayList(platform::Array list);
    void adoptWindowList(platform::Array list, bool appIsOnScreen);

    // With the list's lock held.
    void unselectScreenLocked(int32_t position);
    void selectScreenLocked(int32_t position);
    void unselectAllScreensLocked();
    void unselectAppLocked(int64_t position);
    void selectAppLocked(int32_t position);
    void unselectAllAppsLocked();
    void applyScreenLook(QVContentBox* box, bool selected);
    void applyAppLook(QVAppWindowContentBox* box, bool selected);
    // The two together, each under its lock.
    void selectScreen(int32_t position);
    void selectApp(int32_t position);

    // A switch asked of the core, with what its outcome needs.
    struct PendingSwitch {
        bool window = false;
        int32_t type = 0;
        int32_t index = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t tabIndex = 0;
        int32_t screenIndex = -1;
        uint32_t displayId = 0;
        int32_t appIndex = -1;
        uint32_t appWindowId = 0;
        // The window choice in force, to fall back to.
        int32_t previousAppIndex = -1;
        uint32_t previousAppWindowId = 0;
        int32_t pid = 0;
    };
    // The two branches of doSelectAction up to the switch: the checks of the selected record and the log lines; none
    // when the selection cannot be switched to (the error is logged).
    std::optional<PendingSwitch> prepareWindowSwitch(const std::string& uid);
    std::optional<PendingSwitch> prepareDisplaySwitch(const std::string& uid);
    // The outcome for the receiver: touch-back, the window raised and the saved choice. Needs no controller.
    static bool applySwitchResult(Core& core, const std::string& uid, const PendingSwitch& pending, int result);
    // The outcome for this chooser's fields.
    void adoptSwitchResult(const PendingSwitch& pending, bool succeeded);
    // Ends the modal run and shows what the user must see of the outcome.
    void finishSelect(const std::string& uid, bool projecting, bool windowTab, bool succeeded);

    void showLoadingView();
    void hideLoadingView();
    void postLoading(bool show);
    void tabTitle(QVButton2* button, const char* key, const QColor& color);
    void clickRecognizers(QVButton2* image, std::vector<QVContentSharingClickRecognizer*>& singles,
                          std::vector<QVContentSharingClickRecognizer*>& doubles, bool window);

    std::shared_ptr<Core> mCore;
    // Held by the controller alone: fetches and handlers on other threads keep a weak reference, which the GUI
    // thread checks before it touches the controller.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);

    QPointer<QVButton2> mBtnEntireScreen;
    QPointer<QVButton2> mBtnAppWindow;
    QPointer<QVButton2> mBtnSelect;
    QPointer<QWidget> mBoxEntireScreen;
    QPointer<QWidget> mBoxAppWindow;
    QPointer<QWidget> mBoxBackground;
    QPointer<QVContentSharingScrollView> mScrollView;
    QPointer<QVLoading> mLoading;
    QPointer<QVContentBox> mBoxScreen1;
    QPointer<QVContentBox> mBoxScreen2;

    std::optional<QColor> mBackgroundColor;
    QColor mBoxBackgroundColor;
    std::optional<std::string> mUid;
    int32_t mTabIndex = 0;
    std::vector<QPointer<QVContentBox>> mScreenList;
    int32_t mScreenIndex = -1;
    std::vector<QVContentSharingClickRecognizer*> mBoxScreenClickGestureRecognizers;
    std::vector<QVContentSharingClickRecognizer*> mBoxScreenDoubleClickGestureRecognizers;
    std::vector<QPointer<QVAppWindowContentBox>> mAppList;
    int32_t mAppIndex = -1;
    uint32_t mAppWindowId = 0;
    int32_t mAppSelectedIndex = -1;
    uint32_t mAppSelectedWindowId = 0;
    std::vector<QVContentSharingClickRecognizer*> mBoxWindowClickGestureRecognizers;
    std::vector<QVContentSharingClickRecognizer*> mBoxWindowDoubleClickGestureRecognizers;
    int32_t mSettingsContentSharingTabIndex = 0;
    int32_t mSettingsContentSharingDisplayIndex = 0;
    uint32_t mSettingsContentSharingDisplayId = 0;
    int32_t mSettingsContentSharingWindowIndex = -1;
    uint32_t mSettingsContentSharingWindowId = 0;
    bool mInitialied = false;
    bool mObservingKickOut = false;
    // A switch asked of the core has not been answered yet.
    bool mSwitching = false;

    std::optional<platform::Array> mDisplayList;
    PLX::SemaphoreMutex mDisplayListMutex;
    std::optional<platform::Array> mWindowList;
    PLX::SemaphoreMutex mWindowListMutex;

    std::unique_ptr<platform::CurrentDesktopWatch> mDesktopWatch;
};
