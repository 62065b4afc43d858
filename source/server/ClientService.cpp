#include "source/server/ClientService.h"

#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Random.h"
#include "source/server/StreamService.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ControlMessages.h"

#include <openssl/crypto.h>

#include <cstring>
#include <type_traits>

namespace PLX {

// One unit of the worker's work. Values are the event's numbers in the order the operation took them; a record
// the event carries (a parameter record of the codec, or an image) is copied into bytes, so every event is as
// large as what it carries.
struct ClientService::Event {
    uint32_t type = 0;
    int64_t values[4] = {};
    std::string text;
    std::vector<uint8_t> bytes;
    std::shared_ptr<StreamService> stream;

    template <typename Record> void put(const Record& record) {
        static_assert(std::is_trivially_copyable_v<Record>);
        bytes.resize(sizeof(Record));
        std::memcpy(bytes.data(), &record, sizeof(Record));
    }
    template <typename Record> Record get() const {
        Record record{};
        if (bytes.size() == sizeof(Record)) {
            std::memcpy(&record, bytes.data(), sizeof(Record));
        }
        return record;
    }
    uint32_t u32(int index) const { return static_cast<uint32_t>(values[index]); }
    int32_t i32(int index) const { return static_cast<int32_t>(values[index]); }
};

namespace {

uint64_t drawNonce() {
    uint8_t bytes[sizeof(uint64_t)];
    randomBytes(bytes, sizeof(bytes));
    uint64_t nonce = 0;
    std::memcpy(&nonce, bytes, sizeof(nonce));
    return nonce;
}

// The event numbers; their handlers are set in initEventHandlers.
enum EventType : uint32_t {
    eEventNothing = 0,
    eEventRequestTimeout = 1,
    eEventErrorResponse = 2,
    eEventResponse = 3,
    eEventReadTimeout = 4,
    eEventChannelError = 5,
    eEventSetCapabilities = 6,
    eEventUpdateClientInformations = 7,
    eEventLogIn = 8,
    eEventLogOut = 9,
    eEventByeBye = 10,
    eEventServerCapabilitiesChanged = 11,
    eEventServerInformationsChanged = 12,
    eEventPinCodeConfigChanged = 13,
    eEventPinCodeChanged = 14,
    eEventKeepAlive = 15,
    eEventOpenStream = 16,
    eEventSetStreamName = 17,
    eEventAddReadyStream = 18,
    eEventLogOutStream = 19,
    eEventCloseStream = 20,
    eEventStartStream = 21,
    eEventStopStream = 22,
    eEventPauseStream = 23,
    eEventResumeStream = 24,
    eEventMuteStream = 25,
    eEventUnmuteStream = 26,
    eEventLock = 27,
    eEventUnlock = 28,
    eEventSetRemoteViewEnable = 29,
    eEventIsLoggedIn = 30,
    eEventKickOut = 31,
    eEventReqMuteStream = 32,
    eEventReqUnmuteStream = 33,
    eEventReqStartStream = 34,
    eEventReqStopStream = 35,
    eEventReqPauseStream = 36,
    eEventReqResumeStream = 37,
    eEventReqKeyFrame = 38,
    eEventReqSetStreamLayoutPosition = 39,
    eEventSetStreamLayoutPosition = 40,
    eEventStreamLayoutChanged = 41,
    eEventForwardMessage = 42,
    eEventForwardServerMessage = 43,
    eEventSendImage = 44,
    eEventNotifyRemoteViewCount = 45,
    eEventRefreshModeratorInformations = 46,
    eEventNotifyClientLogIn = 47,
    eEventNotifyClientLogOut = 48,
    eEventNotifyStreamOpened = 49,
    eEventNotifyStreamClosed = 50,
    eEventNotifyStreamStarted = 51,
    eEventNotifyStreamStopped = 52,
    eEventNotifyStreamPaused = 53,
    eEventNotifyStreamResumed = 54,
    eEventNotifyStreamMuted = 55,
    eEventNotifyStreamUnmuted = 56,
    eEventNotifyStreamLayoutChanged = 57,
    eEventReqSetRemoteView = 58,
    eEventReqSwapStreamLayoutPosition = 59,
    eEventReq2KickOut = 60,
    eEventReq2StartStream = 61,
    eEventReq2StopStream = 62,
    eEventReq2PauseStream = 63,
    eEventReq2ResumeStream = 64,
    eEventReq2MuteStream = 65,
    eEventReq2UnmuteStream = 66,
    eEventReq2SetStreamLayoutPosition = 67,
    eEventReq2KickOutAll = 68,
    eEventReq2StopAll = 69,
    eEventReq2MuteAll = 70,
    eEventReq2UnmuteAll = 71,
    eEventVCAvailable = 72,
    eEventVCUnavailable = 73,
    eEventChannelReset = 74,
};

// The moderator notices and requests (events 45 to 71) and the sender's stream commands (events 16 to 26) share
// their order with the method table, seven places further on; the requests to the sender from event 32 on lie
// four places further on.
constexpr int kSenderMethodOffset = 7;
constexpr int kRequestMethodOffset = 4;

const char* stateLineWord(int32_t state) {
    return state == ClientService::eStateClosed ? "closed" : "logged out";
}

} // namespace

ClientService::ClientService() {
    initEventHandlers();
    mServerCapabilities.version = kVersion;
}

ClientService::~ClientService() {
    close();
    logger().log(Logger::kLevelInfo, "ClientService #%u: RELEASED", mClientId.load());
}

LogInParams ClientService::getLogInParams() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mLogIn;
}

std::string ClientService::getName() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return std::string(mLogIn.username, strnlen(mLogIn.username, sizeof(mLogIn.username)));
}

SetCapabilitiesParams ClientService::getClientCapabilities() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mClientCapabilities;
}

UpdateClientInformationsParams ClientService::getClientInformations() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mClientInformations;
}

ServerSetCapabilitiesParams ClientService::getServerCapabilities() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mServerCapabilities;
}

UpdateServerInformationsParams ClientService::getServerInformations() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return mServerInformations;
}

std::string ClientService::getPeerAddress() const {
    std::lock_guard<std::mutex> lock(mRecordMutex);
    return std::string(mClientInformations.peerAddress,
                       strnlen(mClientInformations.peerAddress, sizeof(mClientInformations.peerAddress)));
}

