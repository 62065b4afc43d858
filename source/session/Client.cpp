#include "source/session/Client.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Library.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Random.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/ClientEvent.h"
#include "source/transport/RpcMethod.h"

#include <cstring>
#include <string.h>

namespace PLX {

namespace {

// Copies a text into a fixed field, cut to fit and always terminated.
template <size_t N> void copyText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    if (text != nullptr) {
        std::strncpy(field, text, N - 1);
    }
}

// Reads a text the application stored in the central store into a fixed field; empty when absent.
template <size_t N> void readStoreText(CentralStore* store, const char* key, char (&field)[N]) {
    std::memset(field, 0, N);
    if (store != nullptr && store->getData(key, field, static_cast<int32_t>(N - 1)) < 0) {
        std::memset(field, 0, N);
    }
}

} // namespace

Client::Client() = default;

Client::~Client() {
    close();
    {
        std::unique_lock<std::mutex> lock(mUseMutex);
        mUseEnded.wait(lock, [this] { return mUses == 0; });
    }
    logger().log(Logger::kLevelInfo, "Client #%u: RELEASED.", mUCID);
}

SetPinCodeConfigParams Client::getPinCodeConfig() const {
    std::lock_guard<std::mutex> lock(mPinCodeConfigMutex);
    return mPinCodeConfig;
}

void Client::setCACertificate(const char* text, int length) {
    if (text != nullptr && length > 0) {
        std::lock_guard<std::mutex> lock(mTlsMutex);
        mTls.caCertificate.assign(text, static_cast<size_t>(length));
    }
}

void Client::setCertificate(const char* text, int length) {
    if (text != nullptr && length > 0) {
        std::lock_guard<std::mutex> lock(mTlsMutex);
        mTls.certificate.assign(text, static_cast<size_t>(length));
    }
}

void Client::setPrivateKey(const char* text, int length) {
    if (text != nullptr && length > 0) {
        std::lock_guard<std::mutex> lock(mTlsMutex);
        mTls.privateKey.assign(text, static_cast<size_t>(length));
    }
}

void Client::setPrivateKeyPassword(const char* text, int length) {
    if (text != nullptr && length > 0) {
        std::lock_guard<std::mutex> lock(mTlsMutex);
        mTls.privateKeyPassword.assign(text, static_cast<size_t>(length));
    }
}

int Client::open(Listener* listener, StreamManager* streamManager) {
    if (listener == nullptr || streamManager == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr || isRunning()) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    mStreamManager = streamManager;
    mKickedOut = false;
    mHasPinCodeConfig = false;
    {
        std::lock_guard<std::mutex> lock(mPinCodeConfigMutex);
        initSetPinCodeConfigParams(&mPinCodeConfig);
    }
    explicit_bzero(mPinCode, sizeof(mPinCode));
    mPinCodeLength = 0;
    initLogInParams(&mLogInParams);
    initKeepAliveParams(&mKeepAlive);
    initServerKeepAliveParams(&mServerKeepAlive);
    initServerSetCapabilitiesParams(&mServerCapabilities);
    mServerCapabilitiesOpt.clear();
    initUpdateServerInformationsParams(&mServerInformations);
    initSetCapabilitiesParams(&mCapabilities);
    mCapabilities.osType = getOSType();
    mCapabilities.version = getLibraryVersion();
    readIdentity();
    mClientId = -1;
    mServerNonce = 0;
    mServerTimestamp = 0;
    explicit_bzero(mSessionKey, sizeof(mSessionKey));
    setState(eClientStateLoggedOut);
    mLastKeepAliveTime = 0;
    mLastKeepAliveRequestTime = 0;
    mLastClockSyncTime = 0;
    const int result = start();
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "Client #%u: OPEN FAILED.", mUCID);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "Client #%u: OPENED.", mUCID);
    return eErrorCodeSuccess;
}

void Client::readIdentity() {
    initUpdateClientInformationsParams(&mClientInformations);
    CentralStore* store = CentralStore::getInstance();
    readStoreText(store, kKeyAppName, mClientInformations.appName);
    readStoreText(store, kKeyAppVersion, mClientInformations.appVersion);
    readStoreText(store, kKeyVendor, mClientInformations.vendor);
    readStoreText(store, kKeyModel, mClientInformations.model);
    mClientInformations.osType = getOSType();
    mClientInformations.version = getLibraryVersion();
    int32_t appType = 0;
    if (store == nullptr || store->getInt32(kKeyAppType, &appType) != eErrorCodeSuccess) {
        appType = 0;
    }
    mClientInformations.appType = appType;
}

