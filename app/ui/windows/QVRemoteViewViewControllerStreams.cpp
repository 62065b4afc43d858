// The remote-view window's receiver bookkeeping: the requests, the stream operations and the core's notices.

#include "app/core/Payload.h"
#include "app/core/QVNotificationNames.h"
#include "app/ui/main/DispatchHelpers.h"
#include "app/ui/windows/QVRemoteViewViewController.h"

#include <QPointer>

namespace {

namespace Names = QVNotificationNames;

std::string orNil(const std::optional<std::string>& uid) {
    return uid.value_or("NIL");
}

// The receiver and stream that a stream notice names, with the error of a failure notice.
struct StreamNotice {
    std::string uid;
    uint32_t streamId = 0;
    int32_t error = 0;
};

// Nothing when a value the notice must carry is missing: the notice is then ignored.
std::optional<StreamNotice> readStreamNotice(const platform::Notification& notice, bool withError = false) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<uint32_t> streamId = Payload::unsignedInteger(notice.userInfo, Names::kKeyStreamId);
    const std::optional<int32_t> error = Payload::integer(notice.userInfo, Names::kKeyError);
    if (uid == nullptr || !streamId || (withError && !error)) {
        return std::nullopt;
    }
    return StreamNotice{*uid, *streamId, withError ? *error : 0};
}

bool hasStream(const platform::Notification& notice) {
    return Payload::text(notice.userInfo, Names::kKeyUID) != nullptr &&
           Payload::unsignedInteger(notice.userInfo, Names::kKeyStreamId).has_value();
}

// "REMOTE VIEW: <event>. UID=..., SID=..." and, for a failure, ", ERR=...".
std::string describe(const char* event, const StreamNotice& stream, bool withError = false) {
    std::string line =
        std::string("REMOTE VIEW: ") + event + ". UID=" + stream.uid + ", SID=" + std::to_string(stream.streamId);
    if (withError) {
        line += ", ERR=" + std::to_string(stream.error);
    }
    return line;
}

} // namespace

const std::vector<QVRemoteViewViewController::Observer>& QVRemoteViewViewController::observers() {
    using C = QVRemoteViewViewController;
    static const std::vector<Observer> table{
        {Names::kDeviceStateChanged, &C::deviceStateChanged},
        {Names::kChangeDeviceUID, &C::changeDeviceUid},
        {Names::kUpdateDeviceName, &C::updateDeviceName},
        {Names::kDeviceRemoteViewEnabled, &C::notificationDeviceRemoteViewEnabled},
        {Names::kRemoteViewOpenStream, &C::notificationNameRemoteViewOpenStream},
        {Names::kRemoteViewStreamOpened, &C::notificationNameRemoteViewStreamOpened},
        {Names::kRemoteViewStreamOpenFailed, &C::notificationNameRemoteViewStreamOpenFailed},
        {Names::kRemoteViewCloseStream, &C::notificationNameRemoteViewCloseStream},
        {Names::kRemoteViewStreamClosed, &C::notificationNameRemoteViewStreamClosed},
        {Names::kRemoteViewStartStream, &C::notificationNameRemoteViewStartStream},
        {Names::kRemoteViewStreamStarted, &C::notificationNameRemoteViewStreamStarted},
        {Names::kRemoteViewStreamStartFailed, &C::notificationNameRemoteViewStreamStartFailed},
        {Names::kRemoteViewStopStream, &C::notificationNameRemoteViewStopStream},
        {Names::kRemoteViewStreamStopped, &C::notificationNameRemoteViewStreamStopped},
        {Names::kRemoteViewContentSaved, &C::notifictaionRemoteViewContentSaved},
        {Names::kRemoteViewContentCopied, &C::notifictaionRemoteViewContentCopied},
        {Names::kClientError, &C::clientError},
    };
    return table;
}

void QVRemoteViewViewController::addObservers() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const Observer& observer : observers()) {
        center.removeObserver(this, observer.name);
        center.addObserver(
            this, observer.name,
            [this, handler = observer.handler](const platform::Notification& notice) { (this->*handler)(notice); });
    }
}

void QVRemoteViewViewController::removeObservers() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const Observer& observer : observers()) {
        center.removeObserver(this, observer.name);
    }
}

// Requests and stream operations.