int ClientService::open(uint32_t clientId, std::unique_ptr<CommandChannelService> channel, Listener* listener,
                        Delegate* delegate, HIDDataListener* hidListener, MediaDataListener* mediaListener) {
    if (clientId == kNoId || !channel || listener == nullptr || delegate == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener.load() != nullptr) {
        return eErrorCodeBusy;
    }
    CommandChannelService* command = channel.get();
    mClientId = clientId;
    mCommandChannel = std::move(channel);
    mListener = listener;
    mDelegate = delegate;
    {
        std::lock_guard<std::mutex> lock(mHIDListenerMutex);
        mHIDListener = hidListener;
    }
    {
        std::lock_guard<std::mutex> lock(mMediaListenerMutex);
        mMediaListener = mediaListener;
    }
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        mClientCapabilities = SetCapabilitiesParams{};
        mClientInformations = UpdateClientInformationsParams{};
        mServerCapabilities = ServerSetCapabilitiesParams{};
        mServerCapabilities.version = kVersion;
        mServerInformations = UpdateServerInformationsParams{};
        mLogIn = LogInParams{};
        std::memset(mSessionKey, 0, sizeof(mSessionKey));
        command->getLocalAddress(mServerInformations.localAddress, sizeof(mServerInformations.localAddress),
                                 &mServerInformations.localPort);
        command->getPeerAddress(mClientInformations.peerAddress, sizeof(mClientInformations.peerAddress),
                                &mClientInformations.peerPort);
    }
    mPinCodeConfig = SetPinCodeConfigParams{};
    mPinCodeConfig.pinCodeType = kPinCodeTypeNone;
    mLogInNonce = 0;
    mLogInTime = 0;
    mKeepAlive = KeepAliveParams{};
    mServerKeepAlive = ServerKeepAliveParams{};
    mState = eStateLoggedOut;
    mLastKeepAliveTime = uptimeMs();
    int result = start();
    if (result == eErrorCodeSuccess) {
        result = command->start(this);
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "ClientService #%u: OPEN FAILED. CMD=%p (%d)", clientId,
                     static_cast<const void*>(command), result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "ClientService #%u: OPENED. CMD=%p", clientId, static_cast<const void*>(command));
    return eErrorCodeSuccess;
}

void ClientService::preClose() {
    if (mCommandChannel) {
        mCommandChannel->preStop();
    }
    logger().log(Logger::kLevelInfo, "ClientService #%u: PRE-CLOSED", mClientId.load());
}

void ClientService::close() {
    stop();
    closeHIDChannel();
    closeMediaChannel();
    closeAllStreams();
    if (mCommandChannel) {
        mCommandChannel->close();
        mCommandChannel.reset();
    }
    mState = eStateClosed;
    if (mListener.exchange(nullptr) != nullptr) {
        logger().log(Logger::kLevelInfo, "ClientService #%u: CLOSED", mClientId.load());
    }
    mDelegate = nullptr;
}

int ClientService::start() {
    return mLoop.start([this](Event& event) { dispatchEvent(event); }, [this](uint32_t) { onTick(); });
}

void ClientService::stop() {
    mLoop.stop();
}

int ClientService::postEvent(std::unique_ptr<Event> event) {
    return mLoop.post(event);
}

int ClientService::post(uint32_t type, int64_t a, int64_t b, int64_t c, int64_t d) {
    auto event = std::make_unique<Event>();
    event->type = type;
    event->values[0] = a;
    event->values[1] = b;
    event->values[2] = c;
    event->values[3] = d;
    return postEvent(std::move(event));
}

void ClientService::postFromChannel(std::unique_ptr<Event> event, bool quiet) {
    if (postEvent(std::move(event)) != eErrorCodeSuccess && !quiet) {
        logger().log(Logger::kLevelError, "ClientService #%u: ****** COULD NOT POST EVENT. ******", mClientId.load());
    }
}

void ClientService::postFromChannel(uint32_t type, bool quiet, int64_t a, int64_t b, int64_t c, int64_t d) {
    auto event = std::make_unique<Event>();
    event->type = type;
    event->values[0] = a;
    event->values[1] = b;
    event->values[2] = c;
    event->values[3] = d;
    postFromChannel(std::move(event), quiet);
}

void ClientService::onTick() {}

void ClientService::initEventHandlers() {
    mHandlers.fill(&ClientService::handleNothing);
    mHandlers[eEventRequestTimeout] = &ClientService::handleRequestTimeout;
    mHandlers[eEventErrorResponse] = &ClientService::handleResponse;
    mHandlers[eEventResponse] = &ClientService::handleResponse;
    mHandlers[eEventReadTimeout] = &ClientService::handleReadTimeout;
    mHandlers[eEventChannelError] = &ClientService::handleChannelError;
    mHandlers[eEventSetCapabilities] = &ClientService::handleSetCapabilities;
    mHandlers[eEventUpdateClientInformations] = &ClientService::handleUpdateClientInformations;
    mHandlers[eEventLogIn] = &ClientService::handleLogIn;
    mHandlers[eEventLogOut] = &ClientService::handleLogOut;
    mHandlers[eEventByeBye] = &ClientService::handleByeBye;
    mHandlers[eEventServerInformationsChanged] = &ClientService::handleServerInformationsChanged;
    mHandlers[eEventKeepAlive] = &ClientService::handleKeepAlive;
    mHandlers[eEventOpenStream] = &ClientService::handleOpenStream;
    mHandlers[eEventSetStreamName] = &ClientService::handleSetStreamName;
    mHandlers[eEventAddReadyStream] = &ClientService::handleAddReadyStream;
    mHandlers[eEventLogOutStream] = &ClientService::handleLogOutStream;
    mHandlers[eEventCloseStream] = &ClientService::handleCloseStream;
    mHandlers[eEventStartStream] = &ClientService::handleStartStream;
    mHandlers[eEventStopStream] = &ClientService::handleStreamCommand;
    mHandlers[eEventPauseStream] = &ClientService::handleStreamCommand;
    mHandlers[eEventResumeStream] = &ClientService::handleResumeStream;
    mHandlers[eEventMuteStream] = &ClientService::handleStreamCommand;
    mHandlers[eEventUnmuteStream] = &ClientService::handleUnmuteStream;
    mHandlers[eEventLock] = &ClientService::handleBareRequest;
    mHandlers[eEventUnlock] = &ClientService::handleBareRequest;
    mHandlers[eEventSetRemoteViewEnable] = &ClientService::handleSetRemoteViewEnable;
    mHandlers[eEventKickOut] = &ClientService::handleKickOut;
    for (uint32_t type = eEventReqMuteStream; type <= eEventReqKeyFrame; ++type) {
        mHandlers[type] = &ClientService::handleStreamRequest;
    }
    mHandlers[eEventReqStartStream] = &ClientService::handleReqStartStream;
    mHandlers[eEventReqSetStreamLayoutPosition] = &ClientService::handleReqSetStreamLayoutPosition;
    mHandlers[eEventSetStreamLayoutPosition] = &ClientService::handleSetStreamLayoutPosition;
    mHandlers[eEventStreamLayoutChanged] = &ClientService::handleStreamLayoutChanged;
    mHandlers[eEventForwardMessage] = &ClientService::handleForwardMessage;
    mHandlers[eEventForwardServerMessage] = &ClientService::handleForwardServerMessage;
    mHandlers[eEventSendImage] = &ClientService::handleSendImage;
    mHandlers[eEventNotifyRemoteViewCount] = &ClientService::handleNotifyRemoteViewCount;
    for (uint32_t type = eEventRefreshModeratorInformations; type <= eEventNotifyStreamLayoutChanged; ++type) {
        mHandlers[type] = &ClientService::handleModeratorNotice;
    }
    for (uint32_t type = eEventReqSetRemoteView; type <= eEventReq2UnmuteAll; ++type) {
        mHandlers[type] = &ClientService::handleModeratorRequest;
    }
    mHandlers[eEventVCAvailable] = &ClientService::handleVCAvailable;
    mHandlers[eEventVCUnavailable] = &ClientService::handleVCUnavailable;
    mHandlers[eEventChannelReset] = &ClientService::handleChannelReset;
}