void Client::close() {
    stop();
    mClosing = true;
    for (const auto& [streamId, since] : mAttachWaits) {
        removeStream(streamId);
        if (mStreamManager != nullptr) {
            mStreamManager->closeStream(streamId);
        }
    }
    mAttachWaits.clear();
    for (const auto& [id, pending] : mPendingOpens) {
        if (mCommandChannel) {
            mCommandChannel->removeRequest(id);
        }
        if (mStreamManager != nullptr) {
            mStreamManager->closeStream(pending.stream->getStreamId());
        }
    }
    mPendingOpens.clear();
    mDeferredAsks.clear();
    for (const auto& [streamId, stream] : mStreams) {
        if (mStreamManager != nullptr) {
            mStreamManager->closeStream(streamId);
        }
    }
    mPeerStreams.clear();
    mStreams.clear();
    mPendingRequests.clear();
    mHaltsAfterPlay.clear();
    mChannelRetries.clear();
    closeHIDChannel();
    closeMediaChannel();
    if (mCommandChannel) {
        mCommandChannel->close();
        mCommandChannel.reset();
    }
    setState(eClientStateClosed);
    mConnectedTime = 0;
    mDisconnectedTime = 0;
    {
        std::lock_guard<std::mutex> lock(mTlsMutex);
        mTls = TlsMaterial{};
        mChannelTls = TlsMaterial{};
    }
    explicit_bzero(mPinCode, sizeof(mPinCode));
    explicit_bzero(mLogInParams.pinCode, sizeof(mLogInParams.pinCode));
    explicit_bzero(mSessionKey, sizeof(mSessionKey));
    logger().log(Logger::kLevelInfo, "Client #%u: CLOSED.", mUCID);
    mListener = nullptr;
    mStreamManager = nullptr;
    std::memset(mPeerHost, 0, sizeof(mPeerHost));
    mPeerPort = 0;
}

void Client::beginUse() {
    std::lock_guard<std::mutex> lock(mUseMutex);
    ++mUses;
}

void Client::endUse() {
    std::lock_guard<std::mutex> lock(mUseMutex);
    if (--mUses == 0) {
        mUseEnded.notify_all();
    }
}

int Client::start() {
    return mLoop.start(
        [this](Event& event) {
            dispatchEvent(event);
            event.complete();
        },
        [this](uint32_t now) { onTick(now); });
}

void Client::stop() {
    mLoop.stop();
}

int Client::postEvent(Event* event) {
    EventLoop<Event, WorkerEventRelease<Event>>::Pointer queued(event);
    const int result = mLoop.post(queued);
    // A refused record stays the caller's.
    queued.release();
    return result;
}

int Client::post(uint32_t type) {
    return post(type, [](Event&) {});
}