void QVRemoteViewViewController::openRemoteViewStream(const std::string& uid) {
    std::optional<std::string> current;
    std::string name;
    uint32_t streamId = 0;
    {
        std::lock_guard lock(mRemoteViewMutex);
        current = mRemoteViewUid;
        name = mRemoteViewName;
        streamId = mRemoteViewStreamId;
    }
    log(kLogInfo, "CALL openRemoteViewStream() UID=" + uid + ", RVNAME=" + name + ", RVUID=" + orNil(current) +
                      ", RVSID=" + std::to_string(streamId));
    if (mReqCloseWindow) {
        return;
    }
    std::optional<std::string> toClose;
    {
        std::lock_guard lock(mRemoteViewMutex);
        if (mRemoteViewUid == uid) {
            return;
        }
        if (mRemoteViewUid) {
            mRemoteViewQueue.push_back(uid);
            toClose = mRemoteViewUid;
        }
    }
    if (toClose) {
        // The current receiver stays current until its stream has closed; the closed notice opens the request.
        mCore->closeRemoteViewStream(*toClose);
    } else {
        prepareRemoteView(uid);
    }
}

void QVRemoteViewViewController::prepareRemoteView(const std::string& uid) {
    if (mReqCloseWindow) {
        return;
    }
    const std::string name = mCore->getDeviceNameByUID(uid);
    {
        std::lock_guard lock(mRemoteViewMutex);
        mRemoteViewUid = uid;
        mRemoteViewName = name;
        mRemoteViewStreamId = 0;
    }
    log(kLogInfo, "REMOTE VIEW: NAME=" + name + ", UID=" + uid + ", SID=0");
    std::shared_ptr<Core> core = mCore;
    onMain([name, core](QVRemoteViewViewController& self) {
        self.setTitle(name);
        self.mLabelWarning->hide();
        self.logoFollowsWarning();
        self.mRenderView->resetDisplayLayer();
        self.updateSnapshotButtons();
        const std::optional<std::string> current = self.remoteViewUid();
        dispatchGlobalAsync([core, current] {
            core->logApi("QV.sharedInstance().openRemoteViewStream() " + orNil(current));
            if (current) {
                core->openRemoteViewStream(*current, kStreamName);
            }
        });
    });
}

void QVRemoteViewViewController::openNextQueuedRemoteView() {
    if (mReqCloseWindow) {
        return;
    }
    std::string uid;
    {
        std::lock_guard lock(mRemoteViewMutex);
        if (mRemoteViewQueue.empty()) {
            return;
        }
        // The newest request wins; the older ones are answered by it, and none is opened again later.
        uid = mRemoteViewQueue.back();
        mRemoteViewQueue.clear();
    }
    prepareRemoteView(uid);
}

void QVRemoteViewViewController::closeRemoteViewStream() {
    std::optional<std::string> current;
    std::string name;
    uint32_t streamId = 0;
    {
        std::lock_guard lock(mRemoteViewMutex);
        current = mRemoteViewUid;
        name = mRemoteViewName;
        streamId = mRemoteViewStreamId;
        if (mRemoteViewUid) {
            mRemoteViewClosingUid = mRemoteViewUid;
            mRemoteViewUid.reset();
            mRemoteViewStreamId = 0;
        }
    }
    log(kLogInfo, "CALL closeRemoteViewStream() , RVNAME=" + name + ", RVUID=" + orNil(current) +
                      ", RVSID=" + std::to_string(streamId));
    queueSnapshotButtons();
    if (current) {
        mCore->closeRemoteViewStream(*current);
    } else {
        openNextQueuedRemoteView();
    }
}

void QVRemoteViewViewController::startRemoteViewStream() {
    const std::optional<std::string> current = remoteViewUid();
    log(kLogInfo,
        "CALL startRemoteViewStream() RVUID=" + orNil(current) + ", RVSID=" + std::to_string(remoteViewStreamId()));
    if (current) {
        mCore->startRemoteViewStream(*current, mDataListener);
    }
}

void QVRemoteViewViewController::stopRemoteViewStream() {
    log(kLogInfo, "CALL stopRemoteViewStream()");
    if (const std::optional<std::string> current = remoteViewUid(); current) {
        mCore->stopRemoteViewStream(*current);
    }
}

// Device notices.

