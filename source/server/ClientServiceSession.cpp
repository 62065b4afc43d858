// The session of one sender: greeting (capabilities, server informations, login-code challenge), the log-in and its
// proof, log-out and goodbye, keep-alives and the silence limits.

#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Random.h"
#include "source/server/ClientService.h"
#include "source/server/ClientServiceEvent.h"
#include "source/server/StreamService.h"
#include "source/transport/ChannelHandshake.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

namespace PLX {

void ClientService::handleRequestTimeout(Event& event) {
    logger().log(Logger::kLevelWarning, "ClientService #%u: REQUEST (%d, %s) TIMEOUT.", mClientId.load(), event.id,
                 event.text.c_str());
}

void ClientService::handleResponse(Event& event) {
    if (mState.load() != eStateClosed) {
        return;
    }
    logger().log(Logger::kLevelError,
                 event.type == eClientServiceEventErrorResponse
                     ? "ClientService #%u: ****** UNKNOWN ERROR RESPONSE ON THE CLOSED STATE. ******"
                     : "ClientService #%u: ****** UNKNOWN RESPONSE ON THE CLOSED STATE. ******",
                 mClientId.load());
}

void ClientService::handleReadTimeout(Event&) {
    const uint32_t id = mClientId.load();
    logger().log(Logger::kLevelVerbose, "ClientService #%u: READ TIMEOUT.", id);
    const uint32_t last = mLastKeepAliveTime.load();
    if (last == 0) {
        return;
    }
    const uint32_t dt = uptimeMs() - last;
    const int32_t state = mState.load();
    if (state == eStateLoggedOut) {
        if (dt < kLoggedOutTimeoutMs) {
            return;
        }
        logger().log(Logger::kLevelWarning, "ClientService #%u: TIMEOUT(STATE=LOGGED-OUT) - dt=%u", id, dt);
    } else if (state == eStateLoggedIn) {
        const int32_t appType = getClientInformations().appType;
        if (dt < (appType == eAppTypeButtonClient ? kButtonClientTimeoutMs : kLoggedInTimeoutMs)) {
            return;
        }
        logger().log(Logger::kLevelWarning, "ClientService #%u: TIMEOUT(STATE=LOGGED-IN) - dt=%u", id, dt);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: TIMEOUT(STATE=%d) - dt=%u", id, state, dt);
    }
    preClose();
    sessionFailed(eErrorCodeTimeout);
}

void ClientService::handleChannelError(Event& event) {
    logger().log(Logger::kLevelError, "ClientService #%u: COMMAND CHANNEL ERROR: %d", mClientId.load(), event.code);
    preClose();
    sessionFailed(event.code);
}

void ClientService::handleSetCapabilities(Event& event) {
    if (!expectState(eStateLoggedOut, "ClientService #%u: ****** SET CAPABILITIES ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** SET CAPABILITIES ON THE LOGGED IN STATE. ******",
                     Logger::kLevelWarning)) {
        return;
    }
    ServerSetCapabilitiesParams own{};
    char option[kOptionCapacity] = {};
    mDelegate->getServerCapabilities(this, &own.features, &own.flags, &own.width, &own.height, option, kOptionCapacity);
    option[kOptionCapacity - 1] = '\0';
    own.nonce = randomNonce();
    own.version = kVersion;
    own.timestamp = static_cast<uint64_t>(currentTimeMs());
    UpdateServerInformationsParams informations{};
    mDelegate->getServerInformations(this, informations.hostname, informations.mac, informations.model,
                                     informations.vendor);
    informations.mac[sizeof(informations.mac) - 1] = '\0';
    if (CentralStore* store = CentralStore::getInstance()) {
        char mac[kRpcMacLength] = {};
        if (store->getData(kServiceMacKey, mac, kRpcMacLength - 1) >= 0) {
            std::memcpy(informations.mac, mac, sizeof(mac));
        }
    }
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        mClientCapabilities = std::get<SetCapabilitiesParams>(event.record);
        mServerCapabilities = own;
        std::memcpy(informations.localAddress, mServerInformations.localAddress, sizeof(informations.localAddress));
        informations.localPort = mServerInformations.localPort;
        mServerInformations = informations;
    }
    char buffer[kRpcMessageCapacity];
    if (sendMessage(buffer, buildServerSetCapabilitiesNotification(&own, option, buffer, sizeof(buffer))) != 0 ||
        sendMessage(buffer, buildUpdateServerInformationsNotification(&informations, buffer, sizeof(buffer))) != 0) {
        return;
    }
    int32_t type = kPinCodeTypeNone;
    int32_t length = 0;
    mDelegate->getPinCodeConfig(this, &type, &length);
    mPinCodeConfig.pinCodeType = type;
    mPinCodeConfig.pinCodeLen = length;
    mPinCodeConfig.nonce = randomNonce();
    mPinCodeConfig.timestamp = static_cast<uint64_t>(currentTimeMs());
    sendMessage(buffer, buildSetPinCodeConfigNotification(&mPinCodeConfig, buffer, sizeof(buffer)));
}