const EventTable<Client, Client::Event, Client::eClientEventCount> Client::kEvents(
    &Client::handleNop,
    {
        {eClientEventRequestTimeout, &Client::handleRequestTimeout},
        {eClientEventErrorResponse, &Client::handleErrorResponse},
        {eClientEventResponse, &Client::handleResponse},
        {eClientEventReadTimeout, &Client::handleReadTimeout},
        {eClientEventChannelError, &Client::handleChannelError},
        {eClientEventConnect, &Client::handleConnect},
        {eClientEventConnected, &Client::handleConnected},
        {eClientEventConnectFailed, &Client::handleConnectFailed},
        {eClientEventDisconnect, &Client::handleDisconnect},
        {eClientEventDisconnected, &Client::handleDisconnected},
        {eClientEventServerCapabilities, &Client::handleServerCapabilities},
        {eClientEventServerInformations, &Client::handleServerInformations},
        {eClientEventPinCodeConfig, &Client::handlePinCodeConfig},
        {eClientEventLogIn, &Client::handleLogIn},
        {eClientEventLogInResult, &Client::handleLogInResult},
        {eClientEventLogOut, &Client::handleLogOut},
        {eClientEventKeepAliveTick, &Client::handleKeepAliveTick},
        {eClientEventKeepAlive, &Client::handleKeepAlive},
        {eClientEventOpenStream, &Client::handleOpenStream},
        {eClientEventOpenStreamResult, &Client::handleOpenStreamResult},
        {eClientEventStreamReady, &Client::handleStreamReady},
        {eClientEventStreamError, &Client::handleStreamError},
        {eClientEventCloseStream, &Client::handleCloseStream},
        {eClientEventStartStream, &Client::handleStartStream},
        {eClientEventStartStreamResult, &Client::handleStartStreamResult},
        {eClientEventStopStream, &Client::handleStopStream},
        {eClientEventPauseStream, &Client::handlePauseStream},
        {eClientEventResumeStream, &Client::handleResumeStream},
        {eClientEventResumeStreamResult, &Client::handleResumeStreamResult},
        {eClientEventMuteStream, &Client::handleMuteStream},
        {eClientEventUnmuteStream, &Client::handleUnmuteStream},
        {eClientEventUnmuteStreamResult, &Client::handleUnmuteStreamResult},
        {eClientEventFullScreen, &Client::handleLayoutRequest},
        {eClientEventAutoLayout, &Client::handleLayoutRequest},
        {eClientEventSetStreamLayoutPosition, &Client::handleLayoutRequest},
        {eClientEventStreamLayoutChanged, &Client::handleStreamLayoutChanged},
        {eClientEventLock, &Client::handleLock},
        {eClientEventUnlock, &Client::handleUnlock},
        {eClientEventSetRemoteViewEnable, &Client::handleSetRemoteViewEnable},
        {eClientEventKickOut, &Client::handleKickOut},
        {eClientEventReqMuteStream, &Client::handleReceiverStreamRequest},
        {eClientEventReqUnmuteStream, &Client::handleReceiverStreamRequest},
        {eClientEventReqStartStream, &Client::handleReceiverStreamRequest},
        {eClientEventReqStopStream, &Client::handleReceiverStreamRequest},
        {eClientEventReqPauseStream, &Client::handleReceiverStreamRequest},
        {eClientEventReqResumeStream, &Client::handleReceiverStreamRequest},
        {eClientEventReqKeyFrame, &Client::handleReqKeyFrame},
        {eClientEventReqSetStreamLayoutPosition, &Client::handleReceiverStreamRequest},
        {eClientEventForwardMessage, &Client::handleForwardMessage},
        {eClientEventForwardServerMessage, &Client::handleForwardServerMessage, eRpcMethodForwardServerMessage},
        {eClientEventSendImage, &Client::handleSendImage},
        {eClientEventNotifyRemoteViewCount, &Client::handleNotifyRemoteViewCount, eRpcMethodNotifyRemoteViewCount},
        {eClientEventRefreshModeratorInformations, &Client::handleModeratorRequest,
         eRpcMethodRefreshModeratorInformations},
        {eClientEventNotifyModeratorInformations, &Client::handleNotifyModeratorInformations,
         eRpcMethodNotifyModeratorInformations},
        {eClientEventNotifyClientLogIn, &Client::handleModeratorStream, eRpcMethodNotifyClientLogIn},
        {eClientEventNotifyClientLogOut, &Client::handleModeratorStream, eRpcMethodNotifyClientLogOut},
        {eClientEventNotifyStreamOpened, &Client::handleModeratorStream, eRpcMethodNotifyStreamOpened},
        {eClientEventNotifyStreamClosed, &Client::handleModeratorStream, eRpcMethodNotifyStreamClosed},
        {eClientEventNotifyStreamStarted, &Client::handleModeratorStream, eRpcMethodNotifyStreamStarted},
        {eClientEventNotifyStreamStopped, &Client::handleModeratorStream, eRpcMethodNotifyStreamStopped},
        {eClientEventNotifyStreamPaused, &Client::handleModeratorStream, eRpcMethodNotifyStreamPaused},
        {eClientEventNotifyStreamResumed, &Client::handleModeratorStream, eRpcMethodNotifyStreamResumed},
        {eClientEventNotifyStreamMuted, &Client::handleModeratorStream, eRpcMethodNotifyStreamMuted},
        {eClientEventNotifyStreamUnmuted, &Client::handleModeratorStream, eRpcMethodNotifyStreamUnmuted},
        {eClientEventNotifyStreamLayoutChanged, &Client::handleModeratorStream, eRpcMethodNotifyStreamLayoutChanged},
        {eClientEventReqSetRemoteView, &Client::handleModeratorRequest, eRpcMethodReqSetRemoteView},
        {eClientEventReqSwapStreamLayoutPosition, &Client::handleModeratorRequest,
         eRpcMethodReqSwapStreamLayoutPosition},
        {eClientEventReq2KickOut, &Client::handleModeratorRequest, eRpcMethodReq2KickOut},
        {eClientEventReq2StartStream, &Client::handleModeratorRequest, eRpcMethodReq2StartStream},
        {eClientEventReq2StopStream, &Client::handleModeratorRequest, eRpcMethodReq2StopStream},
        {eClientEventReq2PauseStream, &Client::handleModeratorRequest, eRpcMethodReq2PauseStream},
        {eClientEventReq2ResumeStream, &Client::handleModeratorRequest, eRpcMethodReq2ResumeStream},
        {eClientEventReq2MuteStream, &Client::handleModeratorRequest, eRpcMethodReq2MuteStream},
        {eClientEventReq2UnmuteStream, &Client::handleModeratorRequest, eRpcMethodReq2UnmuteStream},
        {eClientEventReq2SetStreamLayoutPosition, &Client::handleModeratorRequest,
         eRpcMethodReq2SetStreamLayoutPosition},
        {eClientEventReq2KickOutAll, &Client::handleModeratorRequest, eRpcMethodReq2KickOutAll},
        {eClientEventReq2StopAll, &Client::handleModeratorRequest, eRpcMethodReq2StopAll},
        {eClientEventReq2MuteAll, &Client::handleModeratorRequest, eRpcMethodReq2MuteAll},
        {eClientEventReq2UnmuteAll, &Client::handleModeratorRequest, eRpcMethodReq2UnmuteAll},
        {eClientEventVCAvailable, &Client::handleVCAvailable},
        {eClientEventVCUnavailable, &Client::handleVCUnavailable},
        {eClientEventResetChannel, &Client::handleResetChannel},
    });