void ClientService::dispatchEvent(Event& event) {
    if (event.type < mHandlers.size()) {
        (this->*mHandlers[event.type])(event);
    }
}

int ClientService::sendMessage(const char* text, int length) {
    int result = length;
    if (length > 0) {
        result = mCommandChannel ? mCommandChannel->send(text) : eErrorCodeNotInitialized;
    }
    if (result < 0) {
        logger().log(Logger::kLevelError, "ClientService #%u: Send RPC command failed. (%d)", mClientId.load(), result);
        sessionFailed(result);
        return result;
    }
    return eErrorCodeSuccess;
}

void ClientService::sessionFailed(int code) {
    if (Listener* listener = mListener.load()) {
        listener->onClientServiceClosed(this, code);
    }
}

bool ClientService::expectState(int32_t wanted, const char* closedLine, const char* otherLine, int otherLevel) {
    const int32_t state = mState.load();
    if (state == wanted) {
        return true;
    }
    if (state == eStateClosed) {
        logger().log(Logger::kLevelError, closedLine, mClientId.load());
    } else {
        logger().log(otherLevel, otherLine, mClientId.load());
    }
    return false;
}

bool ClientService::expectLoggedIn(const char* method) {
    const int32_t state = mState.load();
    if (state == eStateLoggedIn) {
        return true;
    }
    logger().log(Logger::kLevelError, "ClientService #%u: %s on the %s state.", mClientId.load(), method,
                 stateLineWord(state));
    return false;
}

std::shared_ptr<StreamService> ClientService::findStream(uint32_t streamId) {
    const auto found = mStreams.find(streamId);
    if (found == mStreams.end()) {
        logger().log(Logger::kLevelWarning, "ClientService #%u: ****** STREAM #%u IS NOT EXIST. ******",
                     mClientId.load(), streamId);
        return nullptr;
    }
    return found->second;
}

// The command channel's calls: each only posts.

void ClientService::onCommandChannelServiceSetCapabilities(CommandChannelService*,
                                                           const SetCapabilitiesParams* params) {
    auto event = std::make_unique<Event>();
    event->type = eEventSetCapabilities;
    event->put(*params);
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceUpdateClientInformations(CommandChannelService*,
                                                                    const UpdateClientInformationsParams* params) {
    auto event = std::make_unique<Event>();
    event->type = eEventUpdateClientInformations;
    event->put(*params);
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceLogIn(CommandChannelService*, int requestId, const LogInParams* params) {
    auto event = std::make_unique<Event>();
    event->type = eEventLogIn;
    event->values[0] = requestId;
    event->put(*params);
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceLogOut(CommandChannelService*, const LogOutParams* params) {
    auto event = std::make_unique<Event>();
    event->type = eEventLogOut;
    event->put(*params);
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceByeBye(CommandChannelService*, int reason) {
    postFromChannel(eEventByeBye, true, reason);
}

void ClientService::onCommandChannelServiceKeepAlive(CommandChannelService*, const KeepAliveParams* params) {
    auto event = std::make_unique<Event>();
    event->type = eEventKeepAlive;
    event->put(*params);
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceOpenStream(CommandChannelService*, int requestId,
                                                      const OpenStreamParams* params) {
    auto event = std::make_unique<Event>();
    event->type = eEventOpenStream;
    event->values[0] = requestId;
    event->put(*params);
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceSetStreamName(CommandChannelService*, uint32_t streamId, const char* name) {
    auto event = std::make_unique<Event>();
    event->type = eEventSetStreamName;
    event->values[0] = streamId;
    event->text.assign(name != nullptr ? name : "", name != nullptr ? strnlen(name, kMaxNameLength) : 0);
    postFromChannel(std::move(event), true);
}

void ClientService::onCommandChannelServiceCloseStream(CommandChannelService*, uint32_t streamId, int reason) {
    postFromChannel(eEventCloseStream, true, streamId, reason);
}

void ClientService::onCommandChannelServiceStartStream(CommandChannelService*, int requestId, uint32_t streamId,
                                                       int position) {
    postFromChannel(eEventStartStream, true, requestId, streamId, position);
}

void ClientService::onCommandChannelServiceStopStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eEventStopStream, true, 0, streamId);
}

void ClientService::onCommandChannelServicePauseStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eEventPauseStream, true, 0, streamId);
}

void ClientService::onCommandChannelServiceResumeStream(CommandChannelService*, int requestId, uint32_t streamId,
                                                        int position) {
    postFromChannel(eEventResumeStream, true, requestId, streamId, position);
}

void ClientService::onCommandChannelServiceMuteStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eEventMuteStream, true, 0, streamId);
}