void QVRemoteViewViewController::deviceStateChanged(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<int32_t> oldState = Payload::integer(notice.userInfo, Names::kKeyOldState);
    const std::optional<int32_t> state = Payload::integer(notice.userInfo, Names::kKeyState);
    if (uid == nullptr || !oldState || !state) {
        return;
    }
    std::optional<std::string> reference;
    {
        std::lock_guard lock(mRemoteViewMutex);
        reference = mRemoteViewUid ? mRemoteViewUid : mRemoteViewPrevUid;
    }
    if (!reference) {
        log(kLogError, "REMOTE VIEW: THE UID IS NULL.");
        return;
    }
    if (*uid != *reference) {
        return;
    }
    log(kLogInfo, "REMOTE VIEW: THE STATE OF DEVICE " + *uid + " CHANGE FROM " + std::to_string(*oldState) + " TO " +
                      std::to_string(*state) + ".");
    if (*state >= 0 && *state <= 2) {
        onMain([](QVRemoteViewViewController& self) { self.showDisconnectedMessage(); });
    }
}

void QVRemoteViewViewController::changeDeviceUid(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::string* newUid = Payload::text(notice.userInfo, Names::kKeyNewUID);
    if (uid == nullptr || newUid == nullptr) {
        return;
    }
    std::lock_guard lock(mRemoteViewMutex);
    if (mRemoteViewUid == *uid) {
        mRemoteViewUid = *newUid;
    }
}

void QVRemoteViewViewController::updateDeviceName(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::string* name = Payload::text(notice.userInfo, Names::kKeyName);
    if (uid == nullptr || name == nullptr) {
        return;
    }
    {
        std::lock_guard lock(mRemoteViewMutex);
        if (mRemoteViewUid != *uid) {
            return;
        }
        mRemoteViewName = *name;
    }
    onMain([name = *name](QVRemoteViewViewController& self) { self.setTitle(name); });
}

void QVRemoteViewViewController::notificationDeviceRemoteViewEnabled(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    const std::optional<bool> enabled = Payload::boolean(notice.userInfo, Names::kKeyEnabled);
    if (uid == nullptr || !enabled) {
        return;
    }
    {
        std::lock_guard lock(mRemoteViewMutex);
        if (mRemoteViewUid != *uid) {
            return;
        }
    }
    log(kLogInfo, "REMOTE VIEW ENABLED: " + *uid + " " + (*enabled ? "1" : "0") + ".");
    if (*enabled) {
        onMain([](QVRemoteViewViewController& self) { self.logoFollowsWarning(); });
        return;
    }
    QPointer<QVRemoteViewViewController> self(this);
    dispatchMainAfterMilliseconds(kDisabledMessageDelayMs, [self] {
        if (self && self->mInitialied) {
            self->showDisabledMessage();
        }
    });
    closeRemoteViewStream();
}

void QVRemoteViewViewController::clientError(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    if (uid == nullptr || !Payload::integer(notice.userInfo, Names::kKeyError) ||
        !Payload::integer(notice.userInfo, Names::kKeyState)) {
        return;
    }
    {
        std::lock_guard lock(mRemoteViewMutex);
        const std::optional<std::string>& reference = mRemoteViewUid ? mRemoteViewUid : mRemoteViewPrevUid;
        if (reference != *uid) {
            return;
        }
    }
    onMain([](QVRemoteViewViewController& self) { self.showDisconnectedMessage(); });
}

// Stream notices.

void QVRemoteViewViewController::notificationNameRemoteViewOpenStream(const platform::Notification& notice) {
    const std::string* uid = Payload::text(notice.userInfo, Names::kKeyUID);
    if (uid == nullptr) {
        return;
    }
    onMain([](QVRemoteViewViewController& self) {
        self.mMessageSaved->hide();
        self.mMessageCopied->hide();
        self.mRenderView->hide();
        self.mContentView->logo()->show();
    });
    log(kLogInfo, "REMOTE VIEW: OPEN STREAM. UID=" + *uid);
    openRemoteViewStream(*uid);
}

