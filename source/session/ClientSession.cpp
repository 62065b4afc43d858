// The session's own life: connecting the command channel, the identity and capability exchange, the login-code
// challenge and the log-in, logging out and disconnecting, the command channel's failure reports, keep-alive,
// clock pairs and the silence limits.

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Logger.h"
#include "source/Utils/PooledThread.h"
#include "source/Utils/Random.h"
#include "source/session/Client.h"
#include "source/session/ClientEvent.h"
#include "source/transport/RpcMethod.h"

#include <cstring>
#include <string.h>
#include <system_error>

namespace PLX {

namespace {

// A zeroed result record that carries only the refusal's code.
template <typename Params> Params refusal(int32_t Params::*field, int32_t code) {
    Params params{};
    params.*field = code;
    return params;
}

uint64_t wallClockMs() {
    return static_cast<uint64_t>(currentTimeMs());
}

} // namespace

uint32_t Client::keepAliveIntervalMs() const {
    return mClientInformations.appType == eAppTypeButtonClient ? kButtonKeepAliveIntervalMs : kKeepAliveIntervalMs;
}

uint32_t Client::loggedInSilenceMs() const {
    return mClientInformations.appType == eAppTypeButtonClient ? kButtonLoggedInSilenceMs : kLoggedInSilenceMs;
}

void Client::handleConnect(Event& event) {
    const char* host = event.text.c_str();
    logger().log(Logger::kLevelInfo, "Client #%u: CONNECTING TO %s:%u...", mUCID, host, event.port);
    mListener->onClientWillConnectTo(this, host, event.port);
    // A live command channel is never replaced: the second connect is refused and the session goes on.
    if (mCommandChannel) {
        logger().log(Logger::kLevelError, "Client #%u: CONNECT TO %s:%u FAILED.", mUCID, host, event.port);
        mListener->onClientConnectionFailed(this, eErrorCodeBusy);
        return;
    }
    mClosing = false;
    mPeerFlooded = false;
    int result = kRefusedPortError;
    if (event.port != kRefusedPort) {
        std::strncpy(mPeerHost, host, kHostCapacity - 1);
        mPeerHost[kHostCapacity - 1] = '\0';
        mPeerPort = event.port;
        bool ownCertificate = false;
        {
            std::lock_guard<std::mutex> lock(mTlsMutex);
            ownCertificate = !mTls.certificate.empty();
            if (ownCertificate) {
                mChannelTls = mTls;
            } else {
                const KeyMaterial& material = KeyMaterial::shared();
                mChannelTls.caCertificate = material.trustList();
                mChannelTls.certificate = material.clientCertificate();
                mChannelTls.privateKey = material.clientKey();
                mChannelTls.privateKeyPassword = material.clientKeyPassword();
            }
            mChannelTls.dhParameters = KeyMaterial::shared().dhParameters();
        }
        if (ownCertificate) {
            logger().log(Logger::kLevelInfo, "use the specified client certificate.");
        }
        const auto textOrNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
        mCommandChannel = std::make_unique<CommandChannel>(
            mChannelTls.caCertificate.c_str(), mChannelTls.certificate.c_str(), mChannelTls.privateKey.c_str(),
            textOrNull(mChannelTls.privateKeyPassword), textOrNull(mChannelTls.dhParameters), mVerifyPeer.load());
        result = mCommandChannel->open(this, mPeerHost, mPeerPort, 0, 0, &mCapabilities, &mClientInformations);
        if (result == eErrorCodeSuccess) {
            logger().log(Logger::kLevelInfo, "Client #%u: CMD=%p.", mUCID, static_cast<void*>(mCommandChannel.get()));
            return;
        }
    }
    // Every failed attempt is reported, so the owner releases the client and a later connect finds no session.
    logger().log(Logger::kLevelError, "Client #%u: CONNECT TO %s:%u FAILED.", mUCID, host, event.port);
    setState(eClientStateClosed);
    mListener->onClientConnectionFailed(this, result);
    mCommandChannel.reset();
    std::memset(mPeerHost, 0, sizeof(mPeerHost));
    mPeerPort = 0;
}

void Client::handleConnected(Event&) {
    logger().log(Logger::kLevelInfo, "Client #%u: CONNECTED.", mUCID);
    mConnectedTime = uptimeMs();
    setState(eClientStateLoggedOut);
    mLastKeepAliveTime = mConnectedTime;
    if (mCommandChannel) {
        int result = sendBuilt([this](char* buffer, int capacity) {
            return buildUpdateClientInformationsNotification(&mClientInformations, buffer, capacity);
        });
        if (result == eErrorCodeSuccess) {
            mCapabilities.nonce = randomNonce();
            mCapabilities.timestamp = wallClockMs();
            result = sendBuilt([this](char* buffer, int capacity) {
                return buildSetCapabilitiesNotification(&mCapabilities, buffer, capacity);
            });
        }
        if (result != eErrorCodeSuccess) {
            failSend(result);
            return;
        }
    }
    mListener->onClientConnected(this);
}

void Client::handleConnectFailed(Event& event) {
    logger().log(Logger::kLevelError, "Client #%u: CONNECT FAILED. (%d)", mUCID, event.code);
    if (mCommandChannel) {
        mListener->onClientConnectionFailed(this, event.code);
        mCommandChannel->close();
        mCommandChannel.reset();
    }
}

void Client::handleDisconnect(Event&) {
    logger().log(Logger::kLevelInfo, "Client #%u: DISCONNECT.", mUCID);
    if (mState.load() == eClientStateClosed) {
        logger().log(Logger::kLevelError, "Client #%u: ****** DISCONNECT ON THE CLOSED STATE. ******", mUCID);
    }
    dispatchNested(eClientEventLogOut, 0);
    mClosing = true;
    mListener->onClientWillDisconnect(this);
    closeStreamsAndChannels();
    if (!mKickedOut && mCommandChannel) {
        const int result = sendBuilt(
            [](char* buffer, int capacity) { return buildIntNotification(eRpcMethodByeBye, 0, buffer, capacity); });
        if (result != eErrorCodeSuccess) {
            logger().log(Logger::kLevelError, "Client #%u: Send RPC command failed. (%d)", mUCID, result);
            mListener->onClientError(this, result);
        }
    }
    setState(eClientStateClosed);
    if (mCommandChannel) {
        mCommandChannel->close();
    }
    mListener->onClientDisconnected(this);
}

void Client::handleDisconnected(Event&) {
    logger().log(Logger::kLevelInfo, "Client #%u: DISCONNECTED.", mUCID);
    mDisconnectedTime = uptimeMs();
    setState(eClientStateClosed);
    mListener->onClientDisconnected(this);
}

void Client::handleServerCapabilities(Event& event) {
    if (mState.load() == eClientStateClosed) {
        logger().log(Logger::kLevelError, "Client #%u: ****** SET CAPABILITIES ON THE CLOSED STATE. ******", mUCID);
        return;
    }
    mServerCapabilities = std::get<ServerSetCapabilitiesParams>(event.record);
    mServerCapabilitiesOpt = event.text;
    if (mClientInformations.appType == eAppTypeModeratorClient &&
        (mServerCapabilities.features & kServerFeatureMediaChannel) == 0) {
        disconnect();
        kickOut(kKickOutReasonNoMediaChannel);
        return;
    }
    mListener->onClientSetCapabilities(this, &mServerCapabilities, mServerCapabilitiesOpt.c_str());
}

void Client::handleServerInformations(Event& event) {
    if (mState.load() == eClientStateClosed) {
        logger().log(Logger::kLevelError, "Client #%u: ****** SERVER INFORMATIONS ON THE CLOSED STATE. ******", mUCID);
        return;
    }
    mServerInformations = std::get<UpdateServerInformationsParams>(event.record);
    mListener->onClientUpdateServerInformations(this, &mServerInformations);
}

void Client::handlePinCodeConfig(Event& event) {
    if (mState.load() == eClientStateClosed) {
        logger().log(Logger::kLevelError, "Client #%u: ****** PIN CODE CONFIG ON THE CLOSED STATE. ******", mUCID);
        return;
    }
    SetPinCodeConfigParams config = std::get<SetPinCodeConfigParams>(event.record);
    {
        std::lock_guard<std::mutex> lock(mPinCodeConfigMutex);
        mPinCodeConfig = config;
    }
    logger().log(Logger::kLevelInfo, "Client #%u: PIN CODE CONFIG: {%d, %d}.", mUCID, config.pinCodeType,
                 config.pinCodeLen);
    mHasPinCodeConfig = true;
    mListener->onClientSetPinCodeConfig(this, &config);
}

void Client::handleLogIn(Event& event) {
    const int32_t state = mState.load();
    if (state == eClientStateLoggingIn || state == eClientStateLoggedIn) {
        return;
    }
    if (state == eClientStateClosed) {
        mListener->onClientLoginFailed(this, eErrorCodeInvalid);
        return;
    }
    setState(eClientStateLoggingIn);
    mHasPinCodeConfig = false;
    const int32_t codeLength = event.code;
    explicit_bzero(mPinCode, sizeof(mPinCode));
    if (codeLength > 0) {
        std::memcpy(mPinCode, event.secret.data(), static_cast<size_t>(codeLength));
    }
    mPinCodeLength = codeLength;

    initLogInParams(&mLogInParams);
    std::strncpy(mLogInParams.username, event.text.c_str(), kRpcNameLength - 1);
    mLogInParams.pinCodeLength = kPinCodeDigestLength;
    mLogInParams.nonce = randomNonce();
    mLogInParams.timestamp = wallClockMs();
    mHIDNonce = randomNonce();
    mLogInParams.hidNonce = mHIDNonce;
    mMediaNonce = randomNonce();
    mLogInParams.mediaNonce = mMediaNonce;
    SetPinCodeConfigParams challenge = getPinCodeConfig();
    computePinCodeDigest(&mCapabilities, &mServerCapabilities, &challenge, mLogInParams.username, mPinCode,
                         mPinCodeLength, mLogInParams.nonce, mLogInParams.timestamp, mLogInParams.pinCode);

    // A request that cannot be numbered is a failure, never reported as success.
    const int id = mCommandChannel ? mCommandChannel->addRequest(rpcMethodName(eRpcMethodLogIn))
                                   : static_cast<int>(eErrorCodeNotInitialized);
    if (id <= 0) {
        setState(eClientStateLoggedOut);
        mListener->onClientLoginFailed(this, id < 0 ? id : static_cast<int>(eErrorCodeNoResources));
        return;
    }
    const int result =
        sendBuilt([&](char* buffer, int capacity) { return buildLogInRequest(&mLogInParams, id, buffer, capacity); });
    if (result == eErrorCodeSuccess) {
        return;
    }
    logger().log(Logger::kLevelError, "Client #%u: Send RPC command failed. (%d)", mUCID, result);
    mCommandChannel->removeRequest(id);
    mListener->onClientLoginFailed(this, result);
    tearDown(result);
}

void Client::failLogIn(int error, const SetPinCodeConfigParams* challenge) {
    setState(eClientStateLoggedOut);
    mListener->onClientLoginFailed(this, error);
    if (challenge == nullptr || error == eErrorCodeTimeout) {
        return;
    }
    SetPinCodeConfigParams config = *challenge;
    {
        std::lock_guard<std::mutex> lock(mPinCodeConfigMutex);
        mPinCodeConfig = config;
    }
    logger().log(Logger::kLevelInfo, "Client #%u: PIN CODE CONFIG: {%d, %d}.", mUCID, config.pinCodeType,
                 config.pinCodeLen);
    mListener->onClientSetPinCodeConfig(this, &config);
}

void Client::handleLogInResult(Event& event) {
    const int32_t state = mState.load();
    if (state != eClientStateLoggingIn) {
        logger().log(Logger::kLevelError, "Client #%u: ****** THE RESULT OF LOGIN ON THE %s STATE. ******", mUCID,
                     stateWord(state));
        return;
    }
    const LogInResultParams& result = std::get<LogInResultParams>(event.record);
    if (result.result < 0) {
        failLogIn(result.result, &result.challenge);
        return;
    }
    mClientId = static_cast<int32_t>(result.clientId);
    mServerNonce = result.nonce;
    mServerTimestamp = result.timestamp;
    mPeerHIDNonce = result.hidNonce;
    mPeerMediaNonce = result.mediaNonce;
    deriveSessionKey(mServerNonce, mServerTimestamp, mLogInParams.nonce, mLogInParams.timestamp, mSessionKey);
    const int32_t appType = mClientInformations.appType;
    const bool wantsHID = appType == eAppTypeClient || appType == eAppTypeButtonClient;
    const bool wantsMedia = (mServerCapabilities.features & kServerFeatureMediaChannel) != 0;
    // Each open waits on its own connection and handshake with the receiver, so the two go at the same time; the
    // session counts as logged in once both have ended either way, as when they ran one after the other.
    PooledThread media;
    int mediaOpened = eErrorCodeSuccess;
    if (wantsHID && wantsMedia) {
        try {
            media.start([this, &mediaOpened] { mediaOpened = openMediaChannel(); });
        } catch (const std::system_error&) {
            // No thread to spare: the media channel opens after the HID channel instead.
        }
    }
    if (wantsHID) {
        const int opened = openHIDChannel();
        if (opened != eErrorCodeSuccess) {
            logger().log(Logger::kLevelError, "Client #%u: OPEN HID CHANNEL FAILED. (%d)", mUCID, opened);
        }
    }
    if (wantsMedia) {
        int opened;
        if (media.joinable()) {
            media.join();
            opened = mediaOpened;
        } else {
            opened = openMediaChannel();
        }
        if (opened != eErrorCodeSuccess) {
            logger().log(Logger::kLevelError, "Client #%u: open media channel failed. (%d)", mUCID, opened);
        }
    } else {
        logger().log(Logger::kLevelError, "Client #%u: not support media channel. (%d)", mUCID,
                     static_cast<int>(eErrorCodeNotSupported));
    }
    setState(eClientStateLoggedIn);
    mListener->onClientLoggedIn(this);
    if (appType == eAppTypeModeratorClient) {
        refreshModeratorInformations();
    }
}

void Client::handleLogOut(Event&) {
    const int32_t state = mState.load();
    if (state == eClientStateClosed) {
        return;
    }
    if (state == eClientStateLoggingIn || state == eClientStateLoggedIn) {
        closeStreamsAndChannels();
        setState(eClientStateLoggedOut);
        if (!mKickedOut && mCommandChannel) {
            LogOutParams params;
            initLogOutParams(&params);
            params.timestamp = wallClockMs();
            const int result = sendBuilt(
                [&](char* buffer, int capacity) { return buildLogOutNotification(&params, buffer, capacity); });
            if (result != eErrorCodeSuccess) {
                failSend(result);
                return;
            }
        }
        logger().log(Logger::kLevelInfo, "Client #%u: LOGGED OUT.", mUCID);
    }
    mListener->onClientLoggedOut(this);
}

void Client::handleRequestTimeout(Event& event) {
    logger().log(Logger::kLevelWarning, "Client #%u: REQUEST (%d, %s) TIMEOUT.", mUCID, event.id, event.text.c_str());
}

// An error answer to a request whose result the session waits for ends that wait as a refusal with the answer's
// code, so no log-in or stream is left pending for ever; a code that is not negative counts as unknown.
void Client::handleErrorResponse(Event& event) {
    const int32_t code = event.code < 0 ? event.code : static_cast<int32_t>(eErrorCodeUnknown);
    switch (rpcMethodFromName(event.text.c_str())) {
    case eRpcMethodLogIn:
        if (mState.load() == eClientStateLoggingIn) {
            failLogIn(code, nullptr);
        }
        return;
    case eRpcMethodOpenStream:
        event.record = refusal(&OpenStreamResultParams::result, code);
        handleOpenStreamResult(event);
        return;
    case eRpcMethodStartStream:
        event.record = refusal(&StartStreamResultParams::errorCode, code);
        handleStartStreamResult(event);
        return;
    case eRpcMethodResumeStream:
        event.record = refusal(&ResumeStreamResultParams::errorCode, code);
        handleResumeStreamResult(event);
        return;
    case eRpcMethodUnmuteStream:
        event.peerStreamId = -1;
        event.code = code;
        handleUnmuteStreamResult(event);
        return;
    default:
        break;
    }
    if (mState.load() == eClientStateClosed) {
        logger().log(Logger::kLevelError, "Client #%u: ****** UNKNOWN ERROR RESPONSE ON THE CLOSED STATE. ******",
                     mUCID);
    }
}

void Client::handleResponse(Event&) {
    if (mState.load() == eClientStateClosed) {
        logger().log(Logger::kLevelError, "Client #%u: ****** UNKNOWN RESPONSE ON THE CLOSED STATE. ******", mUCID);
    }
}

void Client::handleChannelError(Event& event) {
    const int error = event.code;
    switch (error) {
    case eErrorCodeEof:
        logger().log(Logger::kLevelError, "Client #%u: ERROR: EOF.", mUCID);
        break;
    case eErrorCodeTimeout:
        logger().log(Logger::kLevelError, "Client #%u: ERROR: TIMEOUT.", mUCID);
        break;
    case eErrorCodeIO:
        logger().log(Logger::kLevelError, "Client #%u: ERROR: IO.", mUCID);
        break;
    default:
        logger().log(Logger::kLevelError, "Client #%u: ERROR: %d.", mUCID, error);
        break;
    }
    const int32_t state = mState.load();
    if (state == eClientStateLoggedOut || state == eClientStateLoggingIn) {
        const bool known = error == eErrorCodeEof || error == eErrorCodeTimeout || error == eErrorCodeIO;
        mListener->onClientLoginFailed(this, known ? error : static_cast<int>(eErrorCodeIO));
    }
    if (mClosing) {
        return;
    }
    mListener->onClientError(this, error);
    dropCommandChannel();
}

void Client::handleKeepAliveTick(Event&) {
    // An ended session keeps nothing alive: its channel is closed, and a send on it would report the end again.
    if (mState.load() == eClientStateClosed) {
        return;
    }
    if (!mCommandChannel) {
        logger().log(Logger::kLevelWarning, "Client #%u: COMMAND CHANNEL IS NULL.", mUCID);
        mListener->onClientKeepAliveFailed(this, eErrorCodeInvalid);
        return;
    }
    const uint32_t now = uptimeMs();
    const bool loggedIn = mState.load() == eClientStateLoggedIn;
    const bool sendKeepAlive =
        mLastKeepAliveRequestTime == 0 || (loggedIn && now - mLastKeepAliveRequestTime >= keepAliveIntervalMs());
    const bool passClock = mLastClockSyncTime == 0 || (loggedIn && now - mLastClockSyncTime >= kClockSyncIntervalMs);
    if (sendKeepAlive && !mKickedOut) {
        mKeepAlive.ack = mServerKeepAlive.sync;
        mKeepAlive.sync = wallClockMs();
        mLastKeepAliveRequestTime = now;
        logger().log(Logger::kLevelVerbose, "Client #%u: REQ KEEP ALIVE. LRKAT=%u, LKAT=%u", mUCID,
                     mLastKeepAliveRequestTime, mLastKeepAliveTime);
        const int result = sendBuilt(
            [this](char* buffer, int capacity) { return buildKeepAliveNotification(&mKeepAlive, buffer, capacity); });
        if (result != eErrorCodeSuccess) {
            failSend(result);
            return;
        }
    }
    if (passClock && !mKickedOut) {
        mLastClockSyncTime = now;
        {
            std::lock_guard<std::mutex> lock(mHIDMutex);
            if (mHIDChannel) {
                mHIDChannel->sendClockSync(mKeepAlive.sync, mKeepAlive.ack);
            }
        }
        if (mStreamManager != nullptr) {
            mStreamManager->syncClock(mKeepAlive.sync, mKeepAlive.ack);
        }
    }
}

void Client::handleKeepAlive(Event& event) {
    if (mState.load() != eClientStateLoggedIn) {
        return;
    }
    mLastKeepAliveTime = uptimeMs();
    mServerKeepAlive = std::get<ServerKeepAliveParams>(event.record);
    logger().log(Logger::kLevelVerbose, "Client #%u: KEEP ALIVE. LRKAT=%u, LKAT=%u", mUCID, mLastKeepAliveRequestTime,
                 mLastKeepAliveTime);
}

void Client::handleReadTimeout(Event&) {
    const uint32_t now = uptimeMs();
    logger().log(Logger::kLevelVerbose, "Client #%u: READ TIMEOUT. LRKAT=%u, LKAT=%u", mUCID, mLastKeepAliveRequestTime,
                 mLastKeepAliveTime);
    const uint32_t silence = now - mLastKeepAliveTime;
    const int32_t state = mState.load();
    switch (state) {
    case eClientStateLoggedOut:
    case eClientStateLoggingIn:
        if (silence < kLoggedOutSilenceMs) {
            return;
        }
        logger().log(Logger::kLevelWarning, "Client #%u: TIMEOUT(STATE=LOGGED-OUT) - dt=%u", mUCID, silence);
        break;
    case eClientStateLoggedIn:
        if (silence < loggedInSilenceMs()) {
            return;
        }
        logger().log(Logger::kLevelWarning, "Client #%u: TIMEOUT(STATE=LOGGED-IN) - dt=%u", mUCID, silence);
        break;
    default:
        logger().log(Logger::kLevelWarning, "Client #%u: TIMEOUT(STATE=%d) - dt=%u", mUCID, state, silence);
        break;
    }
    if (state == eClientStateLoggedOut || state == eClientStateLoggingIn) {
        mListener->onClientLoginFailed(this, eErrorCodeTimeout);
    }
    setState(eClientStateClosed);
    if (mCommandChannel) {
        mListener->onClientError(this, eErrorCodeTimeout);
        dropCommandChannel();
    }
}

} // namespace PLX
