#include "app/ui/windows/QVRemoteViewViewController.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/kit/PlainLabel.h"
#include "app/ui/kit/Texts.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/windows/QVRemoteViewView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <chrono>
#include <utility>

namespace {

const QColor kNoticeTextColor(159, 255, 144);
constexpr int kButtonSide = 28;
constexpr int kButtonGap = 12;
constexpr int kNoticeWidth = 150;
constexpr int kNoticeHeight = 20;
constexpr int kNoticeIconSide = 16;
constexpr QSize kWarningSize{460, 24};

} // namespace

QVRemoteViewViewController::QVRemoteViewViewController(std::shared_ptr<Core> core, QObject* parent)
    : kit::ViewController(parent), mCore(std::move(core)) {}

QVRemoteViewViewController::~QVRemoteViewViewController() {
    removeObservers();
    mInitialied = false;
}

QWidget* QVRemoteViewViewController::loadView() {
    auto* view = new QVRemoteViewView();
    view->resize(kInitialSize);
    view->setMinimumSize(kMinimumSize);
    mContentView = new QVRemoteViewContentView(view);
    mRenderView = mContentView->renderView();
    mDataListener = mRenderView->dataListener();
    mTopView = new QVRemoteViewTopView(view);
    mBottomView = new QVRemoteViewBottomView(view);
    mTopView->resize(kInitialSize.width(), kTopBarHeight);
    mBottomView->resize(kInitialSize.width(), kBottomBarHeight);

    QWidget* buttons = mBottomView->buttonContentView();
    buttons->setGeometry(0, (kBottomBarHeight - kButtonSide) / 2, 2 * kButtonSide + kButtonGap, kButtonSide);
    mBtnDownload = new QVButton2(QRect(0, 0, kButtonSide, kButtonSide), buttons);
    mBtnCopy = new QVButton2(QRect(kButtonSide + kButtonGap, 0, kButtonSide, kButtonSide), buttons);

    const int noticeY = (kBottomBarHeight - kNoticeHeight) / 2;
    mMessageSaved = new QWidget(mBottomView);
    mMessageSaved->setGeometry(0, noticeY, kNoticeWidth, kNoticeHeight);
    mMessageSavedIcon = new QLabel(mMessageSaved);
    mMessageSavedIcon->setGeometry(0, (kNoticeHeight - kNoticeIconSide) / 2, kNoticeIconSide, kNoticeIconSide);
    mMessageSavedIcon->setPixmap(kit::namedImage("IconSaved"));
    mMessageSavedText = new kit::PlainLabel(mMessageSaved);
    mMessageSavedText->setGeometry(kNoticeIconSide + 4, 0, kNoticeWidth - kNoticeIconSide - 4, kNoticeHeight);
    mMessageCopied = new QWidget(mBottomView);
    mMessageCopied->setGeometry(0, noticeY, kNoticeWidth, kNoticeHeight);
    mMessageCopiedText = new kit::PlainLabel(mMessageCopied);
    mMessageCopiedText->setGeometry(0, 0, kNoticeWidth, kNoticeHeight);
    mMessageSaved->hide();
    mMessageCopied->hide();

    mLabelWarning = new kit::PlainLabel(view);
    mLabelWarning->resize(kWarningSize);
    mLabelWarning->setAlignment(Qt::AlignCenter);
    mLabelWarning->setStyleSheet("color: white;");

    for (QVView* panel : std::initializer_list<QVView*>{view, mContentView, mTopView, mBottomView}) {
        panel->awakeFromNib();
    }
    connect(mBtnDownload, &QVButton2::action, this, [this](QVButton2* sender) { btnAction(sender); });
    connect(mBtnCopy, &QVButton2::action, this, [this](QVButton2* sender) { btnAction(sender); });
    mMessageAutoHideTimer = new QTimer(view);
    mMessageAutoHideTimer->setSingleShot(true);
    connect(mMessageAutoHideTimer, &QTimer::timeout, this, [this] { messageAutoHideTimerAction(); });
    return view;
}

void QVRemoteViewViewController::viewDidLoad() {
    setupViews();
}

// The close of the window ends when the window shows again. The main window asks for the receiver's stream right
// after showing the window, before the view has appeared on screen: were the flag cleared only then, that request
// would be taken for one made during the close and ignored, and a window opened a second time would stay empty.
void QVRemoteViewViewController::viewWillAppear() {
    mReqCloseWindow = false;
}