void QVRemoteViewViewController::notificationNameRemoteViewStreamOpened(const platform::Notification& notice) {
    const std::optional<StreamNotice> stream = readStreamNotice(notice);
    if (!stream) {
        return;
    }
    const std::string& uid = stream->uid;
    log(kLogInfo, describe("STREAM OPENED", *stream));
    enum class Next { Start, Close, Unexpected } next = Next::Unexpected;
    std::optional<std::string> expected;
    {
        std::lock_guard lock(mRemoteViewMutex);
        if (mRemoteViewUid) {
            if (*mRemoteViewUid == uid) {
                mRemoteViewStreamId = stream->streamId;
                next = Next::Start;
            } else {
                expected = mRemoteViewUid;
            }
        } else if (mRemoteViewClosingUid) {
            if (*mRemoteViewClosingUid == uid) {
                // A stream whose close was asked for before it opened: current for a moment, then closed again.
                mRemoteViewStreamId = stream->streamId;
                mRemoteViewUid = uid;
                next = Next::Close;
            } else {
                expected = mRemoteViewClosingUid;
            }
        }
    }
    switch (next) {
    case Next::Start:
        queueSnapshotButtons();
        startRemoteViewStream();
        break;
    case Next::Close:
        closeRemoteViewStream();
        break;
    case Next::Unexpected:
        logUnexpectedUid(uid, expected, __LINE__, __func__);
        break;
    }
}

void QVRemoteViewViewController::notificationNameRemoteViewStreamOpenFailed(const platform::Notification& notice) {
    const std::optional<StreamNotice> stream = readStreamNotice(notice, true);
    if (!stream) {
        return;
    }
    const std::string& uid = stream->uid;
    log(kLogError, describe("OPEN STREAM FAILED", *stream, true));
    bool ours = true;
    std::optional<std::string> expected;
    {
        std::lock_guard lock(mRemoteViewMutex);
        // The receiver being opened, or one whose close was asked for before its open was answered.
        if (mRemoteViewUid != uid && mRemoteViewClosingUid != uid) {
            ours = false;
            expected = mRemoteViewUid ? mRemoteViewUid : mRemoteViewClosingUid;
        }
    }
    if (!ours) {
        logUnexpectedUid(uid, expected, __LINE__, __func__);
        return;
    }
    closeRemoteViewStream();
    {
        std::lock_guard lock(mRemoteViewMutex);
        // A request that the close has opened meanwhile stays.
        if (!mRemoteViewUid || *mRemoteViewUid == uid) {
            mRemoteViewUid.reset();
            mRemoteViewStreamId = 0;
            mRemoteViewName.clear();
        }
    }
    onMain([](QVRemoteViewViewController& self) {
        self.log(kLogInfo, "REMOTE VIEW: SHOW LOGO AND HIDE RENDER VIEW.");
        self.mContentView->logo()->show();
        self.hidePicture(true);
        self.updateSnapshotButtons();
    });
    if (mReqCloseWindow) {
        log(kLogInfo, "REMOTE VIEW: SIGNAL.");
        mCloseWindowCond.signal();
    }
}

void QVRemoteViewViewController::notificationNameRemoteViewCloseStream(const platform::Notification& notice) {
    const std::optional<StreamNotice> stream = readStreamNotice(notice);
    if (!stream) {
        return;
    }
    onMain([](QVRemoteViewViewController& self) {
        self.mMessageSaved->hide();
        self.mMessageCopied->hide();
    });
    log(kLogInfo, describe("CLOSE STREAM", *stream));
    if (remoteViewUid() == stream->uid) {
        closeRemoteViewStream();
    }
}

