// The client listener bridge's share for the streams: the sessions' stream reports (the projection's and the
// remote view's) and the data-channel reports of the projection stream.
#include "app/core/QV_ClientListener.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/QV_RemoteView.h"
#include "app/core/StreamRegistry.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

namespace {

using namespace QVNotificationNames;

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

constexpr int32_t kStreamTypeOutput = 1;
constexpr int32_t kStreamTypeRemoteView = 2;
constexpr int32_t kLayoutPositionHidden = 7;
constexpr int32_t kLayoutPositionFull = 2;
constexpr int32_t kChannelVideo = 2;
constexpr int32_t kChannelAudio = 3;
constexpr int kAckTimeoutsBeforeMainQueue = 2;

void logUnknownType(uint32_t streamId, int line, const char* name) {
    logger().log(PLX::Logger::kLevelError, "****** THE TYPE OF STREAM #%u IS UNKNOWN. (L%d:%s) ******", streamId, line,
                 name);
}

} // namespace

void QV_ClientListener::clientOpenStreamFailed(uint32_t ucid, int32_t streamId, int32_t type, int error) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    if (type == kStreamTypeRemoteView) {
        if (QV_RemoteView* remoteView = QV_RemoteView::SharedInstance()) {
            remoteView->postNotificationRemoteViewStreamOpenFailed(uid, static_cast<uint32_t>(streamId), error);
        }
        return;
    }
    if (type == kStreamTypeOutput) {
        postNotificationClientOpenStreamFailed(uid, static_cast<uint32_t>(streamId), error);
        return;
    }
    logUnknownType(static_cast<uint32_t>(streamId), __LINE__, __func__);
}

void QV_ClientListener::clientStreamOpened(uint32_t ucid, PLX::Stream* stream) {
    const uint32_t streamId = stream->getStreamId();
    const int32_t type = stream->getType();
    if (!mStreams->insertStream(streamId, stream, type, ucid)) {
        logger().log(PLX::Logger::kLevelError, "****** THE STREAM #%u IS EXIST. (L%d:%s) ******", streamId, __LINE__,
                     __func__);
    }
    const std::string uid = uidOf(ucid);
    if (type == kStreamTypeRemoteView) {
        QV_RemoteView* remoteView = QV_RemoteView::SharedInstance();
        if (!uid.empty() && remoteView != nullptr) {
            remoteView->postNotificationRemoteViewStreamOpened(uid, streamId);
        }
        return;
    }
    if (type != kStreamTypeOutput) {
        logUnknownType(streamId, __LINE__, __func__);
        return;
    }
    if (std::shared_ptr<StreamSource> source = mStreams->source(streamId)) {
        source->setUserData(stream);
        source->setStreamId(streamId);
    }
    if (!uid.empty()) {
        postNotificationClientStreamOpened(uid, streamId);
    }
}

void QV_ClientListener::clientStreamWillBeClosed(uint32_t ucid, uint32_t streamId) {
    closeStream(ucid, streamId, true);
}

void QV_ClientListener::clientStreamClosed(uint32_t ucid, uint32_t streamId) {
    closeStream(ucid, streamId, false);
}

void QV_ClientListener::closeStream(uint32_t ucid, uint32_t streamId, bool willBeClosed) {
    StreamRegistry::Closed closed = mStreams->takeStream(streamId);
    if (closed.owner != StreamRegistry::kNoUCID && closed.owner != ucid) {
        logger().log(PLX::Logger::kLevelError, "****** THE UCID IS INCORRECT. %u != %u (L%d:%s) ******", closed.owner,
                     ucid, __LINE__, __func__);
    }
    if (closed.source) {
        closed.source->stop();
        logger().log(PLX::Logger::kLevelInfo, "[[SourceProvider SharedInstance] releaseSource...] %u", streamId);
        mStreams->releaseSource(std::move(closed.source), closed.keepAudio);
    }
    const std::string uid = uidOf(ucid);
    if (closed.type == kStreamTypeRemoteView) {
        // Reported even when the session has gone (with no UID), so the window and the stream's decoder end.
        if (QV_RemoteView* remoteView = QV_RemoteView::SharedInstance()) {
            remoteView->postNotificationRemoteViewStreamClosed(uid, streamId);
        }
        return;
    }
    if (uid.empty()) {
        if (willBeClosed) {
            logger().log(PLX::Logger::kLevelError, "****** THE UID IS NULL. (L%d:%s) ******", __LINE__, __func__);
        }
        return;
    }
    if (closed.type == kStreamTypeOutput) {
        resetRemoteInput(uid);
        if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
            logger().logApi("PLX::DeviceManager::mute() %s", uid.c_str());
            manager->mute(uid.c_str(), streamId);
        }
        postNotificationClientStreamClosed(uid, streamId);
    }
}