void ClientService::handleUpdateClientInformations(Event& event) {
    if (!expectState(eStateLoggedOut, "ClientService #%u: ****** SET CLIENT INFORMATIONS ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** SET CLIENT INFORMATIONS ON THE LOGGED IN STATE. ******",
                     Logger::kLevelWarning)) {
        return;
    }
    const UpdateClientInformationsParams informations = std::get<UpdateClientInformationsParams>(event.record);
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        mClientInformations = informations;
    }
    if (Listener* listener = mListener.load()) {
        listener->onClientServiceClientInformationsUpdated(this, &informations);
    }
}

int ClientService::readSecret(int32_t appType, LogInParams* record, uint8_t* secret) {
    if (appType == eAppTypeModeratorClient || appType == eAppTypeButtonClient) {
        if (appType == eAppTypeButtonClient) {
            mDelegate->assignClientName(record);
            record->username[sizeof(record->username) - 1] = '\0';
        }
        CentralStore* store = CentralStore::getInstance();
        return store != nullptr
                   ? store->getData(appType == eAppTypeModeratorClient ? kModeratorPasswordKey : kAccessTokenKey,
                                    secret, kPinCodeMaxLength)
                   : eErrorCodeNotInitialized;
    }
    int32_t length = 0;
    const int result = mDelegate->getPinCode(this, secret, &length);
    return result != eErrorCodeSuccess ? result : length;
}

void ClientService::handleLogIn(Event& event) {
    if (!expectState(eStateLoggedOut, "ClientService #%u: ****** LOGGING IN ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** LOGGING IN ON THE LOGGED IN STATE. ******", Logger::kLevelError)) {
        return;
    }
    // One attempt at a time: a sender that does not wait for its answer gets none for the attempts in between.
    if (mHeldLogIn) {
        logger().log(Logger::kLevelWarning, "ClientService #%u: LOG-IN WHILE ONE IS WAITING, DROPPED.",
                     mClientId.load());
        return;
    }
    LogInParams record = std::get<LogInParams>(event.record);
    record.username[sizeof(record.username) - 1] = '\0';
    const int32_t appType = getClientInformations().appType;
    uint8_t secret[kPinCodeMaxLength] = {};
    const int secretLength = readSecret(appType, &record, secret);
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        mLogIn = record;
    }
    bool accepted = false;
    // A secret of the proof block's full width, or one that cannot be read, fails like a wrong proof.
    if (record.pinCodeLength == kPinCodeDigestLength && secretLength >= 0 && secretLength < kPinCodeMaxLength) {
        const SetCapabilitiesParams client = getClientCapabilities();
        const ServerSetCapabilitiesParams server = getServerCapabilities();
        uint8_t expected[kPinCodeDigestLength];
        accepted = computePinCodeDigest(&client, &server, &mPinCodeConfig, record.username, secret, secretLength,
                                        record.nonce, record.timestamp, expected) == eErrorCodeSuccess &&
                   CRYPTO_memcmp(expected, record.pinCode, kPinCodeDigestLength) == 0;
        OPENSSL_cleanse(expected, sizeof(expected));
    }
    OPENSSL_cleanse(secret, sizeof(secret));
    if (mLogInThrottle == nullptr) {
        answerLogIn(event.id, record, appType, accepted);
        return;
    }
    // Right and wrong codes alike wait for the address's turn, so that the time of the answer tells nothing.
    const std::string address = getPeerAddress();
    const uint32_t now = uptimeMs();
    const uint32_t turn = mLogInThrottle->admit(address, now);
    mLogInThrottle->record(address, accepted, now);
    mHeldLogIn = HeldLogIn{event.id, record, appType, accepted, turn};
    if (turn != now) {
        logger().log(Logger::kLevelWarning, "ClientService #%u: LOG-IN ANSWER HELD FOR %u MS.", mClientId.load(),
                     turn - now);
    }
    answerHeldLogIn();
}

void ClientService::answerHeldLogIn() {
    if (!mHeldLogIn || static_cast<int32_t>(uptimeMs() - mHeldLogIn->turn) < 0) {
        return;
    }
    const HeldLogIn held = *mHeldLogIn;
    mHeldLogIn.reset();
    if (mState.load() != eStateLoggedOut) {
        return;
    }
    answerLogIn(held.requestId, held.record, held.appType, held.accepted);
}