void QVRemoteViewViewController::viewDidAppear() {
    mReqCloseWindow = false;
}

void QVRemoteViewViewController::awakeFromNib() {
    if (auto* window = qobject_cast<QVRemoteViewWindow*>(view()->window()); window != nullptr) {
        window->setDelegate(this);
    }
}

void QVRemoteViewViewController::setupViews() {
    if (mInitialied) {
        return;
    }
    mInitialied = true;
    mBtnCopy->setImageForNormal(kit::namedImage("BtnCopy"));
    mBtnCopy->setImageForPressed(kit::namedImage("BtnCopyPressed"));
    mBtnCopy->updateAppearance();
    mBtnDownload->setImageForNormal(kit::namedImage("BtnDownload"));
    mBtnDownload->setImageForPressed(kit::namedImage("BtnDownloadPressed"));
    mBtnDownload->updateAppearance();

    mMessageSavedText->setText(kit::text("IMAGE_SAVED"));
    mMessageCopiedText->setText(kit::text("IMAGE_COPIED"));
    const QString color = QStringLiteral("color: %1;").arg(kNoticeTextColor.name());
    mMessageSavedText->setStyleSheet(color);
    mMessageCopiedText->setStyleSheet(color);
    // The saved notice sits against the buttons: the text and its icon move right by the room the text leaves.
    const int room = mMessageSavedText->width() - mMessageSavedText->sizeHint().width();
    if (room > 0) {
        mMessageSavedText->move(mMessageSavedText->x() + room, mMessageSavedText->y());
        mMessageSavedIcon->move(mMessageSavedIcon->x() + room, mMessageSavedIcon->y());
    }

    mLabelWarning->setText(kit::text("REMOTE_VIEW_DISABLED"));
    mLabelWarning->hide();
    logoFollowsWarning();
    mTopView->title()->setText(kTitlePrefix);
    mTopView->layoutTitle();
    mRenderView->hide();
    updateSnapshotButtons();

    mSettledSize = view()->size();
    windowDidResize();
    mContentView->layoutRenderView();
}

// The size rule and the layout.

QSizeF QVRemoteViewViewController::sizeRule(const QSizeF& proposed, const QSizeF& current,
                                            const std::optional<QSizeF>& visible) {
    const double w = proposed.width();
    const double h = proposed.height();
    const QSizeF keepWidth(w, w * 9.0 / 16.0 + kBarsHeight);
    const QSizeF keepHeight((h - kBarsHeight) * 16.0 / 9.0, h);
    const double areaWidth = keepWidth.width() * keepWidth.height();
    const double areaHeight = keepHeight.width() * keepHeight.height();
    const bool growing = w >= current.width() && h >= current.height();
    if (!growing) {
        return areaHeight < areaWidth ? keepHeight : keepWidth;
    }
    if (!visible) {
        return proposed;
    }
    const auto fits = [&visible](const QSizeF& size) {
        return size.width() <= visible->width() && size.height() <= visible->height();
    };
    if (areaWidth > areaHeight) {
        return fits(keepWidth) ? keepWidth : keepHeight;
    }
    return fits(keepHeight) ? keepHeight : keepWidth;
}

QSize QVRemoteViewViewController::windowWillResize(const QSize& proposed) {
    std::optional<QSizeF> visible;
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        visible = QSizeF(screen->availableGeometry().size());
    }
    const QSizeF answer = sizeRule(QSizeF(proposed), QSizeF(mSettledSize), visible);
    return answer.toSize().expandedTo(kMinimumSize);
}

void QVRemoteViewViewController::windowWillStartLiveResize() {
    mContentView->viewWillStartLiveResize();
}

void QVRemoteViewViewController::windowDidEndLiveResize() {
    mSettledSize = view()->size();
    mContentView->viewDidEndLiveResize();
}

