// The streams of a logged-in session: open, start, stop, pause, resume, mute, unmute, place and close them, follow
// the receiver's answers, and close a stream whose channels do not attach in time.

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"
#include "source/session/Client.h"
#include "source/session/ClientEvent.h"
#include "source/transport/RpcMethod.h"
#include "source/transport/StreamType.h"

#include <algorithm>

namespace PLX {

namespace {

// Builds a message of the stream's receiver number into a buffer; the builder's length or code.
template <typename Params, typename Build>
int buildFor(uint32_t peerStreamId, void (*init)(Params*), Build build, char* buffer, int capacity) {
    Params params;
    init(&params);
    params.streamId = peerStreamId;
    return build(&params, buffer, capacity);
}

} // namespace

uint32_t Client::resolveStreamId(uint32_t streamId) const {
    if (streamId != 0) {
        return streamId;
    }
    for (const auto& [candidate, stream] : mStreams) {
        if (stream->getType() == eStreamTypeScreen) {
            return candidate;
        }
    }
    return 0;
}

Stream* Client::findStream(uint32_t streamId) const {
    const auto found = mStreams.find(streamId);
    return found != mStreams.end() ? found->second : nullptr;
}

uint32_t Client::streamIdOfPeer(uint32_t peerStreamId) const {
    for (const auto& [streamId, stream] : mStreams) {
        if (stream->getPeerStreamId() == peerStreamId) {
            return streamId;
        }
    }
    return 0;
}

// The receiver's requests name streams as it likes: this line and the other unknown-stream lines go through
// limits, so that such requests never wipe the log.
void Client::logMissingStream(uint32_t streamId) const {
    static LogRateLimit limit;
    logger().logLimited(limit, Logger::kLevelError, "Client #%u: THE STREAM #%u IS NOT EXIST.", mUCID, streamId);
}

bool Client::refuseOutsideLoggedIn(const char* what) {
    const int32_t state = mState.load();
    if (state == eClientStateLoggedIn) {
        return false;
    }
    logger().log(Logger::kLevelError, "Client #%u: ****** %s ON THE %s STATE. ******", mUCID, what, stateWord(state));
    return true;
}

void Client::handleOpenStream(Event& event) {
    if (refuseOutsideLoggedIn("OPEN STREAM")) {
        mListener->onClientOpenStreamFailed(this, -1, 0, eErrorCodeAccess);
        return;
    }
    const OpenStreamParams& params = std::get<OpenStreamParams>(event.record);
    Stream* stream = nullptr;
    const int opened =
        mStreamManager->openStream(static_cast<uint32_t>(mClientId.load()), mUCID, mSessionKey, &params, &stream);
    if (opened != eErrorCodeSuccess || stream == nullptr) {
        mListener->onClientOpenStreamFailed(this, -1, params.type, opened != 0 ? opened : eErrorCodeUnknown);
        return;
    }
    stream->setUID(mUID.c_str());
    const uint32_t streamId = stream->getStreamId();
    const int32_t type = stream->getType();
    const int id = registerRequest(rpcMethodName(eRpcMethodOpenStream));
    if (id < 0) {
        mListener->onClientOpenStreamFailed(this, static_cast<int32_t>(streamId), type, id);
        mStreamManager->closeStream(streamId);
        return;
    }
    mPendingOpens[id] = PendingOpen{stream, event.videoListener, event.audioListener};
    const int result =
        sendBuilt([&](char* buffer, int capacity) { return buildOpenStreamRequest(&params, id, buffer, capacity); });
    if (result != eErrorCodeSuccess) {
        mCommandChannel->removeRequest(id);
        mPendingOpens.erase(id);
        mListener->onClientOpenStreamFailed(this, static_cast<int32_t>(streamId), type, result);
        mStreamManager->closeStream(streamId);
        failSend(result);
    }
}

void Client::handleOpenStreamResult(Event& event) {
    const auto found = mPendingOpens.find(event.id);
    if (found == mPendingOpens.end()) {
        return;
    }
    const PendingOpen pending = found->second;
    mPendingOpens.erase(found);
    const OpenStreamResultParams& result = std::get<OpenStreamResultParams>(event.record);
    Stream* stream = pending.stream;
    const uint32_t streamId = stream->getStreamId();
    const int32_t type = stream->getType();
    int failure = eErrorCodeSuccess;
    bool added = false;
    if (result.result != 0) {
        logger().log(Logger::kLevelError, "Client #%u: OPEN STREAM - RESULT: %d", mUCID, result.result);
        failure = result.result;
    } else if ((failure = addStream(streamId, result.streamId, stream)) == eErrorCodeSuccess) {
        added = true;
        mAttachWaits[streamId] = uptimeMs();
        if (isOutputStreamType(type) || isInputStreamType(type)) {
            Stream::VideoDataListener* video = pending.videoListener != nullptr ? pending.videoListener : this;
            Stream::AudioDataListener* audio = pending.audioListener != nullptr ? pending.audioListener : this;
            failure = stream->open(mPeerHost, mPeerPort, result.streamId, result.videoNonce, result.audioNonce, this,
                                   video, audio);
            if (failure != eErrorCodeSuccess) {
                const bool output = isOutputStreamType(type);
                logger().log(Logger::kLevelError,
                             output ? "Client #%u: OPEN OUTPUT STREAM ERROR. (%d)"
                                    : "Client #%u: OPEN INPUT STREAM ERROR. (%d)",
                             mUCID, failure);
            }
        } else {
            failure = eErrorCodeNotSupported;
        }
    }
    if (failure == eErrorCodeSuccess) {
        return;
    }
    mAttachWaits.erase(streamId);
    mListener->onClientOpenStreamFailed(this, static_cast<int32_t>(streamId), type, failure);
    if (added) {
        removeStream(streamId);
    }
    mStreamManager->closeStream(streamId);
    dropDeferredAsksUnlessOpening();
}

void Client::handleStreamReady(Event& event) {
    if (refuseOutsideLoggedIn("STREAM READY")) {
        return;
    }
    const auto found = mPeerStreams.find(static_cast<uint32_t>(event.peerStreamId));
    if (found == mPeerStreams.end()) {
        static LogRateLimit limit;
        if (logger().logLimited(limit, Logger::kLevelError, "Client #%u: THE PEER STREAM ID #%u IS NOT EXIST.", mUCID,
                                static_cast<uint32_t>(event.peerStreamId))) {
            logger().log(Logger::kLevelError, "  PSID => SID");
            for (const auto& [peerStreamId, streamId] : mPeerStreams) {
                logger().log(Logger::kLevelError, "  %u => %u", peerStreamId, streamId);
            }
        }
        return;
    }
    const uint32_t streamId = found->second;
    mAttachWaits.erase(streamId);
    if (Stream* stream = findStream(streamId)) {
        mListener->onClientStreamOpened(this, stream);
        if (stream->getType() == eStreamTypeScreen) {
            std::vector<DeferredAsk> asks;
            asks.swap(mDeferredAsks);
            for (const DeferredAsk& ask : asks) {
                askStream(0, ask.position, ask.method);
            }
        }
    }
}

// Whether a screen stream is on its way: its open waits for the receiver's answer, or its channels for attaching.
bool Client::screenStreamOpening() const {
    const auto isScreen = [this](uint32_t streamId) {
        const Stream* stream = findStream(streamId);
        return stream != nullptr && stream->getType() == eStreamTypeScreen;
    };
    return std::any_of(mPendingOpens.begin(), mPendingOpens.end(),
                       [](const auto& pending) { return pending.second.stream->getType() == eStreamTypeScreen; }) ||
           std::any_of(mAttachWaits.begin(), mAttachWaits.end(),
                       [&](const auto& wait) { return isScreen(wait.first); });
}

// A start asked for while the stream was on its way goes with it when its open fails: that failure is what the
// listener hears.
void Client::dropDeferredAsksUnlessOpening() {
    if (!screenStreamOpening()) {
        mDeferredAsks.clear();
    }
}

void Client::handleStreamError(Event& event) {
    if (refuseOutsideLoggedIn("STREAM ERROR")) {
        return;
    }
    const uint32_t streamId = static_cast<uint32_t>(event.streamId);
    mAttachWaits.erase(streamId);
    Stream* stream = removeStream(streamId);
    mListener->onClientOpenStreamFailed(this, event.streamId, stream != nullptr ? stream->getType() : 0, event.code);
    mStreamManager->closeStream(streamId);
    dropDeferredAsksUnlessOpening();
}

void Client::handleCloseStream(Event& event) {
    if (refuseOutsideLoggedIn("CLOSE STREAM")) {
        return;
    }
    const uint32_t streamId = static_cast<uint32_t>(event.streamId);
    mStreamManager->muteStream(streamId);
    Stream* stream = removeStream(streamId);
    if (stream == nullptr) {
        return;
    }
    mAttachWaits.erase(streamId);
    int result = eErrorCodeSuccess;
    if (mCommandChannel) {
        CloseStreamParams params;
        initCloseStreamParams(&params);
        params.streamId = stream->getPeerStreamId();
        result = sendBuilt(
            [&](char* buffer, int capacity) { return buildCloseStreamNotification(&params, buffer, capacity); });
    }
    mListener->onClientStreamWillBeClosed(this, streamId);
    mStreamManager->closeStream(streamId);
    mListener->onClientStreamClosed(this, streamId);
    if (result != eErrorCodeSuccess) {
        failSend(result);
    }
}

void Client::sendStreamRequest(int method, uint32_t streamId, const std::function<int(int, char*, int)>& build,
                               const std::function<void(int)>& report) {
    const int id = registerRequest(rpcMethodName(method));
    if (id < 0 || addRequest(id, streamId) != eErrorCodeSuccess) {
        if (id > 0) {
            mCommandChannel->removeRequest(id);
        }
        report(eErrorCodeNoResources);
        return;
    }
    if (method == eRpcMethodStartStream || method == eRpcMethodResumeStream) {
        mHaltsAfterPlay[id] = kHaltNone;
    }
    const int result = sendBuilt([&](char* buffer, int capacity) { return build(id, buffer, capacity); });
    if (result != eErrorCodeSuccess) {
        removeRequest(id);
        mHaltsAfterPlay.erase(id);
        mCommandChannel->removeRequest(id);
        report(result);
        failSend(result);
    }
}

Stream* Client::answeredStream(uint32_t streamId, int32_t errorCode, const char* verb,
                               const std::function<void(int)>& fail) {
    if (errorCode != 0) {
        logger().log(Logger::kLevelError, "Client #%u: %s STREAM FAILED. (%u, %d)", mUCID, verb, streamId, errorCode);
        fail(errorCode);
        return nullptr;
    }
    Stream* stream = findStream(streamId);
    if (stream == nullptr) {
        logMissingStream(streamId);
        fail(eErrorCodeNotExist);
    }
    return stream;
}

void Client::handleStartStream(Event& event) {
    if (refuseOutsideLoggedIn("START STREAM")) {
        return;
    }
    askStream(event, eRpcMethodStartStream);
}

void Client::handleStartStreamResult(Event& event) {
    applyStreamAnswer(event, eRpcMethodStartStream, std::get<StartStreamResultParams>(event.record).errorCode);
}

// StartStream and ResumeStream answers: the stream manager follows the receiver; when it cannot, the receiver's
// change is undone and the request fails. The listener hears of either only while logged in.
void Client::applyStreamAnswer(Event& event, int method, int32_t errorCode) {
    const int recorded = removeRequest(event.id);
    int halt = kHaltNone;
    if (const auto found = mHaltsAfterPlay.find(event.id); found != mHaltsAfterPlay.end()) {
        halt = found->second;
        mHaltsAfterPlay.erase(found);
    }
    if (recorded < 0) {
        return;
    }
    const bool start = method == eRpcMethodStartStream;
    const uint32_t streamId = static_cast<uint32_t>(recorded);
    const auto fail = [&](int code) {
        if (mState.load() != eClientStateLoggedIn) {
            return;
        }
        if (start) {
            mListener->onClientStartStreamFailed(this, streamId, code);
        } else {
            mListener->onClientResumeStreamFailed(this, streamId, code);
        }
    };
    Stream* stream = answeredStream(streamId, errorCode, start ? "START" : "RESUME", fail);
    if (stream == nullptr) {
        return;
    }
    const int result = start ? mStreamManager->startStream(streamId) : mStreamManager->resumeStream(streamId);
    if (result != eErrorCodeSuccess) {
        if (start) {
            // The receiver started it: stop it there again.
            const int sent = sendBuilt([&](char* buffer, int capacity) {
                return buildFor(stream->getPeerStreamId(), initStopStreamParams, buildStopStreamNotification, buffer,
                                capacity);
            });
            if (sent != eErrorCodeSuccess) {
                failSend(sent);
                return;
            }
        } else {
            // The receiver resumed it: pause it again on both sides.
            dispatchNested(eClientEventPauseStream, static_cast<int32_t>(streamId));
        }
        fail(result);
        return;
    }
    if (mState.load() == eClientStateLoggedIn) {
        if (stream->getType() == eStreamTypeScreen) {
            mOutputStreamStarted = true;
        }
        if (start) {
            mListener->onClientStreamStarted(this, streamId);
        } else {
            mListener->onClientStreamResumed(this, streamId);
        }
    }
    if (halt != kHaltNone) {
        reapplyHalt(*stream, streamId, halt);
    }
}

// The receiver started or resumed the stream and then took the pause or stop that followed the request; the stream
// manager, which has just followed the answer, follows the halt again (nothing more is sent). Without this the halt
// would be lost, since the start undoes it here, and the stream would be sent while the receiver holds it paused.
void Client::reapplyHalt(Stream& stream, uint32_t streamId, int halt) {
    const bool pause = halt == kHaltPause;
    logger().log(Logger::kLevelInfo, "Client #%u: STREAM #%u %s AGAIN (ASKED BEFORE THE ANSWER).", mUCID, streamId,
                 pause ? "PAUSED" : "STOPPED");
    if (stream.getType() == eStreamTypeScreen) {
        mOutputStreamStarted = false;
    }
    if (pause) {
        mStreamManager->pauseStream(streamId);
    } else {
        mStreamManager->stopStream(streamId);
    }
    if (mState.load() == eClientStateLoggedIn) {
        if (pause) {
            mListener->onClientStreamPaused(this, streamId);
        } else {
            mListener->onClientStreamStopped(this, streamId);
        }
    }
}

// Stop and pause: the stream manager first, then the receiver; the listener hears of it when logged in.
void Client::haltStream(Event& event, bool pause) {
    const uint32_t streamId = resolveStreamId(static_cast<uint32_t>(event.streamId));
    Stream* stream = findStream(streamId);
    if (stream == nullptr) {
        logMissingStream(streamId);
        return;
    }
    if (stream->getType() == eStreamTypeScreen) {
        mOutputStreamStarted = false;
    }
    // A start or resume of the stream still on its way is taken by the receiver before this halt.
    for (auto& [id, halt] : mHaltsAfterPlay) {
        const auto pending = mPendingRequests.find(id);
        if (pending != mPendingRequests.end() && pending->second == streamId) {
            // A pause after a stop leaves the stream stopped: the receiver pauses only a started stream.
            halt = pause && halt != kHaltStop ? kHaltPause : kHaltStop;
        }
    }
    if (pause) {
        mStreamManager->pauseStream(streamId);
    } else {
        mStreamManager->stopStream(streamId);
    }
    const uint32_t peerStreamId = stream->getPeerStreamId();
    const int result = sendBuilt([&](char* buffer, int capacity) {
        return pause ? buildFor(peerStreamId, initPauseStreamParams, buildPauseStreamNotification, buffer, capacity)
                     : buildFor(peerStreamId, initStopStreamParams, buildStopStreamNotification, buffer, capacity);
    });
    if (result != eErrorCodeSuccess) {
        failSend(result);
        return;
    }
    if (mState.load() == eClientStateLoggedIn) {
        if (pause) {
            mListener->onClientStreamPaused(this, streamId);
        } else {
            mListener->onClientStreamStopped(this, streamId);
        }
    }
}

void Client::handleStopStream(Event& event) {
    haltStream(event, false);
}

void Client::handlePauseStream(Event& event) {
    haltStream(event, true);
}

void Client::handleResumeStream(Event& event) {
    askStream(event, eRpcMethodResumeStream);
}

// StartStream and ResumeStream: the receiver's number of the stream and the position, as a request.
void Client::askStream(Event& event, int method) {
    askStream(static_cast<uint32_t>(event.streamId), event.position, method);
}

void Client::askStream(uint32_t requestedStreamId, int32_t position, int method) {
    const uint32_t streamId = resolveStreamId(requestedStreamId);
    const auto report = [&](int code) {
        if (method == eRpcMethodStartStream) {
            mListener->onClientStartStreamFailed(this, streamId, code);
        } else {
            mListener->onClientResumeStreamFailed(this, streamId, code);
        }
    };
    if (requestedStreamId == 0 && screenStreamOpening()) {
        mDeferredAsks.push_back({method, position});
        return;
    }
    Stream* stream = findStream(streamId);
    if (stream == nullptr) {
        logMissingStream(streamId);
        report(eErrorCodeNotExist);
        return;
    }
    StartStreamParams start;
    initStartStreamParams(&start);
    start.streamId = stream->getPeerStreamId();
    start.position = position;
    const ResumeStreamParams resume{start.streamId, start.position};
    sendStreamRequest(
        method, streamId,
        [&](int id, char* buffer, int capacity) {
            return method == eRpcMethodStartStream ? buildStartStreamRequest(&start, id, buffer, capacity)
                                                   : buildResumeStreamRequest(&resume, id, buffer, capacity);
        },
        report);
}

void Client::handleResumeStreamResult(Event& event) {
    applyStreamAnswer(event, eRpcMethodResumeStream, std::get<ResumeStreamResultParams>(event.record).errorCode);
}

void Client::handleMuteStream(Event& event) {
    const uint32_t streamId = resolveStreamId(static_cast<uint32_t>(event.streamId));
    Stream* stream = findStream(streamId);
    if (stream == nullptr) {
        logMissingStream(streamId);
        mListener->onClientResumeStreamFailed(this, streamId, eErrorCodeNotExist);
        return;
    }
    mStreamManager->muteStream(streamId);
    const int result = sendBuilt([&](char* buffer, int capacity) {
        return buildFor(stream->getPeerStreamId(), initMuteStreamParams, buildMuteStreamNotification, buffer, capacity);
    });
    if (result != eErrorCodeSuccess) {
        failSend(result);
        return;
    }
    mListener->onClientStreamMuted(this, streamId);
}

void Client::handleUnmuteStream(Event& event) {
    const uint32_t streamId = resolveStreamId(static_cast<uint32_t>(event.streamId));
    const auto report = [&](int code) {
        mListener->onClientUnmuteStreamFailed(this, static_cast<int32_t>(streamId), code);
    };
    Stream* stream = findStream(streamId);
    if (stream == nullptr) {
        logMissingStream(streamId);
        report(eErrorCodeNotExist);
        return;
    }
    mListener->onClientUnmuteStream(this, streamId);
    UnmuteStreamParams params;
    initUnmuteStreamParams(&params);
    params.streamId = stream->getPeerStreamId();
    sendStreamRequest(
        eRpcMethodUnmuteStream, streamId,
        [&](int id, char* buffer, int capacity) { return buildUnmuteStreamRequest(&params, id, buffer, capacity); },
        report);
}

void Client::handleUnmuteStreamResult(Event& event) {
    if (event.code != 0) {
        mListener->onClientUnmuteStreamFailed(this, -1, event.code);
        return;
    }
    const uint32_t peerStreamId = static_cast<uint32_t>(event.peerStreamId);
    const auto found = mPeerStreams.find(peerStreamId);
    if (found == mPeerStreams.end()) {
        logger().log(Logger::kLevelError, "Client #%u: THE STREAM (PSID=%u) IS NOT EXIST.", mUCID, peerStreamId);
        mListener->onClientUnmuteStreamFailed(this, -1, eErrorCodeNotExist);
        return;
    }
    if (findStream(found->second) == nullptr) {
        logMissingStream(found->second);
        mListener->onClientUnmuteStreamFailed(this, -1, eErrorCodeNotExist);
        return;
    }
    mListener->onClientStreamUnmuted(this, found->second);
}

void Client::handleLayoutRequest(Event& event) {
    const uint32_t streamId = resolveStreamId(static_cast<uint32_t>(event.streamId));
    Stream* stream = findStream(streamId);
    if (stream == nullptr) {
        logMissingStream(streamId);
        return;
    }
    const uint32_t peerStreamId = stream->getPeerStreamId();
    char buffer[kMessageCapacity];
    int result = eErrorCodeInvalid;
    switch (event.type) {
    case eClientEventFullScreen:
        result = buildFor(peerStreamId, initFullScreenParams, buildFullScreenNotification, buffer, sizeof(buffer));
        break;
    case eClientEventAutoLayout:
        result = buildFor(peerStreamId, initAutoLayoutParams, buildAutoLayoutNotification, buffer, sizeof(buffer));
        break;
    default: {
        SetStreamLayoutPositionParams params;
        initSetStreamLayoutPositionParams(&params);
        params.streamId = peerStreamId;
        params.position = event.position;
        result = buildSetStreamLayoutPositionNotification(&params, buffer, sizeof(buffer));
        break;
    }
    }
    if (result >= 0) {
        result = sendMessage(buffer);
    }
    if (result != eErrorCodeSuccess) {
        failSend(result);
    }
}

void Client::handleStreamLayoutChanged(Event& event) {
    const StreamLayoutChangedParams& params = std::get<StreamLayoutChangedParams>(event.record);
    const auto found = mPeerStreams.find(params.streamId);
    if (found == mPeerStreams.end()) {
        static LogRateLimit limit;
        logger().logLimited(limit, Logger::kLevelError, "Client #%u: THE STREAM (PSID=%u) IS NOT EXIST.", mUCID,
                            params.streamId);
        return;
    }
    const uint32_t streamId = found->second;
    if (findStream(streamId) == nullptr) {
        logMissingStream(streamId);
        return;
    }
    if (mState.load() != eClientStateLoggedIn) {
        return;
    }
    StreamLayoutRect rect;
    rect.x = params.x;
    rect.y = params.y;
    rect.width = params.width;
    rect.height = params.height;
    mStreamManager->setStreamLayout(streamId, static_cast<uint32_t>(params.position), &rect,
                                    static_cast<uint32_t>(params.numOfProjectings),
                                    static_cast<uint32_t>(params.fpsMaximum));
    mListener->onClientStreamLayoutChanged(this, streamId, params.position, &rect, params.numOfProjectings,
                                           params.fpsMaximum);
}

void Client::handleReqKeyFrame(Event& event) {
    const uint32_t peerStreamId = static_cast<uint32_t>(event.peerStreamId);
    const uint32_t streamId = streamIdOfPeer(peerStreamId);
    Stream* stream = findStream(streamId);
    if (stream == nullptr) {
        logMissingStream(streamId);
        mListener->onClientResumeStreamFailed(this, streamId, eErrorCodeNotExist);
        return;
    }
    const int result = sendBuilt([&](char* buffer, int capacity) {
        return buildFor(peerStreamId, initReqKeyFrameParams, buildReqKeyFrameNotification, buffer, capacity);
    });
    if (result != eErrorCodeSuccess) {
        failSend(result);
    }
}

void Client::attachWaitCheck(uint32_t now) {
    for (auto it = mAttachWaits.begin(); it != mAttachWaits.end();) {
        const uint32_t streamId = it->first;
        const uint32_t since = it->second;
        // A clock that reads less than at the start of the wait has wrapped: the wait is over as well.
        if (now >= since && now - since <= kAttachLimitMs) {
            ++it;
            continue;
        }
        logger().log(Logger::kLevelError, "Client #%u: WAITING FOR THE STREAM #%u TO ATTACH CHANNELS TIMEOUT.", mUCID,
                     streamId);
        it = mAttachWaits.erase(it);
        if (removeStream(streamId) != nullptr) {
            mListener->onClientStreamWillBeClosed(this, streamId);
            mStreamManager->closeStream(streamId);
            mListener->onClientStreamClosed(this, streamId);
        }
    }
    dropDeferredAsksUnlessOpening();
}

} // namespace PLX