void Client::onTick(uint32_t now) {
    Event tick;
    tick.type = eClientEventKeepAliveTick;
    dispatchEvent(tick);
    attachWaitCheck(now);
    runDueChannelRetries(now);
}

void Client::dispatchEvent(Event& event) {
    kEvents.dispatch(*this, event);
}

void Client::dispatchNested(uint32_t type, int32_t streamId, int32_t position) {
    Event nested;
    nested.type = type;
    nested.streamId = streamId;
    nested.position = position;
    dispatchEvent(nested);
}

const char* Client::stateWord(int32_t state) const {
    switch (state) {
    case eClientStateClosed:
        return "CLOSED";
    case eClientStateLoggedOut:
        return "LOGGED-OUT";
    case eClientStateLoggingIn:
        return "LOGGING-IN";
    case eClientStateLoggedIn:
        return "LOGGED-IN";
    default:
        return "UNKNOWN";
    }
}

void Client::setState(int32_t state) {
    mState = state;
}

int Client::sendMessage(const char* json) {
    if (!mCommandChannel) {
        return eErrorCodeNotInitialized;
    }
    return mCommandChannel->send(json);
}

int Client::sendBuilt(const std::function<int(char*, int)>& build) {
    char buffer[kMessageCapacity];
    const int built = build(buffer, sizeof(buffer));
    const int result = built >= 0 ? sendMessage(buffer) : built;
    // A LogIn carries the proof: nothing of it stays on the stack.
    explicit_bzero(buffer, sizeof(buffer));
    return result;
}

void Client::failSend(int result) {
    logger().log(Logger::kLevelError, "Client #%u: Send RPC command failed. (%d)", mUCID, result);
    // A send that met a closed or broken connection: a receiver that closes may have said why just before (a
    // kick-out and its reason), and that is still waiting to be read. The connection's reading ends the session
    // once it has taken in what arrived, as when the receiver closes between two sends. A send that ran out of
    // time, or failed before reaching the connection, ends the session here.
    if (mCommandChannel && (result == eErrorCodeEof || result == eErrorCodeFault)) {
        return;
    }
    tearDown(result);
}

void Client::dropCommandChannel() {
    if (!mCommandChannel) {
        return;
    }
    mListener->onClientWillDisconnect(this);
    closeStreamsAndChannels();
    mCommandChannel->close();
    mListener->onClientDisconnected(this);
    mCommandChannel.reset();
}