void ClientService::onCommandChannelServiceUnmuteStream(CommandChannelService*, int requestId, uint32_t streamId) {
    postFromChannel(eEventUnmuteStream, true, requestId, streamId);
}

void ClientService::onCommandChannelServiceSetStreamLayoutPosition(CommandChannelService*, uint32_t streamId,
                                                                   int position) {
    postFromChannel(eEventSetStreamLayoutPosition, true, streamId, position);
}

void ClientService::onCommandChannelServiceForwardMessage(CommandChannelService*, const char* message) {
    auto event = std::make_unique<Event>();
    event->type = eEventForwardMessage;
    event->text = message != nullptr ? message : "";
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceRequestTimeout(CommandChannelService*, int requestId, const char* method) {
    auto event = std::make_unique<Event>();
    event->type = eEventRequestTimeout;
    event->values[0] = requestId;
    event->text = method != nullptr ? method : "";
    postFromChannel(std::move(event), false);
}

void ClientService::onCommandChannelServiceErrorResponse(CommandChannelService*, int requestId, const char*, int code,
                                                         const char*) {
    postFromChannel(eEventErrorResponse, false, requestId, code);
}

void ClientService::onCommandChannelServiceResponse(CommandChannelService*, int requestId, const char*, JsonMessage*) {
    postFromChannel(eEventResponse, false, requestId);
}

void ClientService::onCommandChannelServiceReadTimeout(CommandChannelService*) {
    postFromChannel(eEventReadTimeout, false);
}

void ClientService::onCommandChannelServiceError(CommandChannelService*, int error) {
    postFromChannel(eEventChannelError, false, error);
}

void ClientService::onCommandChannelServiceRefreshModeratorInformations(CommandChannelService*) {
    postFromChannel(eEventRefreshModeratorInformations, false, kNoId);
}

void ClientService::onCommandChannelServiceReqSetRemoteView(CommandChannelService*, int value) {
    postFromChannel(eEventReqSetRemoteView, false, value);
}

void ClientService::onCommandChannelServiceReqSwapStreamLayoutPosition(CommandChannelService*, uint32_t fromClientId,
                                                                       uint32_t fromStreamId, uint32_t toClientId,
                                                                       uint32_t toStreamId) {
    postFromChannel(eEventReqSwapStreamLayoutPosition, false, fromClientId, fromStreamId, toClientId, toStreamId);
}

void ClientService::onCommandChannelServiceReq2KickOut(CommandChannelService*, uint32_t clientId, int reason) {
    postFromChannel(eEventReq2KickOut, false, clientId, reason);
}

void ClientService::onCommandChannelServiceReq2StartStream(CommandChannelService*, uint32_t streamId, int position) {
    postFromChannel(eEventReq2StartStream, false, streamId, position);
}

void ClientService::onCommandChannelServiceReq2StopStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eEventReq2StopStream, false, streamId);
}

void ClientService::onCommandChannelServiceReq2PauseStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eEventReq2PauseStream, false, streamId);
}

void ClientService::onCommandChannelServiceReq2ResumeStream(CommandChannelService*, uint32_t streamId) {
    postFromChannel(eEventReq2ResumeStream, false, streamId);
}

void ClientService::onCommandChannelServiceReq2MuteStream(CommandChannelService*, uint32_t clientId,
                                                          uint32_t streamId) {
    postFromChannel(eEventReq2MuteStream, false, clientId, streamId);
}

void ClientService::onCommandChannelServiceReq2UnmuteStream(CommandChannelService*, uint32_t clientId,
                                                            uint32_t streamId) {
    postFromChannel(eEventReq2UnmuteStream, false, clientId, streamId);
}

void ClientService::onCommandChannelServiceReq2SetStreamLayoutPosition(CommandChannelService*, uint32_t clientId,
                                                                       uint32_t streamId, int position) {
    postFromChannel(eEventReq2SetStreamLayoutPosition, false, clientId, streamId, position);
}

void ClientService::onCommandChannelServiceReq2KickOutAll(CommandChannelService*, int value) {
    postFromChannel(eEventReq2KickOutAll, false, value);
}

void ClientService::onCommandChannelServiceReq2StopAll(CommandChannelService*) {
    postFromChannel(eEventReq2StopAll, false);
}

void ClientService::onCommandChannelServiceReq2MuteAll(CommandChannelService*) {
    postFromChannel(eEventReq2MuteAll, false);
}

void ClientService::onCommandChannelServiceReq2UnmuteAll(CommandChannelService*) {
    postFromChannel(eEventReq2UnmuteAll, false);
}

// The session's handlers.

void ClientService::handleNothing(Event&) {}

void ClientService::handleRequestTimeout(Event& event) {
    logger().log(Logger::kLevelWarning, "ClientService #%u: REQUEST (%d, %s) TIMEOUT.", mClientId.load(), event.i32(0),
                 event.text.c_str());
}