void QVRemoteViewViewController::windowDidResize() {
    if (!mInitialied) {
        return;
    }
    const double bw = view()->width();
    const double bh = view()->height();
    const double tt = mTopView->height();
    const double tb = mBottomView->height();
    kit::setFrame(*mContentView, platform::Rect{{0, tb}, {bw, bh - tb - tt}});
    mContentView->centerLogo();
    kit::setFrame(*mTopView, platform::Rect{{0, bh - tt}, {bw, tt}});
    mTopView->layoutTitle();
    kit::setFrame(*mBottomView, platform::Rect{{0, 0}, {bw, tb}});

    QWidget* buttons = mBottomView->buttonContentView();
    platform::Rect buttonsFrame = kit::frame(*buttons);
    buttonsFrame.origin.x = (mBottomView->width() - buttonsFrame.size.width) / 2;
    kit::setFrame(*buttons, buttonsFrame);
    platform::Rect saved = kit::frame(*mMessageSaved);
    saved.origin.x = buttonsFrame.origin.x - saved.size.width - 4;
    kit::setFrame(*mMessageSaved, saved);
    platform::Rect copied = kit::frame(*mMessageCopied);
    copied.origin.x = buttonsFrame.origin.x + buttonsFrame.size.width + 4;
    kit::setFrame(*mMessageCopied, copied);

    const platform::Rect content = kit::frame(*mContentView);
    platform::Rect warning = kit::frame(*mLabelWarning);
    warning.origin.x = content.origin.x + (content.size.width - warning.size.width) / 2;
    warning.origin.y = content.origin.y + (content.size.height - warning.size.height) / 2 - warning.size.height / 2;
    kit::setFrame(*mLabelWarning, warning);
}

// Saving and copying.

void QVRemoteViewViewController::btnAction(QObject* sender) {
    const bool save = sender == mBtnDownload;
    if (!save && sender != mBtnCopy) {
        return;
    }
    std::optional<std::string> uid;
    uint32_t streamId = 0;
    std::string name;
    {
        std::lock_guard lock(mRemoteViewMutex);
        uid = mRemoteViewUid;
        streamId = mRemoteViewStreamId;
        name = mRemoteViewName;
    }
    mCore->logOp(save ? kOpRemoteViewSnapshot : kOpRemoteViewCopy,
                 uid.value_or("UNKNOWN") + " " + std::to_string(streamId) + " " + name);
    if (!uid) {
        return;
    }
    if (save) {
        if (mCore->snapshotRemoteViewContent(*uid, streamId, name) == 0) {
            mCore->postNotificationRemoteViewContentSaved(*uid, streamId);
        }
        return;
    }
    const int32_t result = mCore->snapshotRemoteViewContentToScrapbook(*uid, streamId);
    if (result == 0) {
        mCore->postNotificationRemoteViewContentCopied(*uid, streamId);
    } else {
        mCore->logError("REMOTE VIEW COPY ERROR: " + std::to_string(result));
    }
}

void QVRemoteViewViewController::showMessage(QWidget* notice) {
    notice->show();
    mMessageAutoHideTimer->start(mMessageAutoHideMs);
}

void QVRemoteViewViewController::messageAutoHideTimerAction() {
    mMessageAutoHideTimer->stop();
    mMessageSaved->hide();
    mMessageCopied->hide();
}

// Closing.

bool QVRemoteViewViewController::windowShouldClose() {
    closeWindowProtocol();
    removeObservers();
    return true;
}

void QVRemoteViewViewController::closeRemoteViewWindow() {
    closeWindowProtocol();
    if (QWidget* window = view()->window(); window != nullptr && window != view()) {
        removeObservers();
        // The delegate has already run the protocol; the window closes without asking again.
        if (auto* remoteViewWindow = qobject_cast<QVRemoteViewWindow*>(window); remoteViewWindow != nullptr) {
            remoteViewWindow->setDelegate(nullptr);
            remoteViewWindow->close();
            remoteViewWindow->setDelegate(this);
        } else {
            window->close();
        }
    }
}

void QVRemoteViewViewController::closeWindowProtocol() {
    log(kLogInfo, "CLOSE REMOTE VIEW WINDOWS BEGIN.");
    mReqCloseWindow = true;
    // A signal left from an earlier close that stopped waiting must not end this one.
    while (mCloseWindowCond.waitFor(0) == 0) {
    }
    bool current = false;
    {
        std::lock_guard lock(mRemoteViewMutex);
        mRemoteViewQueue.clear();
        current = mRemoteViewUid.has_value();
    }
    if (current) {
        closeRemoteViewStream();
        log(kLogInfo, "CLOSE REMOTE VIEW WINDOWS: WAITING...");
        if (mLabelWarning->isHidden()) {
            const auto limit = std::chrono::nanoseconds(std::chrono::milliseconds(kCloseWaitMs));
            if (mCloseWindowCond.waitFor(limit.count()) != 0) {
                log(kLogError, "CLOSE REMOTE VIEW WINDOWS: THE STREAM DID NOT CLOSE IN TIME.");
            }
        }
    }
    log(kLogInfo, "CLOSE REMOTE VIEW WINDOWS END.");
}