void ClientService::answerLogIn(int requestId, const LogInParams& record, int32_t appType, bool accepted) {
    Listener* listener = mListener.load();
    LogInResultParams answer{};
    char buffer[kRpcMessageCapacity];
    if (!accepted) {
        logger().log(Logger::kLevelError, "ClientService #%u: INCORRECT PIN CODE. (AT=%d)", mClientId.load(), appType);
        mPinCodeConfig.nonce = randomNonce();
        mPinCodeConfig.timestamp = static_cast<uint64_t>(currentTimeMs());
        answer.result = eErrorCodeInvalid;
        answer.challenge = mPinCodeConfig;
        if (sendMessage(buffer, buildLogInResult(&answer, requestId, buffer, sizeof(buffer))) != 0 ||
            listener == nullptr) {
            return;
        }
        if (appType == eAppTypeModeratorClient) {
            listener->onClientServiceModeratorLoginFailed(this, eErrorCodeInvalid);
        } else {
            listener->onClientServiceLoginFailed(this, eErrorCodeInvalid);
        }
        return;
    }
    mLogInNonce = randomNonce();
    mLogInTime = currentTimeMs();
    // The key and the channel nonces exist before the state says logged in, so that a HID or media channel the
    // sender opens right after the answer finds them.
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        deriveSessionKey(mLogInNonce, static_cast<uint64_t>(mLogInTime), record.nonce, record.timestamp, mSessionKey);
    }
    {
        std::lock_guard<std::mutex> lock(mHID.mutex);
        mHID.ownNonce = randomNonce();
        mHID.peerNonce = record.hidNonce;
    }
    {
        std::lock_guard<std::mutex> lock(mMedia.mutex);
        mMedia.ownNonce = randomNonce();
        mMedia.peerNonce = record.mediaNonce;
        answer.mediaNonce = mMedia.ownNonce;
    }
    {
        std::lock_guard<std::mutex> lock(mHID.mutex);
        answer.hidNonce = mHID.ownNonce;
    }
    mState = eStateLoggedIn;
    answer.result = eErrorCodeSuccess;
    answer.clientId = mClientId.load();
    answer.nonce = mLogInNonce;
    answer.timestamp = static_cast<uint64_t>(mLogInTime);
    if (sendMessage(buffer, buildLogInResult(&answer, requestId, buffer, sizeof(buffer))) != 0 || listener == nullptr) {
        return;
    }
    if (appType == eAppTypeModeratorClient) {
        listener->onClientServiceModeratorLoggedIn(this);
    } else {
        listener->onClientServiceLoggedIn(this);
    }
}

void ClientService::handleLogOut(Event&) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** LOGGING OUT ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** LOGGED OUT ON THE LOGGED OUT STATE. ******", Logger::kLevelWarning)) {
        return;
    }
    closeHIDChannel();
    closeMediaChannel();
    std::vector<uint32_t> ids;
    for (const auto& entry : mStreams) {
        ids.push_back(entry.first);
    }
    for (const uint32_t streamId : ids) {
        mDelegate->closeStream(this, streamId, 0);
        Event close;
        close.type = eClientServiceEventLogOutStream;
        close.streamId = streamId;
        dispatchEvent(close);
    }
    mState = eStateLoggedOut;
    if (Listener* listener = mListener.load()) {
        if (getClientInformations().appType == eAppTypeModeratorClient) {
            listener->onClientServiceModeratorLoggedOut(this);
        } else {
            listener->onClientServiceLoggedOut(this);
        }
    }
}

void ClientService::handleByeBye(Event& event) {
    mState = eStateClosed;
    mDelegate->byeBye(this, event.code);
    if (mCommandChannel) {
        mCommandChannel->preStop();
    }
}

void ClientService::handleServerInformationsChanged(Event&) {
    UpdateServerInformationsParams informations = getServerInformations();
    mDelegate->getServerInformations(this, informations.hostname, informations.mac, informations.model,
                                     informations.vendor);
    informations.mac[sizeof(informations.mac) - 1] = '\0';
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        mServerInformations = informations;
    }
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildUpdateServerInformationsNotification(&informations, buffer, sizeof(buffer)));
}

void ClientService::handleKeepAlive(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** KEEP ALIVE ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** KEEP ALIVE ON THE LOGGED OUT STATE. ******", Logger::kLevelWarning)) {
        return;
    }
    mLastKeepAliveTime = uptimeMs();
    mKeepAlive = std::get<KeepAliveParams>(event.record);
    mServerKeepAlive.sync = static_cast<uint64_t>(currentTimeMs());
    mServerKeepAlive.ack = mKeepAlive.sync;
    char buffer[kRpcMessageCapacity];
    if (sendMessage(buffer, buildServerKeepAliveNotification(&mServerKeepAlive, buffer, sizeof(buffer))) != 0) {
        return;
    }
    for (const auto& [streamId, stream] : mStreams) {
        if (!stream->isVideoChannelAlive()) {
            reportChannelReset(streamId, eChannelTypeVideo);
        }
        if (!stream->isAudioChannelAlive()) {
            reportChannelReset(streamId, eChannelTypeAudio);
        }
    }
    const auto dead = [](auto& slot) {
        std::lock_guard<std::mutex> lock(slot.mutex);
        return slot.service && !slot.service->isRunning();
    };
    if (dead(mHID)) {
        reportChannelReset(kNoId, eChannelTypeHid);
    }
    if (dead(mMedia)) {
        reportChannelReset(kNoId, eChannelTypeMedia);
    }
}

void ClientService::reportChannelReset(uint32_t streamId, int32_t channelType) {
    notifyChannelReset(streamId, channelType, eErrorCodeTryAgain);
}

} // namespace PLX