void Client::tearDown(int error) {
    mListener->onClientError(this, error);
    mListener->onClientWillDisconnect(this);
    closeStreamsAndChannels();
    if (mCommandChannel) {
        mCommandChannel->close();
    }
    setState(eClientStateClosed);
    mListener->onClientDisconnected(this);
    mCommandChannel.reset();
}

int Client::registerRequest(const char* method) {
    if (!mCommandChannel) {
        return eErrorCodeNoResources;
    }
    const int id = mCommandChannel->addRequest(method);
    return id > 0 ? id : eErrorCodeNoResources;
}

int Client::addRequest(int id, uint32_t streamId) {
    const auto found = mPendingRequests.find(id);
    if (found != mPendingRequests.end()) {
        logger().log(Logger::kLevelError, "Client #%u: THE REQUEST ID %d IS EXIST. (%u, %u)", mUCID, id, found->second,
                     streamId);
        return eErrorCodeExist;
    }
    mPendingRequests[id] = streamId;
    return eErrorCodeSuccess;
}

int Client::removeRequest(int id) {
    const auto found = mPendingRequests.find(id);
    if (found == mPendingRequests.end()) {
        return -1;
    }
    const int streamId = static_cast<int>(found->second);
    mPendingRequests.erase(found);
    return streamId;
}

int Client::addStream(uint32_t streamId, uint32_t peerStreamId, Stream* stream) {
    if (mStreams.count(streamId) != 0) {
        return eErrorCodeExist;
    }
    mStreams[streamId] = stream;
    mPeerStreams[peerStreamId] = streamId;
    logger().log(Logger::kLevelInfo, "Client #%u: STREAM ADDED: SID=%u, PSID=%u.", mUCID, streamId, peerStreamId);
    return eErrorCodeSuccess;
}

Stream* Client::removeStream(uint32_t streamId) {
    const auto found = mStreams.find(streamId);
    if (found == mStreams.end()) {
        return nullptr;
    }
    Stream* stream = found->second;
    const uint32_t peerStreamId = stream->getPeerStreamId();
    mPeerStreams.erase(peerStreamId);
    mStreams.erase(found);
    logger().log(Logger::kLevelInfo, "Client #%u: STREAM REMOVED: SID=%u, PSID=%u.", mUCID, streamId, peerStreamId);
    return stream;
}

void Client::closeAllStreams() {
    abortPendingStreams();
    closeOpenedStreams();
}

void Client::abortPendingStreams() {
    for (const auto& [streamId, since] : mAttachWaits) {
        Stream* stream = removeStream(streamId);
        mListener->onClientOpenStreamFailed(this, static_cast<int32_t>(streamId),
                                            stream != nullptr ? stream->getType() : 0, eErrorCodeInterrupted);
        mStreamManager->closeStream(streamId);
    }
    mAttachWaits.clear();
    for (const auto& [id, pending] : mPendingOpens) {
        if (mCommandChannel) {
            mCommandChannel->removeRequest(id);
        }
        const uint32_t streamId = pending.stream->getStreamId();
        mListener->onClientOpenStreamFailed(this, static_cast<int32_t>(streamId), pending.stream->getType(),
                                            eErrorCodeInterrupted);
        mStreamManager->closeStream(streamId);
    }
    mPendingOpens.clear();
    mDeferredAsks.clear();
}

void Client::closeOpenedStreams() {
    for (const auto& [streamId, stream] : mStreams) {
        mListener->onClientStreamWillBeClosed(this, streamId);
        mStreamManager->closeStream(streamId);
        mListener->onClientStreamClosed(this, streamId);
    }
    mPeerStreams.clear();
    mStreams.clear();
}

void Client::closeStreamsAndChannels() {
    closeAllStreams();
    closeHIDChannel();
    closeMediaChannel();
    mChannelRetries.clear();
}

int Client::connect(const char* host, uint16_t port) {
    if (!isRunning()) {
        return eErrorCodeNotInitialized;
    }
    if (host == nullptr || host[0] == '\0' || port == 0) {
        return eErrorCodeInvalid;
    }
    return post(eClientEventConnect, [&](Event& event) {
        event.text.assign(host, strnlen(host, kHostCapacity - 1));
        event.port = port;
    });
}

int Client::disconnect() {
    return post(eClientEventDisconnect);
}