void QV_ClientListener::clientStartStreamFailed(uint32_t ucid, uint32_t streamId, int error) {
    const int32_t type = mStreams->streamType(streamId);
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    if (type == kStreamTypeRemoteView) {
        if (QV_RemoteView* remoteView = QV_RemoteView::SharedInstance()) {
            remoteView->postNotificationRemoteViewStreamStartFailed(uid, streamId, error);
        }
        return;
    }
    if (type != kStreamTypeOutput) {
        logUnknownType(streamId, __LINE__, __func__);
    }
    postNotificationClientStartStreamFailed(uid, streamId, error);
}

// An event of a remote-view stream goes to the remote-view bridge; false for any other stream.
bool QV_ClientListener::reportRemoteView(uint32_t ucid, uint32_t streamId,
                                         void (QV_RemoteView::*report)(const std::string&, uint32_t)) {
    if (mStreams->streamType(streamId) != kStreamTypeRemoteView) {
        return false;
    }
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return true;
    }
    if (QV_RemoteView* remoteView = QV_RemoteView::SharedInstance()) {
        (remoteView->*report)(uid, streamId);
    }
    return true;
}

// The UID for an event of the projection stream; empty (and the reason logged) when the session is gone or the
// stream is not the projection: the remote view's events leave the device state alone.
std::string QV_ClientListener::projectionUid(uint32_t ucid, uint32_t streamId, int line, const char* name) {
    const int32_t type = mStreams->streamType(streamId);
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, line, name);
        return {};
    }
    if (type == kStreamTypeRemoteView) {
        return {};
    }
    if (type != kStreamTypeOutput) {
        logUnknownType(streamId, line, name);
        return {};
    }
    return uid;
}

void QV_ClientListener::clientStreamStarted(uint32_t ucid, uint32_t streamId) {
    if (reportRemoteView(ucid, streamId, &QV_RemoteView::postNotificationRemoteViewStreamStarted)) {
        return;
    }
    const std::string uid = projectionUid(ucid, streamId, __LINE__, __func__);
    if (uid.empty()) {
        return;
    }
    const int32_t state = deviceState(uid);
    if (state == PLX::ePLXDeviceStateConnected || state == PLX::ePLXDeviceStatePaused) {
        setState(uid, PLX::ePLXDeviceStateProjecting);
        postNotificationClientStreamStarted(uid, streamId);
    }
}

void QV_ClientListener::clientStreamStopped(uint32_t ucid, uint32_t streamId) {
    if (reportRemoteView(ucid, streamId, &QV_RemoteView::postNotificationRemoteViewStreamStopped)) {
        return;
    }
    const std::string uid = projectionUid(ucid, streamId, __LINE__, __func__);
    if (uid.empty()) {
        return;
    }
    resetRemoteInput(uid);
    const int32_t state = deviceState(uid);
    if (state == PLX::ePLXDeviceStateProjecting || state == PLX::ePLXDeviceStatePaused) {
        setState(uid, PLX::ePLXDeviceStateConnected);
        postNotificationClientStreamStopped(uid, streamId);
    }
}

void QV_ClientListener::clientStreamPaused(uint32_t ucid, uint32_t streamId) {
    const std::string uid = projectionUid(ucid, streamId, __LINE__, __func__);
    if (uid.empty()) {
        return;
    }
    resetRemoteInput(uid);
    setState(uid, PLX::ePLXDeviceStatePaused);
    postNotificationClientStreamPaused(uid, streamId);
}

void QV_ClientListener::clientResumeStreamFailed(uint32_t ucid, uint32_t streamId, int error) {
    const std::string uid = projectionUid(ucid, streamId, __LINE__, __func__);
    if (uid.empty()) {
        return;
    }
    logger().log(PLX::Logger::kLevelError, "****** #%u-%u ERROR: %d (L%d:%s) ******", ucid, streamId, error, __LINE__,
                 __func__);
    setState(uid, PLX::ePLXDeviceStatePaused);
}

void QV_ClientListener::clientStreamResumed(uint32_t ucid, uint32_t streamId) {
    const std::string uid = projectionUid(ucid, streamId, __LINE__, __func__);
    if (uid.empty()) {
        return;
    }
    if (deviceState(uid) == PLX::ePLXDeviceStatePaused) {
        setState(uid, PLX::ePLXDeviceStateProjecting);
        postNotificationClientStreamResumed(uid, streamId);
    }
}

void QV_ClientListener::clientStreamMuted(uint32_t ucid, uint32_t streamId) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    if (std::shared_ptr<StreamSource> source = mStreams->source(streamId)) {
        source->mute();
    }
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager != nullptr && !manager->isMuted(uid.c_str())) {
        logger().logApi("PLX::DeviceManager::mute() %s %u", uid.c_str(), streamId);
        manager->mute(uid.c_str(), streamId);
    }
}