void ClientService::handleResponse(Event& event) {
    if (mState.load() != eStateClosed) {
        return;
    }
    logger().log(Logger::kLevelError,
                 event.type == eEventErrorResponse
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
    logger().log(Logger::kLevelError, "ClientService #%u: COMMAND CHANNEL ERROR: %d", mClientId.load(), event.i32(0));
    preClose();
    sessionFailed(event.i32(0));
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
    own.nonce = drawNonce();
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
        mClientCapabilities = event.get<SetCapabilitiesParams>();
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
    mPinCodeConfig.nonce = drawNonce();
    mPinCodeConfig.timestamp = static_cast<uint64_t>(currentTimeMs());
    sendMessage(buffer, buildSetPinCodeConfigNotification(&mPinCodeConfig, buffer, sizeof(buffer)));
}

void ClientService::handleUpdateClientInformations(Event& event) {
    if (!expectState(eStateLoggedOut, "ClientService #%u: ****** SET CLIENT INFORMATIONS ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** SET CLIENT INFORMATIONS ON THE LOGGED IN STATE. ******",
                     Logger::kLevelWarning)) {
        return;
    }
    const UpdateClientInformationsParams informations = event.get<UpdateClientInformationsParams>();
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
    LogInParams record = event.get<LogInParams>();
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
    answerLogIn(event.i32(0), record, appType, accepted);
}

void ClientService::answerLogIn(int requestId, const LogInParams& record, int32_t appType, bool accepted) {
    Listener* listener = mListener.load();
    LogInResultParams answer{};
    char buffer[kRpcMessageCapacity];
    if (!accepted) {
        logger().log(Logger::kLevelError, "ClientService #%u: INCORRECT PIN CODE. (AT=%d)", mClientId.load(), appType);
        mPinCodeConfig.nonce = drawNonce();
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
    mLogInNonce = drawNonce();
    mLogInTime = currentTimeMs();
    // The key and the channel nonces exist before the state says logged in, so that a HID or media channel the
    // sender opens right after the answer finds them.
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        deriveSessionKey(mLogInNonce, static_cast<uint64_t>(mLogInTime), record.nonce, record.timestamp, mSessionKey);
    }
    {
        std::lock_guard<std::mutex> lock(mHID.mutex);
        mHID.ownNonce = drawNonce();
        mHID.peerNonce = record.hidNonce;
    }
    {
        std::lock_guard<std::mutex> lock(mMedia.mutex);
        mMedia.ownNonce = drawNonce();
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
        close.type = eEventLogOutStream;
        close.values[0] = streamId;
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
    mDelegate->byeBye(this, event.i32(0));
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
    mKeepAlive = event.get<KeepAliveParams>();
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

// The sender's stream commands.

void ClientService::handleOpenStream(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** OPEN STREAM ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** OPEN STREAM ON THE LOGGED OUT STATE. ******", Logger::kLevelError)) {
        return;
    }
    const OpenStreamParams params = event.get<OpenStreamParams>();
    OpenStreamResultParams result{};
    uint8_t key[kSessionKeyLength];
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        std::memcpy(key, mSessionKey, sizeof(key));
    }
    const int code = mDelegate->openStream(this, key, &params, &result);
    OPENSSL_cleanse(key, sizeof(key));
    char buffer[kRpcMessageCapacity];
    const int length = code != eErrorCodeSuccess
                           ? buildOpenStreamError(event.i32(0), code, nullptr, buffer, sizeof(buffer))
                           : buildOpenStreamResult(&result, event.i32(0), buffer, sizeof(buffer));
    sendMessage(buffer, length);
}

void ClientService::handleSetStreamName(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** SET STREAM NAME ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** SET STREAM NAME ON THE LOGGED OUT STATE. ******",
                     Logger::kLevelError)) {
        return;
    }
    mDelegate->setStreamName(this, event.u32(0), event.text.c_str());
}

void ClientService::handleAddReadyStream(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** STREAM IS READY ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** STREAM IS READY ON THE LOGGED OUT STATE. ******",
                     Logger::kLevelError) ||
        !event.stream) {
        return;
    }
    const uint32_t streamId = event.stream->getStreamId();
    if (!mStreams.emplace(streamId, event.stream).second) {
        logger().log(Logger::kLevelError, "ClientService #%u: ****** STREAM #%u IS EXIST. ******", mClientId.load(),
                     streamId);
    }
    StreamReadyParams ready{streamId};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildStreamReadyNotification(&ready, buffer, sizeof(buffer)));
}

void ClientService::handleLogOutStream(Event& event) {
    const uint32_t streamId = event.u32(0);
    if (!findStream(streamId)) {
        return;
    }
    mStreams.erase(streamId);
    CloseStreamParams close{streamId, 0};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildCloseStreamNotification(&close, buffer, sizeof(buffer)));
}

void ClientService::handleCloseStream(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** CLOSE STREAM ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** CLOSE STREAM ON THE LOGGED OUT STATE. ******", Logger::kLevelWarning)) {
        return;
    }
    const uint32_t streamId = event.u32(0);
    if (findStream(streamId)) {
        mStreams.erase(streamId);
    }
    mDelegate->closeStream(this, streamId, event.i32(1));
}

void ClientService::handleStartStream(Event& event) {
    const uint32_t streamId = event.u32(1);
    int result = eErrorCodeNotExist;
    if (findStream(streamId)) {
        result = mDelegate->startStream(this, streamId, event.i32(2));
        if (result != eErrorCodeSuccess) {
            logger().log(Logger::kLevelError, "ClientService #%u: START STREAM FAILED. (%d)", mClientId.load(), result);
        } else if (Listener* listener = mListener.load()) {
            listener->onClientServiceStreamStarted(this, streamId);
        }
    }
    StartStreamResultParams answer{result < 0 ? result : 0, streamId};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildStartStreamResult(&answer, event.i32(0), buffer, sizeof(buffer)));
}

void ClientService::handleStreamCommand(Event& event) {
    const uint32_t streamId = event.u32(1);
    if (!findStream(streamId)) {
        return;
    }
    Listener* listener = mListener.load();
    switch (event.type) {
    case eEventStopStream:
        mDelegate->stopStream(this, streamId);
        if (listener != nullptr) {
            listener->onClientServiceStreamStopped(this, streamId);
        }
        break;
    case eEventPauseStream:
        mDelegate->pauseStream(this, streamId);
        if (listener != nullptr) {
            listener->onClientServiceStreamPaused(this, streamId);
        }
        break;
    default:
        mDelegate->muteStream(this, streamId);
        if (listener != nullptr) {
            listener->onClientServiceStreamMuted(this, streamId);
        }
        break;
    }
}

void ClientService::handleResumeStream(Event& event) {
    const uint32_t streamId = event.u32(1);
    int result = eErrorCodeNotExist;
    if (findStream(streamId)) {
        result = mDelegate->resumeStream(this, streamId, event.i32(2));
        Listener* listener = mListener.load();
        if (result == eErrorCodeSuccess && listener != nullptr) {
            listener->onClientServiceStreamResumed(this, streamId);
        }
    }
    ResumeStreamResultParams answer{result < 0 ? result : 0, streamId};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildResumeStreamResult(&answer, event.i32(0), buffer, sizeof(buffer)));
}

void ClientService::handleUnmuteStream(Event& event) {
    const uint32_t streamId = event.u32(1);
    int result = eErrorCodeNotExist;
    if (findStream(streamId)) {
        result = mDelegate->unmuteStream(this, streamId);
        Listener* listener = mListener.load();
        if (result == eErrorCodeSuccess && listener != nullptr) {
            listener->onClientServiceStreamUnmuted(this, streamId);
        }
    }
    UnmuteStreamResultParams answer{result < 0 ? result : 0, streamId};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildUnmuteStreamResult(&answer, event.i32(0), buffer, sizeof(buffer)));
}