// Helpers.

void QVRemoteViewViewController::setTitle(const std::string& name) {
    mTopView->title()->setText(QString(kTitlePrefix) + QString::fromStdString(name));
    mTopView->layoutTitle();
}

void QVRemoteViewViewController::logoFollowsWarning() {
    mContentView->logo()->setVisible(mLabelWarning->isHidden());
}

void QVRemoteViewViewController::hidePicture(bool dropLayer) {
    mRenderView->hide();
    if (dropLayer) {
        mRenderView->resetDisplayLayer();
    }
}

void QVRemoteViewViewController::showDisconnectedMessage() {
    log(kLogInfo, "REMOTE VIEW: SHOW DISCONNECTED MESSAGE.");
    mLabelWarning->setText(kit::text("REMOTE_VIEW_DISCONNECTED"));
    mLabelWarning->show();
    logoFollowsWarning();
    mRenderView->hide();
    updateSnapshotButtons();
}

void QVRemoteViewViewController::showDisabledMessage() {
    log(kLogInfo, "REMOTE VIEW: SHOW DISABLED MESSAGE.");
    mLabelWarning->setText(kit::text("REMOTE_VIEW_DISABLED"));
    mLabelWarning->show();
    mContentView->logo()->hide();
    mRenderView->hide();
    updateSnapshotButtons();
}

void QVRemoteViewViewController::updateSnapshotButtons() {
    const bool onView = remoteViewStreamId() != 0 && mLabelWarning->isHidden();
    mBtnDownload->setEnabled(onView);
    mBtnCopy->setEnabled(onView);
}

void QVRemoteViewViewController::queueSnapshotButtons() {
    onMain([](QVRemoteViewViewController& self) { self.updateSnapshotButtons(); });
}

void QVRemoteViewViewController::onMain(std::function<void(QVRemoteViewViewController&)> work) {
    QPointer<QVRemoteViewViewController> self(this);
    dispatchMainAsync([self, work = std::move(work)] {
        if (self && self->mInitialied) {
            work(*self);
        }
    });
}

void QVRemoteViewViewController::log(int level, const std::string& message) {
    mCore->log(level, message);
}

void QVRemoteViewViewController::logIncorrectUid(const std::string& uid, const std::string& expected, int line,
                                                 const char* handler) {
    log(kLogError,
        "REMOTE VIEW: THE UID IS INCORRECT. " + uid + " != " + expected + " L" + std::to_string(line) + ":" + handler);
}

void QVRemoteViewViewController::logNullUid(int line, const char* handler) {
    log(kLogError, "REMOTE VIEW: THE UID IS NULL. L" + std::to_string(line) + ":" + handler);
}

std::vector<std::string> QVRemoteViewViewController::remoteViewQueue() const {
    std::lock_guard lock(mRemoteViewMutex);
    return mRemoteViewQueue;
}

std::optional<std::string> QVRemoteViewViewController::remoteViewUid() const {
    std::lock_guard lock(mRemoteViewMutex);
    return mRemoteViewUid;
}

std::optional<std::string> QVRemoteViewViewController::remoteViewPrevUid() const {
    std::lock_guard lock(mRemoteViewMutex);
    return mRemoteViewPrevUid;
}

std::optional<std::string> QVRemoteViewViewController::remoteViewClosingUid() const {
    std::lock_guard lock(mRemoteViewMutex);
    return mRemoteViewClosingUid;
}

uint32_t QVRemoteViewViewController::remoteViewStreamId() const {
    std::lock_guard lock(mRemoteViewMutex);
    return mRemoteViewStreamId;
}

std::string QVRemoteViewViewController::remoteViewName() const {
    std::lock_guard lock(mRemoteViewMutex);
    return mRemoteViewName;
}
