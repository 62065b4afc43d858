#pragma once

#include "app/media/VideoDecodedDataListener.h"
#include "app/ui/kit/ViewController.h"
#include "app/ui/main/QVButton2.h"
#include "app/ui/main/RemoteViewObservers.h"
#include "app/ui/windows/QVRemoteViewBottomView.h"
#include "app/ui/windows/QVRemoteViewContentView.h"
#include "app/ui/windows/QVRemoteViewRenderView.h"
#include "app/ui/windows/QVRemoteViewTopView.h"
#include "app/ui/windows/QVRemoteViewWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "source/Utils/SemaphoreCond.h"

#include <QLabel>
#include <QSize>
#include <QSizeF>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The controller of the remote-view window: it shows the picture of one connected receiver at a time.
//
// A request for a receiver while another is on view waits in a queue and closes the current stream; when that
// stream has closed, the newest request is opened and the queue emptied. The core reports the stream's life with
// notices (opened, started, closed, failures), which are handled on the posting thread and act only on the receiver
// they name; every change to a view is queued to the main queue. The save and copy buttons ask the core for a
// snapshot of the last picture and show a notice for three seconds; they are offered only while a receiver's stream
// is on view, so that once the receiver has gone they are greyed under the warning that says why. Closing the window
// closes the current stream and waits, for at most kCloseWaitMs, until the core reports it closed.
//
// Lock: remoteViewMutex guards the receiver fields and the queue only; no call into the core is made under it.
class QVRemoteViewViewController : public kit::ViewController,
                                   public QVRemoteViewWindow::Delegate,
                                   public RemoteViewObservers {
    Q_OBJECT
public:
    // Heights of the bars; the picture area is the rest, so the window is 60 points higher than its picture.
    static constexpr int kTopBarHeight = 28;
    static constexpr int kBottomBarHeight = 32;
    static constexpr double kBarsHeight = kTopBarHeight + kBottomBarHeight;
    static constexpr QSize kInitialSize{800, 510};
    static constexpr QSize kMinimumSize{480, 330};
    // The longest the close of the window waits for the stream to close.
    static constexpr int kCloseWaitMs = 3000;
    static constexpr int kMessageAutoHideMs = 3000;
    static constexpr int kDisabledMessageDelayMs = 100;
    // Log levels of the window's lines.
    static constexpr int kLogError = 4;
    static constexpr int kLogInfo = 7;
    // Operation records of the two buttons.
    static constexpr int kOpRemoteViewSnapshot = 15;
    static constexpr int kOpRemoteViewCopy = 16;
    // The stream name the core is asked to open.
    static constexpr const char* kStreamName = "REMOTE VIEW";
    static constexpr const char* kTitlePrefix = "Remote View: ";

    // What the window asks of the application core: the remote-view bridge's stream operations, snapshots and
    // notices, the receiver's display name and the log.
    class Core {
    public:
        virtual ~Core() = default;
        virtual void openRemoteViewStream(const std::string& uid, const std::string& name) = 0;
        virtual void closeRemoteViewStream(const std::string& uid) = 0;
        virtual void startRemoteViewStream(const std::string& uid,
                                           std::shared_ptr<media::VideoDecodedDataListener> listener) = 0;
        virtual void stopRemoteViewStream(const std::string& uid) = 0;
        // 0 when saved or copied.
        virtual int32_t snapshotRemoteViewContent(const std::string& uid, uint32_t streamId,
                                                  const std::string& prefix) = 0;
        virtual int32_t snapshotRemoteViewContentToScrapbook(const std::string& uid, uint32_t streamId) = 0;
        virtual void postNotificationRemoteViewContentSaved(const std::string& uid, uint32_t streamId) = 0;
        virtual void postNotificationRemoteViewContentCopied(const std::string& uid, uint32_t streamId) = 0;
        // The empty text for a receiver the device manager does not know.
        virtual std::string getDeviceNameByUID(const std::string& uid) = 0;
        virtual void log(int level, const std::string& message) = 0;
        virtual void logApi(const std::string& message) = 0;
        virtual void logError(const std::string& message) = 0;
        virtual void logOp(int operation, const std::string& message) = 0;
    };

    explicit QVRemoteViewViewController(std::shared_ptr<Core> core, QObject* parent = nullptr);
    ~QVRemoteViewViewController() override;

    // The seventeen notice observations, each for any sender; adding removes an earlier registration first.
    void addObservers() override;
    void removeObservers() override;
    // The close used when the application quits: closes the stream, waits, then closes the window.
    void closeRemoteViewWindow() override;
    // Makes the controller the delegate of its view's window, when the view has one.
    void awakeFromNib();

    // The window's delegate.
    bool windowShouldClose() override;
    QSize windowWillResize(const QSize& proposed) override;
    void windowDidResize() override;
    void windowWillStartLiveResize() override;
    void windowDidEndLiveResize() override;

    // The size rule: the size a window takes for a proposed size, given its current size and the visible frame of
    // the main screen (none: the proposal stands).
    static QSizeF sizeRule(const QSizeF& proposed, const QSizeF& current, const std::optional<QSizeF>& visible);

    // The action of both buttons.
    void btnAction(QObject* sender);

    // Outlets.
    QVRemoteViewTopView* topView() const { return mTopView; }
    QVRemoteViewBottomView* bottomView() const { return mBottomView; }
    QVRemoteViewContentView* contentView() const { return mContentView; }
    QVRemoteViewRenderView* renderView() const { return mRenderView; }
    QVButton2* btnDownload() const { return mBtnDownload; }
    QVButton2* btnCopy() const { return mBtnCopy; }
    QWidget* messageSaved() const { return mMessageSaved; }
    QLabel* messageSavedIcon() const { return mMessageSavedIcon; }
    QLabel* messageSavedText() const { return mMessageSavedText; }
    QWidget* messageCopied() const { return mMessageCopied; }
    QLabel* messageCopiedText() const { return mMessageCopiedText; }
    QLabel* labelWarning() const { return mLabelWarning; }

    // State, read under remoteViewMutex.
    bool initialied() const { return mInitialied; }
    bool reqCloseWindow() const { return mReqCloseWindow; }
    std::vector<std::string> remoteViewQueue() const;
    std::optional<std::string> remoteViewUid() const;
    std::optional<std::string> remoteViewPrevUid() const;
    std::optional<std::string> remoteViewClosingUid() const;
    uint32_t remoteViewStreamId() const;
    std::string remoteViewName() const;

    // How long the notices stay (kMessageAutoHideMs unless changed).
    void setMessageAutoHideMs(int milliseconds) { mMessageAutoHideMs = milliseconds; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

private:
    using Handler = void (QVRemoteViewViewController::*)(const platform::Notification&);
    struct Observer {
        const char* name;
        Handler handler;
    };
    static const std::vector<Observer>& observers();

    void setupViews();
    void openRemoteViewStream(const std::string& uid);
    void prepareRemoteView(const std::string& uid);
    void openNextQueuedRemoteView();
    void closeRemoteViewStream();
    void startRemoteViewStream();
    void stopRemoteViewStream();
    // The close protocol of both close paths.
    void closeWindowProtocol();

    void deviceStateChanged(const platform::Notification& notice);
    void changeDeviceUid(const platform::Notification& notice);
    void updateDeviceName(const platform::Notification& notice);
    void notificationDeviceRemoteViewEnabled(const platform::Notification& notice);
    void notificationNameRemoteViewOpenStream(const platform::Notification& notice);
    void notificationNameRemoteViewStreamOpened(const platform::Notification& notice);
    void notificationNameRemoteViewStreamOpenFailed(const platform::Notification& notice);
    void notificationNameRemoteViewCloseStream(const platform::Notification& notice);
    void notificationNameRemoteViewStreamClosed(const platform::Notification& notice);
    void notificationNameRemoteViewStartStream(const platform::Notification& notice);
    void notificationNameRemoteViewStreamStarted(const platform::Notification& notice);
    void notificationNameRemoteViewStreamStartFailed(const platform::Notification& notice);
    void notificationNameRemoteViewStopStream(const platform::Notification& notice);
    void notificationNameRemoteViewStreamStopped(const platform::Notification& notice);
    void notifictaionRemoteViewContentSaved(const platform::Notification& notice);
    void notifictaionRemoteViewContentCopied(const platform::Notification& notice);
    void clientError(const platform::Notification& notice);

    // Main queue.
    void showDisconnectedMessage();
    void showDisabledMessage();
    void showMessage(QWidget* notice);
    void messageAutoHideTimerAction();
    void setTitle(const std::string& name);
    // The logo shows exactly when the warning is hidden.
    void logoFollowsWarning();
    // Save and copy are offered only while a receiver's stream is on view and no warning stands over it.
    void updateSnapshotButtons();
    // Queues updateSnapshotButtons, for a change of the receiver fields made off the main queue.
    void queueSnapshotButtons();
    void hidePicture(bool dropLayer);

    // Runs the work on the main queue while the controller exists.
    void onMain(std::function<void(QVRemoteViewViewController&)> work);
    void log(int level, const std::string& message);
    void logIncorrectUid(const std::string& uid, const std::string& expected, int line, const char* handler);
    void logNullUid(int line, const char* handler);
    // logIncorrectUid, or logNullUid when nothing was expected.
    // Logs a stream notice as "REMOTE VIEW: <event>. UID=..., SID=..." and runs the operation when the notice names
    // the current receiver.
    void forwardToCurrent(const platform::Notification& notice, const char* event,
                          void (QVRemoteViewViewController::*operation)());
    void logUnexpectedUid(const std::string& uid, const std::optional<std::string>& expected, int line,
                          const char* handler);

    std::shared_ptr<Core> mCore;

    QVRemoteViewTopView* mTopView = nullptr;
    QVRemoteViewBottomView* mBottomView = nullptr;
    QVRemoteViewContentView* mContentView = nullptr;
    QVRemoteViewRenderView* mRenderView = nullptr;
    QVButton2* mBtnDownload = nullptr;
    QVButton2* mBtnCopy = nullptr;
    QWidget* mMessageSaved = nullptr;
    QLabel* mMessageSavedIcon = nullptr;
    QLabel* mMessageSavedText = nullptr;
    QWidget* mMessageCopied = nullptr;
    QLabel* mMessageCopiedText = nullptr;
    QLabel* mLabelWarning = nullptr;

    bool mInitialied = false;
    std::atomic<bool> mReqCloseWindow{false};
    PLX::SemaphoreCond mCloseWindowCond;

    mutable std::mutex mRemoteViewMutex;
    std::vector<std::string> mRemoteViewQueue;
    std::optional<std::string> mRemoteViewUid;
    std::optional<std::string> mRemoteViewPrevUid;
    std::optional<std::string> mRemoteViewClosingUid;
    uint32_t mRemoteViewStreamId = 0;
    std::string mRemoteViewName;

    // The picture view's listener, handed to the core at every start.
    std::shared_ptr<media::VideoDecodedDataListener> mDataListener;

    // Main thread only.
    QTimer* mMessageAutoHideTimer = nullptr;
    int mMessageAutoHideMs = kMessageAutoHideMs;
    // The window's size after the last live resize: what a proposal is compared with.
    QSize mSettledSize;
};