void ClientService::handleSetStreamLayoutPosition(Event& event) {
    const uint32_t streamId = event.u32(0);
    if (findStream(streamId)) {
        mDelegate->setStreamLayoutPosition(this, streamId, event.i32(1));
    }
}

void ClientService::handleForwardMessage(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** FORWARD MESSAGE ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** FORWARD MESSAGE ON THE LOGGED OUT STATE. ******",
                     Logger::kLevelWarning)) {
        return;
    }
    if (Listener* listener = mListener.load()) {
        listener->onClientServiceForwardMessage(this, event.text.c_str());
    }
}

// Requests to the sender.

int ClientService::lock() {
    return post(eEventLock);
}

int ClientService::unlock() {
    return post(eEventUnlock);
}

int ClientService::setRemoteViewEnable(bool enable) {
    return post(eEventSetRemoteViewEnable, enable ? 1 : 0);
}

int ClientService::kickOut(int reason) {
    return post(eEventKickOut, reason);
}

int ClientService::reqMuteStream(uint32_t streamId) {
    return post(eEventReqMuteStream, streamId);
}

int ClientService::reqUnmuteStream(uint32_t streamId) {
    return post(eEventReqUnmuteStream, streamId);
}

int ClientService::reqStartStream(uint32_t streamId, int position) {
    return post(eEventReqStartStream, streamId, position);
}

int ClientService::reqStopStream(uint32_t streamId) {
    return post(eEventReqStopStream, streamId);
}

int ClientService::reqPauseStream(uint32_t streamId) {
    return post(eEventReqPauseStream, streamId);
}

int ClientService::reqResumeStream(uint32_t streamId) {
    return post(eEventReqResumeStream, streamId);
}

int ClientService::reqKeyFrame(uint32_t streamId) {
    return post(eEventReqKeyFrame, streamId);
}

int ClientService::reqSetStreamLayoutPosition(uint32_t streamId, int position) {
    return post(eEventReqSetStreamLayoutPosition, streamId, position);
}

int ClientService::onServerCapabilitiesChanged() {
    return post(eEventServerCapabilitiesChanged);
}

int ClientService::onServerInformationsChanged() {
    return post(eEventServerInformationsChanged);
}

int ClientService::onPinCodeConfigChanged() {
    return post(eEventPinCodeConfigChanged);
}

int ClientService::onPinCodeChanged() {
    return post(eEventPinCodeChanged);
}

int ClientService::addReadyStream(std::shared_ptr<StreamService> stream) {
    if (!stream) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventAddReadyStream;
    event->stream = std::move(stream);
    return postEvent(std::move(event));
}

int ClientService::streamLayoutChanged(uint32_t streamId, int32_t position, int32_t x, int32_t y, int32_t width,
                                       int32_t height, int32_t numOfProjectings, int32_t fpsMaximum) {
    StreamLayoutChangedParams layout{streamId, position, x, y, width, height, numOfProjectings, fpsMaximum};
    auto event = std::make_unique<Event>();
    event->type = eEventStreamLayoutChanged;
    event->put(layout);
    return postEvent(std::move(event));
}

int ClientService::forwardServerMessage(const char* json) {
    if (json == nullptr || strnlen(json, kMaxForwardLength + 1) > static_cast<size_t>(kMaxForwardLength)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventForwardServerMessage;
    event->text = json;
    return postEvent(std::move(event));
}

int ClientService::sendImage(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) {
    if (data == nullptr || length < 1 || length > kMaxImageLength) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventSendImage;
    event->values[0] = flags;
    event->values[1] = static_cast<int64_t>(timestamp);
    event->bytes.assign(data, data + length);
    return postEvent(std::move(event));
}

int ClientService::notifyRemoteViewCount(int32_t count) {
    return post(eEventNotifyRemoteViewCount, count);
}

int ClientService::notifyClientLogIn(uint32_t clientId) {
    return post(eEventNotifyClientLogIn, clientId, kNoId);
}

int ClientService::notifyClientLogOut(uint32_t clientId) {
    return post(eEventNotifyClientLogOut, clientId, kNoId);
}

int ClientService::notifyStreamOpened(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamOpened, clientId, streamId);
}

int ClientService::notifyStreamClosed(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamClosed, clientId, streamId);
}

int ClientService::notifyStreamStarted(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamStarted, clientId, streamId);
}

int ClientService::notifyStreamStopped(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamStopped, clientId, streamId);
}

int ClientService::notifyStreamPaused(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamPaused, clientId, streamId);
}

int ClientService::notifyStreamResumed(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamResumed, clientId, streamId);
}

int ClientService::notifyStreamMuted(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamMuted, clientId, streamId);
}

int ClientService::notifyStreamUnmuted(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamUnmuted, clientId, streamId);
}

int ClientService::notifyStreamLayoutChanged(uint32_t clientId, uint32_t streamId) {
    return post(eEventNotifyStreamLayoutChanged, clientId, streamId);
}

int ClientService::notifyVCAvailable(bool uvc, bool uac, bool speaker) {
    return post(eEventVCAvailable, uvc ? 1 : 0, uac ? 1 : 0, speaker ? 1 : 0);
}

int ClientService::notifyVCUnavailable() {
    return post(eEventVCUnavailable);
}

int ClientService::notifyChannelReset(uint32_t streamId, int32_t channelType, int32_t reason) {
    return post(eEventChannelReset, streamId, channelType, reason);
}

void ClientService::handleBareRequest(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildBareNotification(event.type == eEventLock ? eRpcMethodLock : eRpcMethodUnlock, buffer,
                                              sizeof(buffer)));
}

void ClientService::handleSetRemoteViewEnable(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer,
                buildBoolNotification(eRpcMethodSetRemoteViewEnable, event.values[0] != 0, buffer, sizeof(buffer)));
}

void ClientService::handleKickOut(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildIntNotification(eRpcMethodKickOut, event.i32(0), buffer, sizeof(buffer)));
}

int ClientService::sendStreamMessage(int method, uint32_t streamId) {
    char buffer[kRpcMessageCapacity];
    return sendMessage(buffer, buildStreamNotification(method, streamId, buffer, sizeof(buffer)));
}

void ClientService::handleStreamRequest(Event& event) {
    sendStreamMessage(static_cast<int>(event.type) - kRequestMethodOffset, event.u32(0));
}