int Client::logIn(const char* userName, const uint8_t* code, int32_t length) {
    if (!isRunning()) {
        return eErrorCodeNotInitialized;
    }
    if (userName == nullptr || strnlen(userName, kMaxUserNameLength + 1) > kMaxUserNameLength ||
        length > kMaxPinCodeLength || (code == nullptr && length > 0)) {
        return eErrorCodeInvalid;
    }
    return post(eClientEventLogIn, [&](Event& event) {
        event.text = userName;
        if (length > 0) {
            std::memcpy(event.secret.data(), code, static_cast<size_t>(length));
        }
        event.code = length;
    });
}

int Client::logOut() {
    return post(eClientEventLogOut);
}

int Client::openStream(int32_t type, const char* name, int32_t width, int32_t height, int32_t videoCodec,
                       int32_t sampleRate, int32_t channels, int32_t bitsPerChannel, int32_t framesPerChunk,
                       int32_t audioCodec, int32_t position, Stream::VideoDataListener* videoListener,
                       Stream::AudioDataListener* audioListener) {
    if (!isRunning()) {
        return eErrorCodeNotInitialized;
    }
    if (name == nullptr || strnlen(name, kRpcNameLength) >= kRpcNameLength) {
        return eErrorCodeInvalid;
    }
    return post(eClientEventOpenStream, [&](Event& event) {
        OpenStreamParams params;
        initOpenStreamParams(&params);
        params.type = type;
        copyText(params.name, name);
        params.encryptionType = kDataEncryptionChaCha20;
        params.videoCodec = videoCodec;
        params.width = width;
        params.height = height;
        params.audioCodec = audioCodec;
        params.sampleRate = sampleRate;
        params.numOfChannels = channels;
        params.bitsPerChannel = bitsPerChannel;
        params.framesPerChunk = framesPerChunk;
        params.position = position;
        params.videoNonce = randomNonce();
        params.audioNonce = randomNonce();
        event.record = params;
        event.videoListener = videoListener;
        event.audioListener = audioListener;
    });
}

int Client::closeStream(uint32_t streamId) {
    return post(eClientEventCloseStream, [&](Event& event) { event.streamId = static_cast<int32_t>(streamId); });
}

int Client::startStream(uint32_t streamId, int32_t position) {
    return post(eClientEventStartStream, [&](Event& event) {
        event.streamId = static_cast<int32_t>(streamId);
        event.position = position;
    });
}

int Client::stopStream(uint32_t streamId) {
    return post(eClientEventStopStream, [&](Event& event) { event.streamId = static_cast<int32_t>(streamId); });
}

int Client::pauseStream(uint32_t streamId) {
    return post(eClientEventPauseStream, [&](Event& event) { event.streamId = static_cast<int32_t>(streamId); });
}

int Client::resumeStream(uint32_t streamId, int32_t position) {
    return post(eClientEventResumeStream, [&](Event& event) {
        event.streamId = static_cast<int32_t>(streamId);
        event.position = position;
    });
}

int Client::reqKeyFrame(uint32_t peerStreamId) {
    return post(eClientEventReqKeyFrame,
                [&](Event& event) { event.peerStreamId = static_cast<int32_t>(peerStreamId); });
}

int Client::mute(uint32_t streamId) {
    return post(eClientEventMuteStream, [&](Event& event) { event.streamId = static_cast<int32_t>(streamId); });
}

int Client::unmute(uint32_t streamId) {
    return post(eClientEventUnmuteStream, [&](Event& event) { event.streamId = static_cast<int32_t>(streamId); });
}

int Client::fullScreen(uint32_t streamId) {
    return post(eClientEventFullScreen, [&](Event& event) { event.streamId = static_cast<int32_t>(streamId); });
}

int Client::autoLayout(uint32_t streamId) {
    return post(eClientEventAutoLayout, [&](Event& event) { event.streamId = static_cast<int32_t>(streamId); });
}

int Client::setStreamLayoutPosition(uint32_t streamId, int32_t position) {
    return post(eClientEventSetStreamLayoutPosition, [&](Event& event) {
        event.streamId = static_cast<int32_t>(streamId);
        event.position = position;
    });
}

int Client::forwardMessage(const char* json) {
    if (!isRunning()) {
        return eErrorCodeNotInitialized;
    }
    if (json == nullptr || json[0] == '\0' || strnlen(json, kForwardMessageLimit) >= kForwardMessageLimit) {
        return eErrorCodeInvalid;
    }
    return post(eClientEventForwardMessage, [&](Event& event) { event.text = json; });
}