void QVRemoteViewViewController::notificationNameRemoteViewStreamClosed(const platform::Notification& notice) {
    const std::optional<StreamNotice> stream = readStreamNotice(notice);
    if (!stream) {
        return;
    }
    const std::string& uid = stream->uid;
    log(kLogInfo, describe("STREAM CLOSED", *stream));
    bool ours = true;
    std::optional<std::string> expected;
    bool idle = false;
    {
        std::lock_guard lock(mRemoteViewMutex);
        const bool closing = mRemoteViewClosingUid == uid;
        const bool current = mRemoteViewUid == uid;
        if (!closing && !current) {
            ours = false;
            expected = mRemoteViewClosingUid ? mRemoteViewClosingUid : mRemoteViewUid;
        } else {
            mRemoteViewPrevUid = uid;
            if (closing) {
                mRemoteViewClosingUid.reset();
            }
            if (current || !mRemoteViewUid) {
                mRemoteViewUid.reset();
                mRemoteViewStreamId = 0;
                mRemoteViewName.clear();
                idle = true;
            }
        }
    }
    if (!ours) {
        logUnexpectedUid(uid, expected, __LINE__, __func__);
        return;
    }
    if (!idle) {
        // An earlier stream of a receiver that is no longer current: the current one goes on.
        return;
    }
    const bool closingWindow = mReqCloseWindow;
    onMain([closingWindow](QVRemoteViewViewController& self) {
        self.log(kLogInfo, "REMOTE VIEW: SHOW LOGO AND HIDE RENDER VIEW.");
        if (closingWindow) {
            self.mRenderView->hide();
            self.mContentView->logo()->show();
        }
        self.mRenderView->resetDisplayLayer();
        self.updateSnapshotButtons();
    });
    if (closingWindow) {
        log(kLogInfo, "REMOTE VIEW: SIGNAL.");
        mCloseWindowCond.signal();
    } else {
        openNextQueuedRemoteView();
    }
}

void QVRemoteViewViewController::notificationNameRemoteViewStartStream(const platform::Notification& notice) {
    forwardToCurrent(notice, "START STREAM", &QVRemoteViewViewController::startRemoteViewStream);
}

void QVRemoteViewViewController::notificationNameRemoteViewStreamStarted(const platform::Notification& notice) {
    const std::optional<StreamNotice> stream = readStreamNotice(notice);
    if (!stream) {
        return;
    }
    log(kLogInfo, describe("STREAM STARTED", *stream));
    if (const std::optional<std::string> current = remoteViewUid(); current != stream->uid) {
        logUnexpectedUid(stream->uid, current, __LINE__, __func__);
    }
}

void QVRemoteViewViewController::notificationNameRemoteViewStreamStartFailed(const platform::Notification& notice) {
    const std::optional<StreamNotice> stream = readStreamNotice(notice, true);
    if (!stream) {
        return;
    }
    log(kLogError, describe("START STREAM FAILED", *stream, true));
    if (const std::optional<std::string> current = remoteViewUid(); current != stream->uid) {
        logUnexpectedUid(stream->uid, current, __LINE__, __func__);
        return;
    }
    closeRemoteViewStream();
    onMain([](QVRemoteViewViewController& self) {
        self.log(kLogInfo, "REMOTE VIEW: SHOW LOGO AND HIDE RENDER VIEW.");
        self.hidePicture(true);
    });
}

void QVRemoteViewViewController::notificationNameRemoteViewStopStream(const platform::Notification& notice) {
    forwardToCurrent(notice, "STOP STREAM", &QVRemoteViewViewController::stopRemoteViewStream);
}

void QVRemoteViewViewController::notificationNameRemoteViewStreamStopped(const platform::Notification& notice) {
    if (const std::optional<StreamNotice> stream = readStreamNotice(notice)) {
        log(kLogInfo, describe("STREAM STOPPED", *stream));
    }
}

void QVRemoteViewViewController::notifictaionRemoteViewContentSaved(const platform::Notification& notice) {
    if (hasStream(notice)) {
        onMain([](QVRemoteViewViewController& self) { self.showMessage(self.mMessageSaved); });
    }
}

void QVRemoteViewViewController::notifictaionRemoteViewContentCopied(const platform::Notification& notice) {
    if (hasStream(notice)) {
        onMain([](QVRemoteViewViewController& self) { self.showMessage(self.mMessageCopied); });
    }
}

// Logs a notice about a receiver other than the expected one, or one that came while none was expected.
void QVRemoteViewViewController::logUnexpectedUid(const std::string& uid, const std::optional<std::string>& expected,
                                                  int line, const char* handler) {
    if (expected) {
        logIncorrectUid(uid, *expected, line, handler);
    } else {
        logNullUid(line, handler);
    }
}

void QVRemoteViewViewController::forwardToCurrent(const platform::Notification& notice, const char* event,
                                                  void (QVRemoteViewViewController::*operation)()) {
    const std::optional<StreamNotice> stream = readStreamNotice(notice);
    if (!stream) {
        return;
    }
    log(kLogInfo, describe(event, *stream));
    if (remoteViewUid() == stream->uid) {
        (this->*operation)();
    }
}