void ClientService::handleReqStartStream(Event& event) {
    const auto found = mStreams.find(event.u32(0));
    if (found == mStreams.end()) {
        return;
    }
    const int32_t state = found->second->getState();
    if (state == StreamService::eStatePaused) {
        sendStreamMessage(eRpcMethodReqResumeStream, event.u32(0));
    } else if (state == StreamService::eStateOpened) {
        char buffer[kRpcMessageCapacity];
        sendMessage(buffer, buildStreamPositionNotification(eRpcMethodReqStartStream, event.u32(0), event.i32(1),
                                                            buffer, sizeof(buffer)));
    }
}

void ClientService::handleReqSetStreamLayoutPosition(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildStreamPositionNotification(eRpcMethodReqSetStreamLayoutPosition, event.u32(0),
                                                        event.i32(1), buffer, sizeof(buffer)));
}

void ClientService::handleStreamLayoutChanged(Event& event) {
    const StreamLayoutChangedParams layout = event.get<StreamLayoutChangedParams>();
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildStreamLayoutChangedNotification(&layout, buffer, sizeof(buffer)));
}

void ClientService::handleForwardServerMessage(Event& event) {
    char buffer[kForwardServerMessageCapacity];
    const int length = buildForwardServerMessageNotification(event.text.c_str(), buffer, sizeof(buffer));
    const int result =
        length < 0 ? length : (mCommandChannel ? mCommandChannel->send(buffer) : eErrorCodeNotInitialized);
    if (result < 0) {
        logger().log(Logger::kLevelError, "ClientService #%u: ForwardServerMessage send failed. (%d)", mClientId.load(),
                     result);
        sessionFailed(result);
    }
}

void ClientService::handleSendImage(Event& event) {
    std::lock_guard<std::mutex> lock(mMedia.mutex);
    if (mMedia.service) {
        mMedia.service->sendImage(static_cast<uint8_t>(event.values[0]), static_cast<uint64_t>(event.values[1]),
                                  event.bytes.data(), static_cast<int>(event.bytes.size()));
    }
}

void ClientService::handleNotifyRemoteViewCount(Event& event) {
    if (!expectLoggedIn("NotifyRemoteViewCount")) {
        return;
    }
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildIntNotification(eRpcMethodNotifyRemoteViewCount, event.i32(0), buffer, sizeof(buffer)));
}

void ClientService::handleModeratorNotice(Event& event) {
    const int method = static_cast<int>(event.type) - kSenderMethodOffset;
    if (!expectLoggedIn(rpcMethodName(method))) {
        return;
    }
    std::vector<char> text(kTextCapacity, '\0');
    if (event.type == eEventRefreshModeratorInformations) {
        mDelegate->getStreamList(this, text.data(), kTextCapacity);
    } else {
        if (event.type == eEventNotifyClientLogOut) {
            if (Listener* listener = mListener.load()) {
                listener->onClientServiceNativeClientLogOut(this, event.u32(0));
            }
        }
        mDelegate->getStreamInformation(this, event.u32(0), event.u32(1), text.data(), kTextCapacity);
    }
    text.back() = '\0';
    std::vector<char> buffer(kTextCapacity);
    const int length = buildJsonParamsNotification(method, text.data(), buffer.data(), kTextCapacity);
    if (length < 0) {
        // A list too long for one message is left out; the session itself is sound and goes on.
        logger().log(Logger::kLevelError, "ClientService #%u: %s NOT SENT. (%d)", mClientId.load(),
                     rpcMethodName(method), length);
        return;
    }
    sendMessage(buffer.data(), length);
}

void ClientService::handleModeratorRequest(Event& event) {
    const int method = static_cast<int>(event.type) - kSenderMethodOffset;
    const int32_t state = mState.load();
    if (state != eStateLoggedIn) {
        logger().log(state == eStateClosed ? Logger::kLevelError : Logger::kLevelWarning,
                     "ClientService #%u: %s on the %s state.", mClientId.load(), rpcMethodName(method),
                     stateLineWord(state));
        return;
    }
    Listener* listener = mListener.load();
    if (listener == nullptr) {
        return;
    }
    const uint32_t a = event.u32(0);
    const uint32_t b = event.u32(1);
    switch (event.type) {
    case eEventReqSetRemoteView:
        listener->onClientServiceReqSetRemoteView(this, event.i32(0));
        break;
    case eEventReqSwapStreamLayoutPosition:
        listener->onClientServiceReqSwapStreamLayoutPosition(this, a, b, event.u32(2), event.u32(3));
        break;
    case eEventReq2KickOut:
        listener->onClientServiceReq2KickOut(this, a, event.i32(1));
        break;
    case eEventReq2StartStream:
        listener->onClientServiceReq2StartStream(this, a, event.i32(1));
        break;
    case eEventReq2StopStream:
        listener->onClientServiceReq2StopStream(this, a);
        break;
    case eEventReq2PauseStream:
        listener->onClientServiceReq2PauseStream(this, a);
        break;
    case eEventReq2ResumeStream:
        listener->onClientServiceReq2ResumeStream(this, a);
        break;
    case eEventReq2MuteStream:
        listener->onClientServiceReq2MuteStream(this, a, b);
        break;
    case eEventReq2UnmuteStream:
        listener->onClientServiceReq2UnmuteStream(this, a, b);
        break;
    case eEventReq2SetStreamLayoutPosition:
        listener->onClientServiceReq2SetStreamLayoutPosition(this, a, b, event.i32(2));
        break;
    case eEventReq2KickOutAll:
        listener->onClientServiceReq2KickOutAll(this, event.i32(0));
        break;
    case eEventReq2StopAll:
        listener->onClientServiceReq2StopAll(this);
        break;
    case eEventReq2MuteAll:
        listener->onClientServiceReq2MuteAll(this);
        break;
    default:
        listener->onClientServiceReq2UnmuteAll(this);
        break;
    }
}

void ClientService::handleVCAvailable(Event& event) {
    VCAvailableParams flags{static_cast<uint8_t>(event.values[0]), static_cast<uint8_t>(event.values[1]),
                            static_cast<uint8_t>(event.values[2])};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildVCAvailableNotification(&flags, buffer, sizeof(buffer)));
}

void ClientService::handleVCUnavailable(Event&) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildBareNotification(eRpcMethodVCUnavailable, buffer, sizeof(buffer)));
}