void QV_ClientListener::clientUnmuteStreamFailed(uint32_t ucid, int32_t streamId, int error) {
    if (uidOf(ucid).empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    logger().log(PLX::Logger::kLevelError, "****** #%u-%u ERROR: %d (L%d:%s) ******", ucid,
                 static_cast<uint32_t>(streamId), error, __LINE__, __func__);
}

void QV_ClientListener::clientUnmuteStream(uint32_t ucid, uint32_t streamId) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    if (std::shared_ptr<StreamSource> source = mStreams->source(streamId)) {
        source->unmute();
    }
    PLX::DeviceManager* manager = mRg->mDeviceManager.get();
    if (manager != nullptr && manager->isMuted(uid.c_str())) {
        logger().logApi("PLX::DeviceManager::unmute() %s", uid.c_str());
        manager->unmute(uid.c_str(), streamId);
    }
}

void QV_ClientListener::clientStreamUnmuted(uint32_t ucid, uint32_t streamId) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    logger().log(PLX::Logger::kLevelInfo, "STREAM UNMUTED: %s %u", uid.c_str(), streamId);
}

void QV_ClientListener::clientStreamLayoutChanged(uint32_t ucid, uint32_t streamId, const PLX::StreamLayoutRect& rect,
                                                  int32_t position, int32_t numOfProjectings) {
    const std::string uid = uidOf(ucid);
    if (uid.empty()) {
        logNoClient(ucid, __LINE__, __func__);
        return;
    }
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        // The receiver may change the layout as often as it likes: the line goes through a limit.
        static PLX::LogRateLimit limit;
        logger().logApiLimited(limit, "PLX::DeviceManager::setLayout() %s %u %d (%d, %d) %dx%d %d", uid.c_str(),
                               streamId, position, rect.x, rect.y, rect.width, rect.height, numOfProjectings);
        const PLX::DeviceRect device{rect.x, rect.y, rect.width, rect.height};
        manager->setLayout(uid.c_str(), streamId, position, &device, numOfProjectings);
    }
    std::shared_ptr<StreamSource> source = mStreams->source(streamId);
    if (!source) {
        return;
    }
    if (position == kLayoutPositionHidden) {
        source->silentlyMute();
    } else {
        source->silentlyUnmute();
    }
    QV* facade = QV::SharedInstance();
    if (facade != nullptr && facade->getDynamicResolutionScaling(uid)) {
        static PLX::LogRateLimit resolutionLimit;
        logger().logLimited(resolutionLimit, PLX::Logger::kLevelInfo, "DYNAMIC RESOLUTION: %dx%d => %dx%d",
                            source->videoWidth(), source->videoHeight(), rect.width, rect.height);
        const bool fullSize = position == kLayoutPositionFull;
        // Off this session's thread and merged with those still waiting: the receiver may change its layout faster
        // than encoders are made.
        source->requestEncoderReset(fullSize);
    }
}

void QV_ClientListener::resetChannel(PLX::Stream* stream, int32_t channelType, int error, bool dataError,
                                     const char* name) {
    if (dataError && stream->getState() == PLX::Stream::eStreamStateClosed) {
        return;
    }
    const uint32_t streamId = stream->getStreamId();
    const uint32_t owner = mStreams->streamOwner(streamId);
    const int32_t type = mStreams->streamType(streamId);
    mRg->withClient(owner, [&](PLX::Client* client) {
        if (client->getState() == PLX::Client::eClientStateClosed ||
            stream->getState() == PLX::Stream::eStreamStateClosed) {
            return;
        }
        logger().log(PLX::Logger::kLevelInfo, "%s L%d:%s %d %d error:%d", name, __LINE__, __func__,
                     static_cast<int>(streamId), type, error);
        client->resetChannel(static_cast<int32_t>(streamId), channelType, PLX::eErrorCodeTryAgain);
    });
}

void QV_ClientListener::onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelVideo, error, false, "onStreamHandleVideoConnectionFailed");
}

void QV_ClientListener::onStreamHandleVideoDataError(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelVideo, error, true, "onStreamHandleVideoDataError");
}

void QV_ClientListener::onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelAudio, error, false, "onStreamHandleAudioConnectionFailed");
}

void QV_ClientListener::onStreamHandleAudioDataError(PLX::Stream* stream, int error) {
    resetChannel(stream, kChannelAudio, error, true, "onStreamHandleAudioDataError");
}

void QV_ClientListener::onStreamHandleVideoDataAckReady(PLX::Stream* stream, uint32_t serialNum) {
    if (QV* facade = QV::SharedInstance()) {
        facade->recoverTimeoutCount(stream->getUID(), serialNum);
    }
}

void QV_ClientListener::onStreamHandleVideoDataAckTimeout(PLX::Stream* stream, uint32_t serialNum) {
    std::shared_ptr<StreamSource> source = mStreams->source(stream->getStreamId());
    QV* facade = QV::SharedInstance();
    if (facade == nullptr) {
        return;
    }
    const std::string uid = stream->getUID();
    facade->setTimeoutCount(uid, serialNum);
    if (!source) {
        return;
    }
    if (facade->getTimeoutCount(uid) >= kAckTimeoutsBeforeMainQueue) {
        platform::dispatch::Queue::main().async([source] {
            source->cleanQuene();
            source->focreKeyFrame();
        });
        return;
    }
    source->cleanQuene();
    source->focreKeyFrame();
}