int Client::sendImage(uint32_t streamId, int32_t imageType, int32_t width, int32_t height, const uint8_t* data,
                      uint32_t size) {
    if (!isMediaChannelOpened()) {
        return eErrorCodeNotSupported;
    }
    if (data == nullptr || size < 1 || size > kMaxImageSize) {
        return eErrorCodeInvalid;
    }
    if (!mMediaReady.load()) {
        return eErrorCodeTryAgain;
    }
    // The worker would wait for itself.
    if (mLoop.isWorkerThread()) {
        return eErrorCodeBusy;
    }
    ConditionVariable done;
    const int posted = post(eClientEventSendImage, [&](Event& event) {
        event.completion = &done;
        event.streamId = static_cast<int32_t>(streamId);
        event.imageType = imageType;
        event.width = width;
        event.height = height;
        event.data = data;
        event.size = size;
    });
    if (posted != eErrorCodeSuccess) {
        return posted;
    }
    done.wait();
    return done.getIntArg1();
}

int Client::refreshModeratorInformations() {
    return post(eClientEventRefreshModeratorInformations);
}

int Client::reqSetRemoteView(int32_t value) {
    return post(eClientEventReqSetRemoteView, [&](Event& event) { event.code = value; });
}

int Client::reqSwapStreamLayoutPosition(uint32_t fromClientId, uint32_t fromStreamId, uint32_t toClientId,
                                        uint32_t toStreamId) {
    return post(eClientEventReqSwapStreamLayoutPosition, [&](Event& event) {
        event.values = {fromClientId, fromStreamId, toClientId, toStreamId};
    });
}

int Client::req2KickOut(uint32_t clientId, int32_t reason) {
    return post(eClientEventReq2KickOut, [&](Event& event) {
        event.values[0] = clientId;
        event.code = reason;
    });
}

int Client::req2StartStream(uint32_t streamId, int32_t position) {
    return post(eClientEventReq2StartStream, [&](Event& event) {
        event.values[0] = streamId;
        event.position = position;
    });
}

int Client::req2StopStream(uint32_t streamId) {
    return post(eClientEventReq2StopStream, [&](Event& event) { event.values[0] = streamId; });
}

int Client::req2PauseStream(uint32_t streamId) {
    return post(eClientEventReq2PauseStream, [&](Event& event) { event.values[0] = streamId; });
}

int Client::req2ResumeStream(uint32_t streamId) {
    return post(eClientEventReq2ResumeStream, [&](Event& event) { event.values[0] = streamId; });
}

int Client::req2MuteStream(uint32_t clientId, uint32_t streamId) {
    return post(eClientEventReq2MuteStream, [&](Event& event) { event.values = {clientId, streamId, 0, 0}; });
}

int Client::req2UnmuteStream(uint32_t clientId, uint32_t streamId) {
    return post(eClientEventReq2UnmuteStream, [&](Event& event) { event.values = {clientId, streamId, 0, 0}; });
}

int Client::req2SetStreamLayoutPosition(uint32_t clientId, uint32_t streamId, int32_t position) {
    return post(eClientEventReq2SetStreamLayoutPosition, [&](Event& event) {
        event.values = {clientId, streamId, 0, 0};
        event.position = position >= 1 && position <= kRpcPositionMaximum ? position : 1;
    });
}

int Client::req2KickOutAll(int32_t value) {
    return post(eClientEventReq2KickOutAll, [&](Event& event) { event.code = value; });
}

int Client::req2StopAll() {
    return post(eClientEventReq2StopAll);
}

int Client::req2MuteAll() {
    return post(eClientEventReq2MuteAll);
}

int Client::req2UnmuteAll() {
    return post(eClientEventReq2UnmuteAll);
}

int Client::resetChannel(int32_t streamId, int32_t channelType, int32_t reason) {
    return postChannelReset(streamId, channelType, reason, false);
}

int Client::postChannelReset(int32_t streamId, int32_t channelType, int32_t reason, bool afterFailure) {
    return post(eClientEventResetChannel, [&](Event& event) {
        event.peerStreamId = -1;
        event.streamId = streamId;
        event.code = reason;
        event.channelType = channelType;
        event.afterFailure = afterFailure;
    });
}

int Client::kickOut(int32_t reason) {
    return post(eClientEventKickOut, [&](Event& event) { event.code = reason; });
}

void Client::handleNop(Event&) {}

} // namespace PLX