void ClientService::handleChannelReset(Event& event) {
    NotifyChannelResetParams reset{event.u32(0), event.i32(2), event.i32(1)};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildNotifyChannelResetNotification(&reset, buffer, sizeof(buffer)));
}

// Channels.

int ClientService::attachChannel(std::unique_ptr<DataChannelService>& channel) {
    if (!channel) {
        return eErrorCodeInvalid;
    }
    switch (channel->getType()) {
    case eChannelTypeHid:
        return openHIDChannel(channel);
    case eChannelTypeMedia:
        return openMediaChannel(channel);
    default:
        return eErrorCodeNotSupported;
    }
}

std::unique_ptr<DataChannelService> ClientService::detachChannel(int type) {
    const auto give = [](auto& slot) {
        std::lock_guard<std::mutex> lock(slot.mutex);
        return std::unique_ptr<DataChannelService>(slot.service.release());
    };
    switch (type) {
    case eChannelTypeHid:
        return give(mHID);
    case eChannelTypeMedia:
        return give(mMedia);
    default:
        return nullptr;
    }
}

template <typename Slot> int ClientService::openChannel(Slot& slot, std::unique_ptr<DataChannelService>& channel) {
    using Service = typename decltype(slot.service)::element_type;
    if (!channel) {
        return eErrorCodeInvalid;
    }
    if (!isLoggedIn()) {
        return eErrorCodeNotInitialized;
    }
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.service) {
        return eErrorCodeBusy;
    }
    // The sender enciphers with this side's nonce, so this side's send counter is the sender's nonce.
    DataChannelParams params;
    params.encryptionType = kDataEncryptionChaCha20;
    {
        std::lock_guard<std::mutex> records(mRecordMutex);
        std::memcpy(params.key, mSessionKey, sizeof(params.key));
    }
    params.sendCounter = slot.peerNonce;
    params.receiveCounter = slot.ownNonce;
    params.maximumPacketSize = channel->getType() == eChannelTypeHid ? kHIDMaxPacketSize : kMediaMaxPacketSize;
    auto* service = static_cast<Service*>(channel.get());
    const int result = service->start(static_cast<typename Service::Listener*>(this), &params);
    OPENSSL_cleanse(params.key, sizeof(params.key));
    if (result != eErrorCodeSuccess) {
        return result;
    }
    slot.service.reset(static_cast<Service*>(channel.release()));
    return eErrorCodeSuccess;
}

template <typename Slot> void ClientService::closeChannel(Slot& slot) {
    std::unique_ptr<DataChannelService> service;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        service.reset(slot.service.release());
    }
    // Closed outside the mutex: close joins the read loop, which may be passing data on under the listener mutex
    // while a sender of HID records holds the channel mutex.
    if (service) {
        service->close();
    }
}

int ClientService::openHIDChannel(std::unique_ptr<DataChannelService>& channel) {
    if (channel && channel->getType() != eChannelTypeHid) {
        return eErrorCodeNotSupported;
    }
    return openChannel(mHID, channel);
}

void ClientService::closeHIDChannel() {
    closeChannel(mHID);
}

int ClientService::openMediaChannel(std::unique_ptr<DataChannelService>& channel) {
    if (channel && channel->getType() != eChannelTypeMedia) {
        return eErrorCodeNotSupported;
    }
    return openChannel(mMedia, channel);
}

void ClientService::closeMediaChannel() {
    closeChannel(mMedia);
}

void ClientService::closeAllStreams() {
    std::map<uint32_t, std::shared_ptr<StreamService>> streams;
    streams.swap(mStreams);
    if (mDelegate == nullptr) {
        return;
    }
    for (const auto& entry : streams) {
        mDelegate->closeStream(this, entry.first, 0);
    }
}

int ClientService::sendMouseEvent(const HIDMouseEvent* event) {
    std::lock_guard<std::mutex> lock(mHID.mutex);
    return mHID.service ? mHID.service->sendMouseEvent(event) : eErrorCodeNotInitialized;
}

int ClientService::sendTouchEvent(const HIDTouchEvent* event) {
    std::lock_guard<std::mutex> lock(mHID.mutex);
    return mHID.service ? mHID.service->sendTouchEvent(event) : eErrorCodeNotInitialized;
}

void ClientService::onHIDChannelServiceData(HIDChannelService*, uint64_t timestamp, const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDData(this, timestamp, data, length);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID DATA. (%d)", mClientId.load(), length);
    }
}

void ClientService::onHIDChannelServiceMouseEvent(HIDChannelService*, const HIDMouseEvent* event) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDMouseEvent(this, event);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID MOUSE EVENT.", mClientId.load());
    }
}

void ClientService::onHIDChannelServiceTouchEvent(HIDChannelService*, const HIDTouchEvent* event) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDTouchEvent(this, event);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID TOUCH EVENT.", mClientId.load());
    }
}

void ClientService::onHIDChannelServiceDataEnded(HIDChannelService*) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDEndData(this);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID END DATA.", mClientId.load());
    }
}

void ClientService::onHIDChannelServiceReadTimeout(HIDChannelService*) {
    logger().log(Logger::kLevelWarning, "ClientService #%u: HID DATA TIMEOUT.", mClientId.load());
}

void ClientService::onHIDChannelServiceError(HIDChannelService*, int error) {
    logger().log(Logger::kLevelError, "ClientService #%u: HID DATA ERROR. (%d)", mClientId.load(), error);
}

void ClientService::onMediaChannelServiceImageData(MediaChannelService*, uint8_t flags, uint64_t timestamp,
                                                   const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mMediaListenerMutex);
    if (mMediaListener != nullptr) {
        mMediaListener->onClientServiceImageData(this, flags, timestamp, data, length);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: drop image data. (%d)", mClientId.load(), length);
    }
}

void ClientService::onMediaChannelServiceDataEnded(MediaChannelService*) {
    std::lock_guard<std::mutex> lock(mMediaListenerMutex);
    if (mMediaListener != nullptr) {
        mMediaListener->onClientServiceImageEndData(this);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: drop image end data.", mClientId.load());
    }
}

void ClientService::onMediaChannelServiceReadTimeout(MediaChannelService*) {
    logger().log(Logger::kLevelWarning, "ClientService #%u: image data timeout.", mClientId.load());
}

void ClientService::onMediaChannelServiceError(MediaChannelService*, int error) {
    logger().log(Logger::kLevelError, "ClientService #%u: image data error. (%d)", mClientId.load(), error);
}

} // namespace PLX
