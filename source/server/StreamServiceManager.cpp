#include "source/server/StreamServiceManager.h"

#include "source/Utils/ClientIDProvider.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/StreamIDProvider.h"
#include "source/server/CommandChannelService.h"
#include "source/server/DataChannelService.h"
#include "source/server/InputStreamService.h"
#include "source/server/ModeratorText.h"
#include "source/server/OutputStreamService.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/ControlMessages.h"
#include "source/transport/ImageRecord.h"
#include "source/transport/StreamType.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

namespace PLX {

// One unit of the event thread's work: the calling client's id (kNoId for the server's and the host's calls), up
// to six numbers, a text, bytes (a copied record or image), a channel handed over, the caller's output pointers
// and, for a caller that waits, its completion with the handler's result. Each is as large as what it carries.
struct StreamServiceManager::Event {
    uint32_t type = 0;
    ConditionVariable* completion = nullptr;
    int result = eErrorCodeSuccess;
    uint32_t clientId = kNoId;
    ClientService* client = nullptr;
    int64_t values[6] = {};
    std::string text;
    std::vector<uint8_t> bytes;
    std::unique_ptr<ChannelService> channel;
    void* out[5] = {};

    uint32_t u32(int index) const { return static_cast<uint32_t>(values[index]); }
    int32_t i32(int index) const { return static_cast<int32_t>(values[index]); }
    template <typename Pointer> Pointer* output(int index) const { return static_cast<Pointer*>(out[index]); }
};

namespace {

enum EventType : uint32_t {
    eEventNothing = 0,
    eEventSetCapabilities = 1,
    eEventGetCapabilities = 2,
    eEventSetServerInformations = 3,
    eEventGetServerInformations = 4,
    eEventSetPinCodeConfig = 5,
    eEventGetPinCodeConfig = 6,
    eEventSetPinCode = 7,
    eEventGetPinCode = 8,
    eEventClientInformations = 9,
    eEventLoginFailed = 10,
    eEventLoggedIn = 11,
    eEventLoggedOut = 12,
    eEventByeBye = 13,
    eEventCommandChannel = 14,
    eEventClientClosed = 15,
    eEventOpenStream = 16,
    eEventDataChannel = 17,
    eEventSetStreamName = 18,
    eEventCloseStream = 19,
    eEventStartStream = 20,
    eEventStreamStarted = 21,
    eEventStopStream = 22,
    eEventStreamStopped = 23,
    eEventPauseStream = 24,
    eEventStreamPaused = 25,
    eEventResumeStream = 26,
    eEventStreamResumed = 27,
    eEventMuteStream = 28,
    eEventStreamMuted = 29,
    eEventUnmuteStream = 30,
    eEventStreamUnmuted = 31,
    eEventSetStreamLayoutPosition = 32,
    eEventSetStreamLayout = 33,
    eEventKickOutClient = 34,
    eEventForwardMessage = 35,
    eEventForwardServerMessage = 36,
    eEventModeratorLoginFailed = 37,
    eEventModeratorLoggedIn = 38,
    eEventModeratorLoggedOut = 39,
    eEventStreamInformation = 40,
    eEventStreamList = 41,
    eEventAddNativeClient = 42,
    eEventNotifyNativeClientLogOut = 43,
    eEventNativeClientLogOut = 44,
    eEventSendImage = 45,
    eEventReqSetRemoteView = 46,
    eEventReqSwapStreamLayoutPosition = 47,
    eEventReq2KickOut = 48,
    eEventReq2StartStream = 49,
    eEventReq2StopStream = 50,
    eEventReq2PauseStream = 51,
    eEventReq2ResumeStream = 52,
    eEventReq2MuteStream = 53,
    eEventReq2UnmuteStream = 54,
    eEventReq2SetStreamLayoutPosition = 55,
    eEventReq2KickOutAll = 56,
    eEventReq2StopAll = 57,
    eEventReq2MuteAll = 58,
    eEventReq2UnmuteAll = 59,
    eEventAssignClientName = 60,
    eEventSetRemoteViewState = 61,
    eEventSetVCAvailable = 62,
};

constexpr int kNameCapacity = kRpcNameLength;
constexpr int32_t kNativeClientState = 3;

std::string fieldText(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

void copyField(char* output, size_t width, const std::string& text) {
    std::memset(output, 0, width);
    std::memcpy(output, text.data(), std::min(text.size(), width - 1));
}

} // namespace

StreamServiceManager::StreamServiceManager() {
    initEventHandlers();
}

StreamServiceManager::~StreamServiceManager() {
    close();
}

// Server calls.

int StreamServiceManager::onServerSetCapabilities(Server*, uint64_t features, uint32_t flags, uint32_t width,
                                                  uint32_t height, const char* option) {
    auto event = std::make_unique<Event>();
    event->type = eEventSetCapabilities;
    event->values[0] = static_cast<int64_t>(features);
    event->values[1] = flags;
    event->values[2] = width;
    event->values[3] = height;
    if (option != nullptr) {
        event->text.assign(option, strnlen(option, kOptionCapacity - 1));
    }
    return postEvent(std::move(event));
}

int StreamServiceManager::onServerSetServerInformations(Server*, const char* hostName, const char* mac,
                                                        const char* model, const char* vendor) {
    auto event = std::make_unique<Event>();
    event->type = eEventSetServerInformations;
    const auto text = [](const char* value, size_t width) {
        return value != nullptr ? std::string(value, strnlen(value, width - 1)) : std::string();
    };
    // The four texts travel one after another, each with its NUL.
    for (const std::string& part : {text(hostName, kRpcNameLength), text(mac, kRpcMacLength),
                                    text(model, kRpcNameLength), text(vendor, kRpcNameLength)}) {
        event->text.append(part);
        event->text.push_back('\0');
    }
    return postEvent(std::move(event));
}

int StreamServiceManager::onServerSetPinCodeConfig(Server*, uint32_t type, uint32_t length) {
    if (length > static_cast<uint32_t>(kPinCodeCapacity)) {
        return eErrorCodeInvalid;
    }
    return post(eEventSetPinCodeConfig, nullptr, type, length);
}

int StreamServiceManager::onServerSetPinCode(Server*, const uint8_t* code, int length) {
    if (length < 0 || length > kPinCodeCapacity || (code == nullptr && length > 0)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventSetPinCode;
    if (length > 0) {
        event->bytes.assign(code, code + length);
    }
    const int result = postEvent(std::move(event));
    return result;
}

template <typename Service> int StreamServiceManager::postChannel(uint32_t type, std::unique_ptr<Service>& service) {
    if (!service) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = type;
    event->channel = std::move(service);
    const int result = mLoop.post(event);
    if (result != eErrorCodeSuccess) {
        service.reset(static_cast<Service*>(event->channel.release()));
    }
    return result;
}

int StreamServiceManager::onServerCommandChannelCreated(Server*, std::unique_ptr<CommandChannelService>& service) {
    return postChannel(eEventCommandChannel, service);
}

int StreamServiceManager::onServerCloseClient(Server*, uint32_t clientId) {
    return post(eEventClientClosed, nullptr, clientId, eErrorCodeSuccess);
}

int StreamServiceManager::onServerDataChannelCreated(Server*, std::unique_ptr<DataChannelService>& service) {
    return postChannel(eEventDataChannel, service);
}

// Life cycle.

int StreamServiceManager::open(Listener* listener, Delegate* delegate) {
    if (listener == nullptr || delegate == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener.load() != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    mDelegate = delegate;
    int result = eErrorCodeSuccess;
    mReleaseRunning = true;
    try {
        mReleaseThread = std::thread(&StreamServiceManager::runReleaseThread, this);
    } catch (const std::system_error&) {
        mReleaseRunning = false;
        result = eErrorCodeNoMem;
    }
    if (result == eErrorCodeSuccess) {
        result = start();
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "StreamServiceManager %p: OPEN FAILED. (%d)", static_cast<void*>(this),
                     result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "StreamServiceManager %p: OPENED.", static_cast<void*>(this));
    return eErrorCodeSuccess;
}

void StreamServiceManager::close() {
    stop();
    // What the tables still hold goes the way of everything released: clients first, so that no worker of theirs
    // still uses a stream, then the streams.
    std::map<uint32_t, std::unique_ptr<ClientService>> clients;
    std::map<uint32_t, StreamPointer> streams;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        clients.swap(mClients);
        streams.swap(mStreams);
    }
    mModeratorId = kNoId;
    mCurrentType3 = nullptr;
    mCurrentType4 = nullptr;
    mPendingAttach.clear();
    mProvisional.clear();
    for (auto& [clientId, client] : clients) {
        client->preClose();
        releaseClientService(std::move(client));
    }
    for (auto& [streamId, stream] : streams) {
        releaseStreamService(std::move(stream));
    }
    {
        std::lock_guard<std::mutex> lock(mReleaseMutex);
        mReleaseRunning = false;
    }
    mReleaseCondition.signal();
    if (mReleaseThread.joinable()) {
        mReleaseThread.join();
    }
    releaseAll();
    if (mListener.exchange(nullptr) != nullptr) {
        logger().log(Logger::kLevelInfo, "StreamServiceManager %p: CLOSED.", static_cast<void*>(this));
    }
    mFeatures = 0;
    mFlags = 0;
    mPinCodeType = kPinCodeTypeNone;
    mPinCodeLength = 0;
    OPENSSL_cleanse(mPinCode, sizeof(mPinCode));
    mDelegate = nullptr;
}

int StreamServiceManager::start() {
    return mLoop.start([this](Event& event) { finishEvent(event); }, [this](uint32_t now) { onTick(now); });
}

void StreamServiceManager::stop() {
    mLoop.stop();
}

int StreamServiceManager::postEvent(std::unique_ptr<Event> event) {
    return mLoop.post(event);
}

int StreamServiceManager::postAndWait(std::unique_ptr<Event> event) {
    ConditionVariable done;
    event->completion = &done;
    const int result = postEvent(std::move(event));
    if (result != eErrorCodeSuccess) {
        return result;
    }
    done.wait();
    return done.getIntArg1();
}

int StreamServiceManager::post(uint32_t type, ClientService* client, int64_t a, int64_t b, int64_t c, int64_t d) {
    auto event = std::make_unique<Event>();
    event->type = type;
    if (client != nullptr) {
        event->clientId = client->getClientId();
    }
    event->values[0] = a;
    event->values[1] = b;
    event->values[2] = c;
    event->values[3] = d;
    return postEvent(std::move(event));
}

// Handles the event and hands its result to a poster that waits.
void StreamServiceManager::finishEvent(Event& event) {
    dispatchEvent(event);
    if (event.completion != nullptr) {
        event.completion->setIntArg1(event.result);
        event.completion->signal();
    }
}

void StreamServiceManager::onTick(uint32_t now) {
    for (auto entry = mPendingAttach.begin(); entry != mPendingAttach.end();) {
        const uint32_t age = now - entry->second;
        // A creation time later than now reads as a huge age, so it times out as well.
        if (age >= kAttachTimeoutMs) {
            logger().log(Logger::kLevelError,
                         "StreamServiceManager %p: WAITING FOR THE STREAM #%u TO ATTACH CHANNELS TIMEOUT.",
                         static_cast<void*>(this), entry->first);
            entry = mPendingAttach.erase(entry);
        } else {
            ++entry;
        }
    }
}

void StreamServiceManager::initEventHandlers() {
    mHandlers.fill(&StreamServiceManager::handleNothing);
    mHandlers[eEventSetCapabilities] = &StreamServiceManager::handleSetCapabilities;
    mHandlers[eEventGetCapabilities] = &StreamServiceManager::handleGetCapabilities;
    mHandlers[eEventSetServerInformations] = &StreamServiceManager::handleSetServerInformations;
    mHandlers[eEventGetServerInformations] = &StreamServiceManager::handleGetServerInformations;
    mHandlers[eEventSetPinCodeConfig] = &StreamServiceManager::handleSetPinCodeConfig;
    mHandlers[eEventGetPinCodeConfig] = &StreamServiceManager::handleGetPinCodeConfig;
    mHandlers[eEventSetPinCode] = &StreamServiceManager::handleSetPinCode;
    mHandlers[eEventGetPinCode] = &StreamServiceManager::handleGetPinCode;
    mHandlers[eEventClientInformations] = &StreamServiceManager::handleClientInformations;
    mHandlers[eEventLoginFailed] = &StreamServiceManager::handleLoginFailed;
    mHandlers[eEventLoggedIn] = &StreamServiceManager::handleLoggedIn;
    mHandlers[eEventLoggedOut] = &StreamServiceManager::handleLoggedOut;
    mHandlers[eEventByeBye] = &StreamServiceManager::handleByeBye;
    mHandlers[eEventCommandChannel] = &StreamServiceManager::handleCommandChannel;
    mHandlers[eEventClientClosed] = &StreamServiceManager::handleClientClosed;
    mHandlers[eEventOpenStream] = &StreamServiceManager::handleOpenStream;
    mHandlers[eEventDataChannel] = &StreamServiceManager::handleDataChannel;
    mHandlers[eEventSetStreamName] = &StreamServiceManager::handleSetStreamName;
    mHandlers[eEventCloseStream] = &StreamServiceManager::handleCloseStream;
    mHandlers[eEventStartStream] = &StreamServiceManager::handleStartStream;
    mHandlers[eEventStreamStarted] = &StreamServiceManager::handleStreamStarted;
    mHandlers[eEventStopStream] = &StreamServiceManager::handleStopStream;
    mHandlers[eEventStreamStopped] = &StreamServiceManager::handleStreamStopped;
    mHandlers[eEventPauseStream] = &StreamServiceManager::handlePauseStream;
    mHandlers[eEventResumeStream] = &StreamServiceManager::handleResumeStream;
    mHandlers[eEventMuteStream] = &StreamServiceManager::handleMuteStream;
    mHandlers[eEventUnmuteStream] = &StreamServiceManager::handleUnmuteStream;
    mHandlers[eEventStreamPaused] = &StreamServiceManager::handleStreamReport;
    mHandlers[eEventStreamResumed] = &StreamServiceManager::handleStreamReport;
    mHandlers[eEventStreamMuted] = &StreamServiceManager::handleStreamReport;
    mHandlers[eEventStreamUnmuted] = &StreamServiceManager::handleStreamReport;
    mHandlers[eEventSetStreamLayoutPosition] = &StreamServiceManager::handleSetStreamLayoutPosition;
    mHandlers[eEventSetStreamLayout] = &StreamServiceManager::handleSetStreamLayout;
    mHandlers[eEventKickOutClient] = &StreamServiceManager::handleKickOutClient;
    mHandlers[eEventForwardMessage] = &StreamServiceManager::handleForwardMessage;
    mHandlers[eEventForwardServerMessage] = &StreamServiceManager::handleForwardServerMessage;
    mHandlers[eEventModeratorLoginFailed] = &StreamServiceManager::handleModeratorLoginFailed;
    mHandlers[eEventModeratorLoggedIn] = &StreamServiceManager::handleModeratorLoggedIn;
    mHandlers[eEventModeratorLoggedOut] = &StreamServiceManager::handleModeratorLoggedOut;
    mHandlers[eEventStreamInformation] = &StreamServiceManager::handleStreamInformation;
    mHandlers[eEventStreamList] = &StreamServiceManager::handleStreamList;
    mHandlers[eEventAddNativeClient] = &StreamServiceManager::handleAddNativeClient;
    mHandlers[eEventNotifyNativeClientLogOut] = &StreamServiceManager::handleNotifyNativeClientLogOut;
    mHandlers[eEventNativeClientLogOut] = &StreamServiceManager::handleNativeClientLogOut;
    mHandlers[eEventSendImage] = &StreamServiceManager::handleSendImage;
    for (uint32_t type = eEventReqSetRemoteView; type <= eEventReq2UnmuteAll; ++type) {
        mHandlers[type] = &StreamServiceManager::handleModeratorRequest;
    }
    mHandlers[eEventAssignClientName] = &StreamServiceManager::handleAssignClientName;
    mHandlers[eEventSetRemoteViewState] = &StreamServiceManager::handleSetRemoteViewState;
    mHandlers[eEventSetVCAvailable] = &StreamServiceManager::handleSetVCAvailable;
}

void StreamServiceManager::dispatchEvent(Event& event) {
    if (event.type < mHandlers.size()) {
        (this->*mHandlers[event.type])(event);
    }
}

// Release.

void StreamServiceManager::releaseChannel(std::unique_ptr<ChannelService> channel) {
    {
        std::lock_guard<std::mutex> lock(mReleaseMutex);
        mReleasedChannels.push_back(std::move(channel));
    }
    mReleaseCondition.signal();
}

void StreamServiceManager::releaseClientService(std::unique_ptr<ClientService> client) {
    {
        std::lock_guard<std::mutex> lock(mReleaseMutex);
        mReleasedClients.push_back(std::move(client));
    }
    mReleaseCondition.signal();
}

void StreamServiceManager::releaseStreamService(StreamPointer stream) {
    {
        std::lock_guard<std::mutex> lock(mReleaseMutex);
        mReleasedStreams.push_back(std::move(stream));
    }
    mReleaseCondition.signal();
}

void StreamServiceManager::runReleaseThread() {
    for (;;) {
        mReleaseCondition.wait();
        {
            std::lock_guard<std::mutex> lock(mReleaseMutex);
            if (!mReleaseRunning.load()) {
                return;
            }
        }
        releaseAll();
    }
}

// Destroys whatever waits for release, one object at a time and outside the mutex: channels, then clients (whose
// workers may still look at their streams), then streams. Identifiers go back to their providers only here, once
// nothing holds them any more.
void StreamServiceManager::releaseAll() {
    for (;;) {
        std::unique_ptr<ChannelService> channel;
        std::unique_ptr<ClientService> client;
        StreamPointer stream;
        {
            std::lock_guard<std::mutex> lock(mReleaseMutex);
            if (!mReleasedChannels.empty()) {
                channel = std::move(mReleasedChannels.front());
                mReleasedChannels.pop_front();
            } else if (!mReleasedClients.empty()) {
                client = std::move(mReleasedClients.front());
                mReleasedClients.pop_front();
            } else if (!mReleasedStreams.empty()) {
                stream = std::move(mReleasedStreams.front());
                mReleasedStreams.pop_front();
            } else {
                return;
            }
        }
        if (channel) {
            channel.reset();
        } else if (client) {
            const uint32_t clientId = client->getClientId();
            logger().log(Logger::kLevelInfo, "StreamServiceManager %p: RELEASE CLIENT SERVICE %p #%u.",
                         static_cast<void*>(this), static_cast<void*>(client.get()), clientId);
            client.reset();
            ClientIDProvider::getInstance()->release(clientId, nullptr);
        } else {
            const uint32_t streamId = stream->getStreamId();
            void* pointer = stream.get();
            logger().log(Logger::kLevelInfo, "StreamServiceManager %p: RELEASE STREAM SERVICE %p #%u-%u.",
                         static_cast<void*>(this), pointer, stream->getClientId(), streamId);
            // Closed here even when its client service still holds it: from now on it carries nothing.
            stream->close();
            stream.reset();
            if (StreamIDProvider::getInstance()->release(streamId, nullptr) != eErrorCodeSuccess) {
                logger().log(Logger::kLevelError, "StreamServiceManager %p: StreamService %p #%u IS NOT EXIST.",
                             static_cast<void*>(this), pointer, streamId);
            }
        }
    }
}

uint32_t StreamServiceManager::addClientService(std::unique_ptr<ClientService>& client) {
    const uint32_t clientId = ClientIDProvider::getInstance()->acquire(nullptr);
    if (clientId == ClientIDProvider::kNoneFree) {
        return kNoId;
    }
    ClientService* pointer = client.get();
    std::lock_guard<std::mutex> lock(mTableMutex);
    if (!mClients.try_emplace(clientId, std::move(client)).second) {
        logger().log(Logger::kLevelError, "StreamServiceManager %p: ClientService %p #%u IS EXIST.",
                     static_cast<void*>(this), static_cast<void*>(pointer), clientId);
        ClientIDProvider::getInstance()->release(clientId, nullptr);
        return kNoId;
    }
    logger().log(Logger::kLevelInfo, "StreamServiceManager %p: ClientService %p #%u ADDED.", static_cast<void*>(this),
                 static_cast<void*>(pointer), clientId);
    return clientId;
}

std::unique_ptr<ClientService> StreamServiceManager::removeClientService(uint32_t clientId) {
    std::unique_ptr<ClientService> client;
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        const auto found = mClients.find(clientId);
        if (found == mClients.end()) {
            return nullptr;
        }
        client = std::move(found->second);
        mClients.erase(found);
    }
    logger().log(Logger::kLevelInfo, "StreamServiceManager %p: ClientService %p #%u REMOVED.", static_cast<void*>(this),
                 static_cast<void*>(client.get()), clientId);
    mProvisional.erase(clientId);
    return client;
}

ClientService* StreamServiceManager::findClient(uint32_t clientId) const {
    const auto found = mClients.find(clientId);
    return found != mClients.end() ? found->second.get() : nullptr;
}

StreamServiceManager::StreamPointer StreamServiceManager::findStream(uint32_t streamId) const {
    const auto found = mStreams.find(streamId);
    return found != mStreams.end() ? found->second : nullptr;
}

ClientService* StreamServiceManager::moderator() const {
    const uint32_t moderatorId = mModeratorId.load();
    return moderatorId != kNoId ? findClient(moderatorId) : nullptr;
}

StreamServiceManager::StreamPointer StreamServiceManager::ownedStream(uint32_t callerId, uint32_t streamId) const {
    StreamPointer stream = findStream(streamId);
    if (!stream || stream->getClientId() == callerId) {
        return stream;
    }
    const ClientService* boss = moderator();
    if (boss != nullptr && boss->getClientId() == callerId && boss->isLoggedIn()) {
        return stream;
    }
    logger().log(Logger::kLevelWarning, "StreamServiceManager %p: ClientService #%u MAY NOT CHANGE STREAM #%u.",
                 static_cast<const void*>(this), callerId, streamId);
    return nullptr;
}

void StreamServiceManager::notifyModerator(int (ClientService::*notice)(uint32_t, uint32_t), uint32_t clientId,
                                           uint32_t streamId) {
    if (ClientService* boss = moderator()) {
        (boss->*notice)(clientId, streamId);
    }
}

void StreamServiceManager::forgetCurrentStream(const StreamService* stream) {
    if (mCurrentType3.load() == stream) {
        mCurrentType3 = nullptr;
    }
    if (mCurrentType4 == stream) {
        mCurrentType4 = nullptr;
    }
}

int StreamServiceManager::countRemoteViews() const {
    int count = 0;
    for (const auto& entry : mStreams) {
        if (entry.second->getType() == eStreamTypeRemoteView &&
            entry.second->getState() == StreamService::eStateStarted) {
            ++count;
        }
    }
    return count;
}

// The host's requests.

int StreamServiceManager::setVCAvailable(bool uvc, bool uac, bool speaker) {
    return post(eEventSetVCAvailable, nullptr, uvc ? 1 : 0, uac ? 1 : 0, speaker ? 1 : 0);
}

bool StreamServiceManager::isType3StreamActive() {
    return mCurrentType3.load() != nullptr;
}

int StreamServiceManager::setRemoteViewState(int32_t state) {
    return post(eEventSetRemoteViewState, nullptr, state);
}

int StreamServiceManager::getRemoteViewCount() {
    std::lock_guard<std::mutex> lock(mTableMutex);
    return countRemoteViews();
}

int StreamServiceManager::kickOutClient(uint32_t clientId, int reason) {
    return post(eEventKickOutClient, nullptr, clientId, reason);
}

int StreamServiceManager::setStreamLayout(uint32_t clientId, uint32_t streamId, int32_t position,
                                          const StreamService::LayoutRect& rect, int32_t numOfProjectings,
                                          int32_t fpsMaximum) {
    auto event = std::make_unique<Event>();
    event->type = eEventSetStreamLayout;
    event->values[0] = clientId;
    event->values[1] = streamId;
    event->values[2] = position;
    event->values[3] = numOfProjectings;
    event->values[4] = fpsMaximum;
    event->bytes.resize(sizeof(rect));
    std::memcpy(event->bytes.data(), &rect, sizeof(rect));
    return postEvent(std::move(event));
}

int StreamServiceManager::forwardServerMessage(const char* json) {
    const size_t length = json != nullptr ? strnlen(json, kMaxForwardLength + 1) : 0;
    if (length < 1 || length > static_cast<size_t>(kMaxForwardLength)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventForwardServerMessage;
    event->text.assign(json, length);
    return postEvent(std::move(event));
}

int StreamServiceManager::addNativeClient(uint32_t id, const char* name, int32_t appType) {
    auto event = std::make_unique<Event>();
    event->type = eEventAddNativeClient;
    event->values[0] = id;
    event->values[1] = appType;
    const size_t length = name != nullptr ? strnlen(name, kMaxNativeNameLength + 1) : 0;
    if (length <= static_cast<size_t>(kMaxNativeNameLength)) {
        event->text.assign(name != nullptr ? name : "", length);
    }
    return postEvent(std::move(event));
}

int StreamServiceManager::notifyNativeClientLogOut(uint32_t id) {
    return post(eEventNotifyNativeClientLogOut, nullptr, id);
}

int StreamServiceManager::sendImage(uint32_t clientId, uint32_t streamId, uint32_t imageType, uint32_t width,
                                    uint32_t height, const uint8_t* data, int length) {
    if (data == nullptr || length < 1 || length > kMaxImageLength) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventSendImage;
    event->bytes.resize(static_cast<size_t>(kImageRecordHeaderSize + length));
    ImageRecordHeader header;
    header.clientId = clientId;
    header.streamId = streamId;
    header.imageType = static_cast<uint8_t>(imageType);
    header.width = width;
    header.height = height;
    header.length = static_cast<uint32_t>(length);
    packImageRecordHeader(header, event->bytes.data());
    std::memcpy(event->bytes.data() + kImageRecordHeaderSize, data, static_cast<size_t>(length));
    return postEvent(std::move(event));
}

void StreamServiceManager::getLoggedInClientIds(std::deque<uint32_t>& ids) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    for (const auto& [clientId, client] : mClients) {
        if (client->isLoggedIn()) {
            ids.push_back(clientId);
        }
    }
}

void StreamServiceManager::getStreamIds(int32_t type, std::deque<uint64_t>& ids) {
    std::lock_guard<std::mutex> lock(mTableMutex);
    for (const auto& [streamId, stream] : mStreams) {
        if (stream->getType() == type) {
            ids.push_back(static_cast<uint64_t>(streamId) << 32 | stream->getClientId());
        }
    }
}

// The client services' delegate calls: each waits for its handler.

int StreamServiceManager::getServerCapabilities(ClientService* client, uint64_t* features, uint32_t* flags,
                                                uint32_t* width, uint32_t* height, char* option, int capacity) {
    if (features == nullptr || flags == nullptr || width == nullptr || height == nullptr || option == nullptr ||
        capacity < 1) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventGetCapabilities;
    event->client = client;
    event->out[0] = features;
    event->out[1] = flags;
    event->out[2] = width;
    event->out[3] = height;
    event->out[4] = option;
    event->values[0] = capacity;
    return postAndWait(std::move(event));
}

int StreamServiceManager::getServerInformations(ClientService* client, char* hostName, char* mac, char* model,
                                                char* vendor) {
    if (hostName == nullptr || mac == nullptr || model == nullptr || vendor == nullptr) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventGetServerInformations;
    event->client = client;
    event->out[0] = hostName;
    event->out[1] = mac;
    event->out[2] = model;
    event->out[3] = vendor;
    return postAndWait(std::move(event));
}

int StreamServiceManager::getPinCodeConfig(ClientService* client, int32_t* type, int32_t* length) {
    if (type == nullptr || length == nullptr) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventGetPinCodeConfig;
    event->client = client;
    event->out[0] = type;
    event->out[1] = length;
    return postAndWait(std::move(event));
}

int StreamServiceManager::getPinCode(ClientService* client, uint8_t* code, int32_t* length) {
    if (code == nullptr || length == nullptr) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventGetPinCode;
    event->client = client;
    event->out[0] = code;
    event->out[1] = length;
    return postAndWait(std::move(event));
}

int StreamServiceManager::getStreamInformation(ClientService* client, uint32_t clientId, uint32_t streamId, char* text,
                                               int capacity) {
    if (text == nullptr || capacity < 1) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventStreamInformation;
    event->client = client;
    event->values[0] = clientId;
    event->values[1] = streamId;
    event->values[2] = capacity;
    event->out[0] = text;
    return postAndWait(std::move(event));
}

int StreamServiceManager::getStreamList(ClientService* client, char* text, int capacity) {
    if (text == nullptr || capacity < 1) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventStreamList;
    event->client = client;
    event->values[0] = capacity;
    event->out[0] = text;
    return postAndWait(std::move(event));
}

int StreamServiceManager::byeBye(ClientService* client, int reason) {
    auto event = std::make_unique<Event>();
    event->type = eEventByeBye;
    event->clientId = client != nullptr ? client->getClientId() : kNoId;
    event->values[0] = reason;
    return postAndWait(std::move(event));
}

int StreamServiceManager::openStream(ClientService* client, const uint8_t* key, const OpenStreamParams* params,
                                     OpenStreamResultParams* result) {
    if (client == nullptr || key == nullptr || params == nullptr || result == nullptr) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventOpenStream;
    event->clientId = client->getClientId();
    event->out[0] = const_cast<uint8_t*>(key);
    event->out[1] = const_cast<OpenStreamParams*>(params);
    event->out[2] = result;
    return postAndWait(std::move(event));
}

int StreamServiceManager::askStream(uint32_t type, ClientService* client, uint32_t streamId, int64_t value,
                                    const char* text) {
    auto event = std::make_unique<Event>();
    event->type = type;
    event->clientId = client != nullptr ? client->getClientId() : kNoId;
    event->values[0] = streamId;
    event->values[1] = value;
    if (text != nullptr) {
        event->text.assign(text, strnlen(text, kNameCapacity - 1));
    }
    return postAndWait(std::move(event));
}

int StreamServiceManager::setStreamName(ClientService* client, uint32_t streamId, const char* name) {
    return askStream(eEventSetStreamName, client, streamId, 0, name != nullptr ? name : "");
}

int StreamServiceManager::closeStream(ClientService* client, uint32_t streamId, int reason) {
    return askStream(eEventCloseStream, client, streamId, reason);
}

int StreamServiceManager::startStream(ClientService* client, uint32_t streamId, int position) {
    return askStream(eEventStartStream, client, streamId, position);
}

int StreamServiceManager::stopStream(ClientService* client, uint32_t streamId) {
    return askStream(eEventStopStream, client, streamId);
}

int StreamServiceManager::pauseStream(ClientService* client, uint32_t streamId) {
    return askStream(eEventPauseStream, client, streamId);
}

int StreamServiceManager::resumeStream(ClientService* client, uint32_t streamId, int position) {
    return askStream(eEventResumeStream, client, streamId, position);
}

int StreamServiceManager::muteStream(ClientService* client, uint32_t streamId) {
    return askStream(eEventMuteStream, client, streamId);
}

int StreamServiceManager::unmuteStream(ClientService* client, uint32_t streamId) {
    return askStream(eEventUnmuteStream, client, streamId);
}

int StreamServiceManager::setStreamLayoutPosition(ClientService* client, uint32_t streamId, int position) {
    return askStream(eEventSetStreamLayoutPosition, client, streamId, position);
}

int StreamServiceManager::assignClientName(LogInParams* params) {
    if (params == nullptr) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventAssignClientName;
    event->out[0] = params;
    return postAndWait(std::move(event));
}

// The client services' reports: each posts with the reporting client's id.

void StreamServiceManager::onClientServiceClientInformationsUpdated(ClientService* client,
                                                                    const UpdateClientInformationsParams* params) {
    if (params == nullptr) {
        return;
    }
    auto event = std::make_unique<Event>();
    event->type = eEventClientInformations;
    event->clientId = client->getClientId();
    event->bytes.resize(sizeof(*params));
    std::memcpy(event->bytes.data(), params, sizeof(*params));
    postEvent(std::move(event));
}

void StreamServiceManager::onClientServiceLoginFailed(ClientService* client, int code) {
    post(eEventLoginFailed, client, code);
}

void StreamServiceManager::onClientServiceLoggedIn(ClientService* client) {
    post(eEventLoggedIn, client);
}

void StreamServiceManager::onClientServiceLoggedOut(ClientService* client) {
    post(eEventLoggedOut, client);
}

void StreamServiceManager::onClientServiceForwardMessage(ClientService* client, const char* message) {
    auto event = std::make_unique<Event>();
    event->type = eEventForwardMessage;
    event->clientId = client->getClientId();
    event->text = message != nullptr ? message : "";
    postEvent(std::move(event));
}

void StreamServiceManager::onClientServiceStreamStarted(ClientService* client, uint32_t streamId) {
    post(eEventStreamStarted, client, streamId);
}

void StreamServiceManager::onClientServiceStreamStopped(ClientService* client, uint32_t streamId) {
    post(eEventStreamStopped, client, streamId);
}

void StreamServiceManager::onClientServiceStreamPaused(ClientService* client, uint32_t streamId) {
    post(eEventStreamPaused, client, streamId);
}

void StreamServiceManager::onClientServiceStreamResumed(ClientService* client, uint32_t streamId) {
    post(eEventStreamResumed, client, streamId);
}

void StreamServiceManager::onClientServiceStreamMuted(ClientService* client, uint32_t streamId) {
    post(eEventStreamMuted, client, streamId);
}

void StreamServiceManager::onClientServiceStreamUnmuted(ClientService* client, uint32_t streamId) {
    post(eEventStreamUnmuted, client, streamId);
}

void StreamServiceManager::onClientServiceClosed(ClientService* client, int code) {
    post(eEventClientClosed, nullptr, client->getClientId(), code);
}

void StreamServiceManager::onClientServiceModeratorLoginFailed(ClientService* client, int code) {
    post(eEventModeratorLoginFailed, client, code);
}

void StreamServiceManager::onClientServiceModeratorLoggedIn(ClientService* client) {
    post(eEventModeratorLoggedIn, client);
}

void StreamServiceManager::onClientServiceModeratorLoggedOut(ClientService* client) {
    post(eEventModeratorLoggedOut, client);
}

void StreamServiceManager::onClientServiceNativeClientLogOut(ClientService* client, uint32_t clientId) {
    post(eEventNativeClientLogOut, client, clientId);
}

void StreamServiceManager::onClientServiceReqSetRemoteView(ClientService* client, int value) {
    post(eEventReqSetRemoteView, client, value);
}

void StreamServiceManager::onClientServiceReqSwapStreamLayoutPosition(ClientService* client, uint32_t fromClientId,
                                                                      uint32_t fromStreamId, uint32_t toClientId,
                                                                      uint32_t toStreamId) {
    post(eEventReqSwapStreamLayoutPosition, client, fromClientId, fromStreamId, toClientId, toStreamId);
}

void StreamServiceManager::onClientServiceReq2KickOut(ClientService* client, uint32_t clientId, int reason) {
    post(eEventReq2KickOut, client, clientId, reason);
}

void StreamServiceManager::onClientServiceReq2StartStream(ClientService* client, uint32_t streamId, int position) {
    post(eEventReq2StartStream, client, streamId, position);
}

void StreamServiceManager::onClientServiceReq2StopStream(ClientService* client, uint32_t streamId) {
    post(eEventReq2StopStream, client, streamId);
}

void StreamServiceManager::onClientServiceReq2PauseStream(ClientService* client, uint32_t streamId) {
    post(eEventReq2PauseStream, client, streamId);
}

void StreamServiceManager::onClientServiceReq2ResumeStream(ClientService* client, uint32_t streamId) {
    post(eEventReq2ResumeStream, client, streamId);
}

void StreamServiceManager::onClientServiceReq2MuteStream(ClientService* client, uint32_t clientId, uint32_t streamId) {
    post(eEventReq2MuteStream, client, clientId, streamId);
}

void StreamServiceManager::onClientServiceReq2UnmuteStream(ClientService* client, uint32_t clientId,
                                                           uint32_t streamId) {
    post(eEventReq2UnmuteStream, client, clientId, streamId);
}

void StreamServiceManager::onClientServiceReq2SetStreamLayoutPosition(ClientService* client, uint32_t clientId,
                                                                      uint32_t streamId, int position) {
    post(eEventReq2SetStreamLayoutPosition, client, clientId, streamId, position);
}

void StreamServiceManager::onClientServiceReq2KickOutAll(ClientService* client, int value) {
    post(eEventReq2KickOutAll, client, value);
}

void StreamServiceManager::onClientServiceReq2StopAll(ClientService* client) {
    post(eEventReq2StopAll, client);
}

void StreamServiceManager::onClientServiceReq2MuteAll(ClientService* client) {
    post(eEventReq2MuteAll, client);
}

void StreamServiceManager::onClientServiceReq2UnmuteAll(ClientService* client) {
    post(eEventReq2UnmuteAll, client);
}

void StreamServiceManager::onClientServiceHIDData(ClientService*, uint64_t, const uint8_t*, int) {}

void StreamServiceManager::onClientServiceHIDMouseEvent(ClientService* client, const HIDMouseEvent* event) {
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerHIDMouseEvent(this, client, event);
    }
}

void StreamServiceManager::onClientServiceHIDTouchEvent(ClientService* client, const HIDTouchEvent* event) {
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerHIDTouchEvent(this, client, event);
    }
}

void StreamServiceManager::onClientServiceHIDEndData(ClientService*) {}

void StreamServiceManager::onClientServiceImageData(ClientService*, uint8_t flags, uint64_t timestamp,
                                                    const uint8_t* data, int length) {
    // The moderator's sendImage copies the image and only posts, so the table lock is held only briefly and the
    // moderator cannot leave the table (and be destroyed) meanwhile.
    std::lock_guard<std::mutex> lock(mTableMutex);
    if (ClientService* boss = moderator()) {
        boss->sendImage(flags, timestamp, data, length);
    }
}

void StreamServiceManager::onClientServiceImageEndData(ClientService*) {}

void StreamServiceManager::onStreamServiceEvent(StreamService*, DataChannelService*, int) {}

// Handlers: server data.

void StreamServiceManager::handleNothing(Event&) {}

void StreamServiceManager::handleSetCapabilities(Event& event) {
    mFeatures = static_cast<uint64_t>(event.values[0]);
    mFlags = event.u32(1);
    mWidth = event.u32(2);
    mHeight = event.u32(3);
    mOption = event.text;
    for (const auto& entry : mClients) {
        entry.second->onServerCapabilitiesChanged();
    }
}

void StreamServiceManager::handleGetCapabilities(Event& event) {
    *event.output<uint64_t>(0) = mFeatures;
    *event.output<uint32_t>(1) = mFlags;
    *event.output<uint32_t>(2) = mWidth;
    *event.output<uint32_t>(3) = mHeight;
    char* option = event.output<char>(4);
    const size_t capacity = static_cast<size_t>(event.values[0]);
    const size_t length = std::min(mOption.size(), capacity - 1);
    std::memcpy(option, mOption.data(), length);
    option[length] = '\0';
}

void StreamServiceManager::handleSetServerInformations(Event& event) {
    std::string* fields[] = {&mHostName, &mMac, &mModel, &mVendor};
    size_t start = 0;
    for (std::string* field : fields) {
        const size_t end = event.text.find('\0', start);
        *field = event.text.substr(start, end - start);
        start = end + 1;
    }
    for (const auto& entry : mClients) {
        entry.second->onServerInformationsChanged();
    }
}

void StreamServiceManager::handleGetServerInformations(Event& event) {
    copyField(event.output<char>(0), kRpcNameLength, mHostName);
    copyField(event.output<char>(1), kRpcMacLength, mMac);
    copyField(event.output<char>(2), kRpcNameLength, mModel);
    copyField(event.output<char>(3), kRpcNameLength, mVendor);
}

void StreamServiceManager::handleSetPinCodeConfig(Event& event) {
    mPinCodeType = event.i32(0);
    mPinCodeLength = event.i32(1);
    for (const auto& entry : mClients) {
        entry.second->onPinCodeConfigChanged();
    }
}

void StreamServiceManager::handleGetPinCodeConfig(Event& event) {
    *event.output<int32_t>(0) = mPinCodeType;
    *event.output<int32_t>(1) = mPinCodeLength;
}

void StreamServiceManager::handleSetPinCode(Event& event) {
    OPENSSL_cleanse(mPinCode, sizeof(mPinCode));
    if (!event.bytes.empty()) {
        std::memcpy(mPinCode, event.bytes.data(), event.bytes.size());
        OPENSSL_cleanse(event.bytes.data(), event.bytes.size());
    }
    for (const auto& entry : mClients) {
        entry.second->onPinCodeChanged();
    }
}

void StreamServiceManager::handleGetPinCode(Event& event) {
    // Both lengths are bounded to the code's array when they are set.
    *event.output<int32_t>(1) = mPinCodeLength;
    std::memcpy(event.output<uint8_t>(0), mPinCode, static_cast<size_t>(mPinCodeLength));
}

// Handlers: client services.

void StreamServiceManager::handleClientInformations(Event& event) {
    ClientService* client = findClient(event.clientId);
    Listener* listener = mListener.load();
    if (client == nullptr || listener == nullptr || event.bytes.size() != sizeof(UpdateClientInformationsParams)) {
        return;
    }
    UpdateClientInformationsParams params;
    std::memcpy(&params, event.bytes.data(), sizeof(params));
    listener->onStreamServiceManagerClientInformationsUpdated(this, client, &params);
}

void StreamServiceManager::handleLoginFailed(Event& event) {
    ClientService* client = findClient(event.clientId);
    if (client == nullptr) {
        return;
    }
    logger().log(Logger::kLevelError, "StreamServiceManager %p: ClientService %p #%u LOG IN FAILED. (%d)",
                 static_cast<void*>(this), static_cast<void*>(client), event.clientId, event.i32(0));
    if (mProvisional.count(event.clientId) != 0) {
        const int reason = kKickOutReasonFull;
        removeClient(event.clientId, reason, &reason);
    }
}

void StreamServiceManager::handleModeratorLoginFailed(Event& event) {
    ClientService* client = findClient(event.clientId);
    if (client == nullptr) {
        return;
    }
    logger().log(Logger::kLevelError, "StreamServiceManager %p: ClientService %p #%u moderator login failed. (%d)",
                 static_cast<void*>(this), static_cast<void*>(client), event.clientId, event.i32(0));
    if (mProvisional.count(event.clientId) != 0) {
        const int reason = kKickOutReasonFull;
        removeClient(event.clientId, reason, &reason);
    }
}

void StreamServiceManager::sendVCFlags(ClientService* client) {
    if (!mVCFlags[0] && !mVCFlags[1] && !mVCFlags[2]) {
        client->notifyVCUnavailable();
    } else {
        client->notifyVCAvailable(mVCFlags[0], mVCFlags[1], mVCFlags[2]);
    }
}

void StreamServiceManager::handleLoggedIn(Event& event) {
    ClientService* client = findClient(event.clientId);
    if (client == nullptr) {
        return;
    }
    // A client let in over the limit only as a moderator that logs in as anything else is turned away.
    if (mProvisional.count(event.clientId) != 0) {
        const int reason = kKickOutReasonFull;
        removeClient(event.clientId, reason, &reason);
        return;
    }
    if (ClientService* boss = moderator()) {
        boss->notifyClientLogIn(event.clientId);
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerClientLoggedIn(this, client);
    }
    sendVCFlags(client);
}

void StreamServiceManager::handleLoggedOut(Event& event) {
    ClientService* client = findClient(event.clientId);
    if (client == nullptr) {
        return;
    }
    if (ClientService* boss = moderator()) {
        boss->notifyClientLogOut(event.clientId);
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerClientLoggedOut(this, client);
    }
}

// A sender that said goodbye has stopped its reading and will never be heard of again: it leaves the table, so
// that its id and its place under the connection limit are free for the next sender.
void StreamServiceManager::handleByeBye(Event& event) {
    ClientService* client = findClient(event.clientId);
    if (client == nullptr) {
        return;
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerClientByeBye(this, client, event.i32(0));
    }
    removeClient(event.clientId, event.i32(0), nullptr);
}

void StreamServiceManager::handleCommandChannel(Event& event) {
    std::unique_ptr<CommandChannelService> channel(static_cast<CommandChannelService*>(event.channel.release()));
    const bool moderatorType = channel->getAppType() == eAppTypeModeratorClient;
    const bool full = mDelegate != nullptr && mDelegate->isMaximumConnectionsReached(this);
    if (full && !moderatorType) {
        logger().log(Logger::kLevelWarning, "StreamServiceManager %p: MAXIMUM CONNECTIONS REACHED.",
                     static_cast<void*>(this));
        char buffer[kRpcMessageCapacity];
        if (buildIntNotification(eRpcMethodKickOut, kKickOutReasonFull, buffer, sizeof(buffer)) > 0) {
            channel->send(buffer);
        }
        releaseChannel(std::move(channel));
        return;
    }
    auto client = std::make_unique<ClientService>();
    ClientService* pointer = client.get();
    const uint32_t clientId = addClientService(client);
    if (clientId == kNoId) {
        return;
    }
    const int result = pointer->open(clientId, std::move(channel), this, this, this, this);
    if (result != eErrorCodeSuccess) {
        removeClientService(clientId).reset();
        ClientIDProvider::getInstance()->release(clientId, nullptr);
        return;
    }
    if (full) {
        mProvisional.insert(clientId);
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerClientServiceAdded(this, pointer);
    }
}

void StreamServiceManager::handleClientClosed(Event& event) {
    removeClient(event.u32(0), event.i32(1), nullptr);
}

// Takes a client out of the tables with its streams: a kick-out notice first when asked (the client's worker
// sends it before it stops, so nobody waits for it here), then pre-close, the streams, the moderator record, the
// report, and release.
void StreamServiceManager::removeClient(uint32_t clientId, int reason, const int* kickOutReason) {
    std::unique_ptr<ClientService> client = removeClientService(clientId);
    if (!client) {
        return;
    }
    if (kickOutReason != nullptr) {
        client->kickOut(*kickOutReason);
    }
    client->preClose();
    Listener* listener = mListener.load();
    std::vector<uint32_t> ids;
    for (const auto& [streamId, stream] : mStreams) {
        if (stream->getClientId() == clientId) {
            ids.push_back(streamId);
        }
    }
    for (const uint32_t streamId : ids) {
        StreamPointer stream = findStream(streamId);
        stream->stop();
        if (stream->getType() == eStreamTypeScreen) {
            notifyModerator(&ClientService::notifyStreamClosed, clientId, streamId);
        }
        if (listener != nullptr) {
            listener->onStreamServiceManagerStreamClosed(this, client.get(), stream.get(), kStreamClosedByRemoval);
        }
        {
            std::lock_guard<std::mutex> lock(mTableMutex);
            mStreams.erase(streamId);
        }
        mPendingAttach.erase(streamId);
        forgetCurrentStream(stream.get());
        releaseStreamService(std::move(stream));
    }
    if (mModeratorId.load() == clientId) {
        mModeratorId = kNoId;
    }
    if (listener != nullptr) {
        listener->onStreamServiceManagerClientServiceRemoved(this, client.get(), reason);
    }
    releaseClientService(std::move(client));
}

void StreamServiceManager::handleKickOutClient(Event& event) {
    const int reason = event.i32(1);
    removeClient(event.u32(0), reason, &reason);
}

void StreamServiceManager::handleForwardMessage(Event& event) {
    ClientService* client = findClient(event.clientId);
    Listener* listener = mListener.load();
    if (client != nullptr && listener != nullptr) {
        listener->onStreamServiceManagerForwardMessage(this, client, event.text.c_str());
    }
}

void StreamServiceManager::handleForwardServerMessage(Event& event) {
    for (const auto& entry : mClients) {
        entry.second->forwardServerMessage(event.text.c_str());
    }
}

void StreamServiceManager::handleModeratorLoggedIn(Event& event) {
    const uint32_t previous = mModeratorId.load();
    if (previous != kNoId && findClient(previous) != nullptr) {
        const int reason = kKickOutReasonReplaced;
        removeClient(previous, reason, &reason);
    }
    mModeratorId = kNoId;
    ClientService* client = findClient(event.clientId);
    if (client == nullptr) {
        return;
    }
    mProvisional.erase(event.clientId);
    mModeratorId = event.clientId;
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerModeratorLoggedIn(this, client);
    }
}

void StreamServiceManager::handleModeratorLoggedOut(Event& event) {
    ClientService* client = findClient(event.clientId);
    if (client == nullptr || mModeratorId.load() != event.clientId) {
        return;
    }
    mModeratorId = kNoId;
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerModeratorLoggedOut(this, client);
    }
}

// Handlers: streams.

void StreamServiceManager::handleOpenStream(Event& event) {
    const auto* key = event.output<uint8_t>(0);
    const auto* params = event.output<OpenStreamParams>(1);
    auto* result = event.output<OpenStreamResultParams>(2);
    if (findClient(event.clientId) == nullptr) {
        event.result = eErrorCodeNotExist;
        return;
    }
    StreamPointer stream;
    if (isOutputStreamType(params->type)) {
        stream = std::make_shared<OutputStreamService>();
    } else if (isInputStreamType(params->type)) {
        stream = std::make_shared<InputStreamService>();
    } else {
        event.result = eErrorCodeNotSupported;
        return;
    }
    const uint32_t streamId = StreamIDProvider::getInstance()->acquire(nullptr);
    if (streamId == StreamIDProvider::kNoneFree) {
        event.result = eErrorCodeNoResources;
        return;
    }
    if (mStreams.count(streamId) != 0) {
        logger().log(Logger::kLevelError, "StreamServiceManager %p: StreamService %p #%u IS EXIST.",
                     static_cast<void*>(this), static_cast<void*>(findStream(streamId).get()), streamId);
        event.result = eErrorCodeExist;
        return;
    }
    const int opened = stream->preOpen(event.clientId, streamId, key, params);
    if (opened != eErrorCodeSuccess) {
        // Nothing holds the new stream or its id yet, so both go at once.
        StreamIDProvider::getInstance()->release(streamId, nullptr);
        event.result = opened;
        return;
    }
    result->result = eErrorCodeSuccess;
    result->streamId = streamId;
    result->videoNonce = stream->getVideoNonce();
    result->audioNonce = stream->getAudioNonce();
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        mStreams.emplace(streamId, std::move(stream));
    }
    mPendingAttach[streamId] = uptimeMs();
}

void StreamServiceManager::handleSetStreamName(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    stream->setName(event.text.c_str());
    ClientService* owner = findClient(stream->getClientId());
    Listener* listener = mListener.load();
    if (owner != nullptr && listener != nullptr) {
        listener->onStreamServiceManagerStreamNameChanged(this, owner, stream.get());
    }
}

void StreamServiceManager::handleCloseStream(Event& event) {
    const uint32_t streamId = event.u32(0);
    StreamPointer stream = ownedStream(event.clientId, streamId);
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    const uint32_t ownerId = stream->getClientId();
    const bool outputStream = stream->getType() == eStreamTypeScreen;
    stream->stop();
    mDelegate->stopStream(this, stream.get());
    ClientService* owner = findClient(ownerId);
    Listener* listener = mListener.load();
    if (owner != nullptr) {
        if (outputStream) {
            notifyModerator(&ClientService::notifyStreamStopped, ownerId, streamId);
        } else if (stream->getType() == eStreamTypeRemoteView) {
            if (ClientService* boss = moderator()) {
                boss->notifyRemoteViewCount(countRemoteViews());
            }
        }
        if (listener != nullptr) {
            listener->onStreamServiceManagerStreamStopped(this, owner, stream.get());
        }
    }
    {
        std::lock_guard<std::mutex> lock(mTableMutex);
        mStreams.erase(streamId);
    }
    mPendingAttach.erase(streamId);
    stream->preClose();
    if (owner != nullptr) {
        if (outputStream) {
            notifyModerator(&ClientService::notifyStreamClosed, ownerId, streamId);
        }
        if (listener != nullptr) {
            listener->onStreamServiceManagerStreamClosed(this, owner, stream.get(), event.i32(1));
        }
    }
    forgetCurrentStream(stream.get());
    releaseStreamService(std::move(stream));
}

void StreamServiceManager::handleStartStream(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    StreamService::VideoDataListener* videoListener = nullptr;
    StreamService::AudioDataListener* audioListener = nullptr;
    int result = mDelegate->startStream(this, stream.get(), event.i32(1), &videoListener, &audioListener);
    if (result == eErrorCodeSuccess) {
        result = stream->start(videoListener, audioListener);
        if (result != eErrorCodeSuccess) {
            mDelegate->stopStream(this, stream.get());
        }
    }
    event.result = result;
}

void StreamServiceManager::handleStopStream(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    stream->stop();
    mDelegate->stopStream(this, stream.get());
}

void StreamServiceManager::handlePauseStream(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    stream->pause();
    mDelegate->pauseStream(this, stream.get());
}

void StreamServiceManager::handleResumeStream(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    event.result = mDelegate->resumeStream(this, stream.get(), event.i32(1));
    if (event.result == eErrorCodeSuccess) {
        stream->resume();
    }
}

void StreamServiceManager::handleMuteStream(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    stream->mute();
    mDelegate->muteStream(this, stream.get());
}

void StreamServiceManager::handleUnmuteStream(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    event.result = mDelegate->unmuteStream(this, stream.get());
    if (event.result == eErrorCodeSuccess) {
        stream->unmute();
    }
}

void StreamServiceManager::handleSetStreamLayoutPosition(Event& event) {
    StreamPointer stream = ownedStream(event.clientId, event.u32(0));
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    mDelegate->setStreamLayoutPosition(this, stream.get(), event.i32(1));
}

void StreamServiceManager::handleStreamStarted(Event& event) {
    StreamPointer stream = findStream(event.u32(0));
    ClientService* owner = stream ? findClient(stream->getClientId()) : nullptr;
    if (owner == nullptr) {
        return;
    }
    switch (stream->getType()) {
    case eStreamTypeScreen:
        notifyModerator(&ClientService::notifyStreamStarted, stream->getClientId(), stream->getStreamId());
        break;
    case eStreamTypeRemoteView:
        if (ClientService* boss = moderator()) {
            boss->notifyRemoteViewCount(countRemoteViews());
        }
        break;
    case eStreamTypeInput:
        if (StreamService* current = mCurrentType3.load(); current != nullptr && current != stream.get()) {
            if (ClientService* previousOwner = findClient(current->getClientId())) {
                previousOwner->reqStopStream(current->getStreamId());
            }
        }
        mCurrentType3 = stream.get();
        break;
    case eStreamTypeOutput:
        mCurrentType4 = stream.get();
        break;
    default:
        break;
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerStreamStarted(this, owner, stream.get());
    }
}

void StreamServiceManager::handleStreamStopped(Event& event) {
    StreamPointer stream = findStream(event.u32(0));
    ClientService* owner = stream ? findClient(stream->getClientId()) : nullptr;
    if (owner == nullptr) {
        return;
    }
    stream->stop();
    mDelegate->stopStream(this, stream.get());
    if (stream->getType() == eStreamTypeScreen) {
        notifyModerator(&ClientService::notifyStreamStopped, stream->getClientId(), stream->getStreamId());
    } else if (stream->getType() == eStreamTypeRemoteView) {
        if (ClientService* boss = moderator()) {
            boss->notifyRemoteViewCount(countRemoteViews());
        }
    }
    forgetCurrentStream(stream.get());
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerStreamStopped(this, owner, stream.get());
    }
}

void StreamServiceManager::handleStreamReport(Event& event) {
    StreamPointer stream = findStream(event.u32(0));
    ClientService* owner = stream ? findClient(stream->getClientId()) : nullptr;
    Listener* listener = mListener.load();
    if (owner == nullptr || listener == nullptr) {
        return;
    }
    const bool output = stream->getType() == eStreamTypeScreen;
    const uint32_t clientId = stream->getClientId();
    const uint32_t streamId = stream->getStreamId();
    switch (event.type) {
    case eEventStreamPaused:
        if (output) {
            notifyModerator(&ClientService::notifyStreamPaused, clientId, streamId);
        }
        listener->onStreamServiceManagerStreamPaused(this, owner, stream.get());
        break;
    case eEventStreamResumed:
        if (output) {
            notifyModerator(&ClientService::notifyStreamResumed, clientId, streamId);
        }
        listener->onStreamServiceManagerStreamResumed(this, owner, stream.get());
        break;
    case eEventStreamMuted:
        if (output) {
            notifyModerator(&ClientService::notifyStreamMuted, clientId, streamId);
        }
        listener->onStreamServiceManagerStreamMuted(this, owner, stream.get());
        break;
    default:
        if (output) {
            notifyModerator(&ClientService::notifyStreamUnmuted, clientId, streamId);
        }
        listener->onStreamServiceManagerStreamUnmuted(this, owner, stream.get());
        break;
    }
}

void StreamServiceManager::handleSetStreamLayout(Event& event) {
    const uint32_t clientId = event.u32(0);
    const uint32_t streamId = event.u32(1);
    StreamService::LayoutRect rect;
    if (event.bytes.size() == sizeof(rect)) {
        std::memcpy(&rect, event.bytes.data(), sizeof(rect));
    }
    ClientService* client = findClient(clientId);
    StreamPointer stream = findStream(streamId);
    if (client != nullptr && stream && stream->getClientId() == clientId) {
        stream->setLayout(event.i32(2), rect, event.i32(3), event.i32(4));
        if (stream->getType() == eStreamTypeScreen) {
            notifyModerator(&ClientService::notifyStreamLayoutChanged, clientId, streamId);
        }
        client->streamLayoutChanged(streamId, event.i32(2), rect.x, rect.y, rect.width, rect.height, event.i32(3),
                                    event.i32(4));
        return;
    }
    const auto native = mNativeClients.find(clientId);
    if (native != mNativeClients.end()) {
        native->second.position = event.i32(2);
        notifyModerator(&ClientService::notifyStreamLayoutChanged, clientId, native->second.sid);
    }
}

void StreamServiceManager::handleSetRemoteViewState(Event& event) {
    mRemoteViewState = event.i32(0);
    for (const auto& [clientId, client] : mClients) {
        logger().log(Logger::kLevelInfo, "%s #%u %d", "setRemoteViewState", clientId, event.i32(0));
        client->setRemoteViewEnable(event.i32(0) == kRemoteViewEnabled);
    }
}

void StreamServiceManager::handleSetVCAvailable(Event& event) {
    for (int i = 0; i < 3; ++i) {
        mVCFlags[i] = event.values[i] != 0;
    }
    for (const auto& [clientId, client] : mClients) {
        logger().log(Logger::kLevelInfo, "%s #%u vc:%d %d %d", "setVCAvailable", clientId, mVCFlags[0] ? 1 : 0,
                     mVCFlags[1] ? 1 : 0, mVCFlags[2] ? 1 : 0);
        sendVCFlags(client.get());
    }
}

// Handlers: data channels.

bool StreamServiceManager::peerMatches(ClientService* client, DataChannelService* channel) const {
    char address[kRpcAddressLength] = {};
    uint16_t port = 0;
    return client->isLoggedIn() && channel->getPeerAddress(address, sizeof(address), &port) == eErrorCodeSuccess &&
           client->getPeerAddress() == address;
}

void StreamServiceManager::handleDataChannel(Event& event) {
    std::unique_ptr<DataChannelService> channel(static_cast<DataChannelService*>(event.channel.release()));
    const int type = channel->getType();
    if (type != eChannelTypeHid && type != eChannelTypeMedia) {
        attachStreamChannel(std::move(channel));
        return;
    }
    ClientService* client = findClient(channel->getClientId());
    if (client == nullptr || !peerMatches(client, channel.get())) {
        logger().log(Logger::kLevelWarning, "StreamServiceManager %p: CHANNEL %d OF CLIENT #%u REFUSED.",
                     static_cast<void*>(this), type, channel->getClientId());
        return;
    }
    client->attachChannel(channel);
}

// A video or audio channel joins its stream: only a stream of the logged-in client the channel names, connected
// from the same address. A second channel of a kind replaces the first and is started at once, so that a channel
// the sender set up again carries the stream on; the first complete set opens the stream.
void StreamServiceManager::attachStreamChannel(std::unique_ptr<DataChannelService> channel) {
    StreamPointer stream = findStream(channel->getStreamId());
    ClientService* owner = stream ? findClient(stream->getClientId()) : nullptr;
    if (owner == nullptr || channel->getClientId() != stream->getClientId() || !peerMatches(owner, channel.get())) {
        logger().log(Logger::kLevelWarning, "StreamServiceManager %p: CHANNEL %d OF STREAM #%u REFUSED.",
                     static_cast<void*>(this), channel->getType(), channel->getStreamId());
        return;
    }
    const int type = channel->getType();
    int result = stream->attachChannel(channel);
    bool replaced = false;
    if (result == eErrorCodeBusy) {
        std::unique_ptr<DataChannelService> old = stream->detachChannel(type);
        if (old) {
            old->close();
        }
        old.reset();
        replaced = true;
        result = stream->attachChannel(channel);
    }
    if (result != eErrorCodeSuccess) {
        return;
    }
    if (replaced) {
        if (stream->getState() != StreamService::eStateClosed) {
            stream->preStart();
        }
        return;
    }
    if (!stream->isReady() || stream->open(this) != eErrorCodeSuccess || stream->preStart() != eErrorCodeSuccess ||
        owner->addReadyStream(stream) != eErrorCodeSuccess) {
        return;
    }
    const uint32_t streamId = stream->getStreamId();
    mPendingAttach.erase(streamId);
    if (stream->getType() == eStreamTypeScreen) {
        notifyModerator(&ClientService::notifyStreamOpened, stream->getClientId(), streamId);
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerStreamOpened(this, owner, stream.get());
    }
}

// Handlers: moderator texts.

void StreamServiceManager::writeStreamInformation(uint32_t clientId, uint32_t streamId, char* text, int capacity) {
    ModeratorText out;
    out.beginStream();
    ClientService* client = findClient(clientId);
    StreamPointer stream = client != nullptr ? findStream(streamId) : nullptr;
    const auto native = mNativeClients.find(clientId);
    uint32_t cid = clientId;
    uint32_t sid = streamId;
    if (client != nullptr) {
        const UpdateClientInformationsParams informations = client->getClientInformations();
        const SetCapabilitiesParams capabilities = client->getClientCapabilities();
        const std::string version = fieldText(informations.appVersion, sizeof(informations.appVersion));
        out.text("name", client->getName());
        if (stream) {
            out.i32("st", stream->getState());
            out.u64("ts", static_cast<uint64_t>(stream->getCreationTime()));
            out.i32("as",
                    ModeratorText::audioState(version, capabilities.osType, capabilities.flags, stream->isMuted()));
            out.i32("ps", stream->getLayoutPosition());
            cid = stream->getClientId();
            sid = stream->getStreamId();
        } else {
            out.i32("st", 0);
            out.u64("ts", 0);
            out.i32("as", 2);
            out.i32("ps", 0);
        }
        out.i32("at", informations.appType);
        out.i32("ot", informations.osType);
        out.text("av", version);
    } else if (native != mNativeClients.end()) {
        out.text("name", native->second.name);
        out.i32("st", kNativeClientState);
        out.u64("ts", static_cast<uint64_t>(native->second.timeAdded));
        out.i32("at", native->second.appType);
        out.i32("ps", native->second.position);
        cid = native->second.id;
        sid = native->second.sid;
    }
    out.u32("cid", cid);
    out.u32("sid", sid);
    out.endStream();
    out.copyTo(text, capacity);
}

template <typename Each> void StreamServiceManager::forEachNativeClient(Each each) {
    for (const auto& entry : mNativeClients) {
        each(entry.second);
    }
}

void StreamServiceManager::writeStreamList(char* text, int capacity) {
    ModeratorText out;
    out.beginList();
    int remoteViews = 0;
    for (const auto& [streamId, stream] : mStreams) {
        if (stream->getType() == eStreamTypeRemoteView) {
            ++remoteViews;
            continue;
        }
        out.beginEntry();
        out.u32("cid", stream->getClientId());
        out.u32("sid", streamId);
        out.text("name", stream->getName());
        out.i32("st", stream->getState());
        out.u64("ts", static_cast<uint64_t>(stream->getCreationTime()));
        if (ClientService* owner = findClient(stream->getClientId())) {
            const UpdateClientInformationsParams informations = owner->getClientInformations();
            const std::string version = fieldText(informations.appVersion, sizeof(informations.appVersion));
            out.i32("as", ModeratorText::audioState(version, informations.osType, owner->getClientCapabilities().flags,
                                                    stream->isMuted()));
            out.i32("at", informations.appType);
            out.i32("ot", informations.osType);
            out.text("av", version);
        }
        out.i32("ps", stream->getLayoutPosition());
        out.endEntry();
    }
    forEachNativeClient([&out](const NativeClient& native) {
        out.beginEntry();
        out.u32("cid", native.id);
        out.u32("sid", native.sid);
        out.text("name", native.name);
        out.i32("st", kNativeClientState);
        out.u64("ts", static_cast<uint64_t>(native.timeAdded));
        out.i32("at", native.appType);
        out.i32("ps", native.position);
        out.endEntry();
    });
    out.endList(mRemoteViewState.load(), remoteViews);
    out.copyTo(text, capacity);
}

void StreamServiceManager::handleStreamInformation(Event& event) {
    writeStreamInformation(event.u32(0), event.u32(1), event.output<char>(0), event.i32(2));
}

void StreamServiceManager::handleStreamList(Event& event) {
    writeStreamList(event.output<char>(0), event.i32(0));
}

// Handlers: native clients and images.

void StreamServiceManager::handleAddNativeClient(Event& event) {
    const uint32_t id = event.u32(0);
    if (id == kNoId) {
        return;
    }
    if (mNativeClients.count(id) != 0) {
        logger().log(Logger::kLevelError, "StreamServiceManager %p: NativeClient #%u is exist",
                     static_cast<void*>(this), id);
        return;
    }
    NativeClient native;
    native.id = id;
    native.name = event.text;
    native.appType = event.i32(1);
    native.timeAdded = currentTimeMs();
    mNativeClients.emplace(id, native);
    logger().log(Logger::kLevelInfo, "StreamServiceManager %p: NativeClient #%u-%u added", static_cast<void*>(this), id,
                 native.sid);
    if (ClientService* boss = moderator()) {
        boss->notifyClientLogIn(id);
    }
}

void StreamServiceManager::handleNotifyNativeClientLogOut(Event& event) {
    ClientService* boss = moderator();
    if (boss != nullptr && mNativeClients.count(event.u32(0)) != 0) {
        boss->notifyClientLogOut(event.u32(0));
    }
}

void StreamServiceManager::handleNativeClientLogOut(Event& event) {
    const uint32_t id = event.u32(0);
    // A sender's log-out reaches the moderator through the same notice; its id is still in use then and stays.
    if (mNativeClients.erase(id) == 0) {
        return;
    }
    logger().log(Logger::kLevelInfo, "StreamServiceManager %p: NativeClient #%u removed", static_cast<void*>(this), id);
    if (findClient(id) == nullptr && ClientIDProvider::getInstance()->release(id, nullptr) != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "StreamServiceManager %p: NativeClient #%u is not exist",
                     static_cast<void*>(this), id);
    }
}

void StreamServiceManager::handleSendImage(Event& event) {
    if (ClientService* boss = moderator()) {
        boss->sendImage(0, 0, event.bytes.data(), static_cast<int>(event.bytes.size()));
    }
}

// Handlers: the moderator's requests, carried out only for the moderator client.

void StreamServiceManager::handleModeratorRequest(Event& event) {
    if (event.clientId == kNoId || event.clientId != mModeratorId.load() || findClient(event.clientId) == nullptr) {
        return;
    }
    Listener* listener = mListener.load();
    const uint32_t first = event.u32(0);
    const auto native = mNativeClients.find(first);
    const bool isNative = native != mNativeClients.end();
    const auto owner = [this](uint32_t streamId) -> std::pair<ClientService*, uint32_t> {
        StreamPointer stream = findStream(streamId);
        return {stream ? findClient(stream->getClientId()) : nullptr, streamId};
    };
    switch (event.type) {
    case eEventReqSetRemoteView:
        if (listener != nullptr) {
            listener->onStreamServiceManagerReqSetRemoteView(this, event.i32(0));
        }
        break;
    case eEventReqSwapStreamLayoutPosition:
        if (listener != nullptr) {
            listener->onStreamServiceManagerReqSwapStreamLayoutPosition(this, first, event.u32(1), event.u32(2),
                                                                        event.u32(3));
        }
        break;
    case eEventReq2KickOut:
        if (ClientService* client = findClient(first)) {
            client->kickOut(event.i32(1));
        } else if (isNative && listener != nullptr) {
            listener->onStreamServiceManagerReqStopNativeClient(this, first, native->second.appType);
        }
        break;
    case eEventReq2StartStream:
        if (auto [client, streamId] = owner(first); client != nullptr) {
            client->reqStartStream(streamId, event.i32(1));
        }
        break;
    case eEventReq2StopStream:
        if (auto [client, streamId] = owner(first); client != nullptr) {
            client->reqStopStream(streamId);
        }
        break;
    case eEventReq2PauseStream:
        if (auto [client, streamId] = owner(first); client != nullptr) {
            client->reqPauseStream(streamId);
        }
        break;
    case eEventReq2ResumeStream:
        if (auto [client, streamId] = owner(first); client != nullptr) {
            client->reqResumeStream(streamId);
        }
        break;
    case eEventReq2MuteStream:
        if (isNative) {
            if (listener != nullptr) {
                listener->onStreamServiceManagerReqMuteNativeClient(this, first, native->second.appType);
            }
        } else if (auto [client, streamId] = owner(event.u32(1)); client != nullptr) {
            client->reqMuteStream(streamId);
        }
        break;
    case eEventReq2UnmuteStream:
        if (isNative) {
            if (listener != nullptr) {
                listener->onStreamServiceManagerReqUnmuteNativeClient(this, first, native->second.appType);
            }
        } else if (auto [client, streamId] = owner(event.u32(1)); client != nullptr) {
            client->reqUnmuteStream(streamId);
        }
        break;
    case eEventReq2SetStreamLayoutPosition:
        if (isNative) {
            if (listener != nullptr) {
                listener->onStreamServiceManagerReqSetNativeClientLayoutPosition(this, first, native->second.appType,
                                                                                 event.i32(2));
            }
        } else if (auto [client, streamId] = owner(event.u32(1)); client != nullptr) {
            client->reqSetStreamLayoutPosition(streamId, event.i32(2));
        }
        break;
    default:
        handleModeratorBroadcast(event);
        break;
    }
}

// Requests to every sender and native client at once.
void StreamServiceManager::handleModeratorBroadcast(Event& event) {
    Listener* listener = mListener.load();
    switch (event.type) {
    case eEventReq2KickOutAll:
        for (const auto& [clientId, client] : mClients) {
            if (clientId != mModeratorId.load()) {
                client->kickOut(event.i32(0));
            }
        }
        break;
    case eEventReq2StopAll:
        for (const auto& [streamId, stream] : mStreams) {
            const int32_t state = stream->getState();
            ClientService* client = findClient(stream->getClientId());
            if (client != nullptr && (state == StreamService::eStateStarted || state == StreamService::eStatePaused)) {
                client->reqStopStream(streamId);
            }
        }
        break;
    default:
        for (const auto& [streamId, stream] : mStreams) {
            if (ClientService* client = findClient(stream->getClientId())) {
                if (event.type == eEventReq2MuteAll) {
                    client->reqMuteStream(streamId);
                } else {
                    client->reqUnmuteStream(streamId);
                }
            }
        }
        break;
    }
    if (listener == nullptr) {
        return;
    }
    forEachNativeClient([this, listener, &event](const NativeClient& native) {
        if (event.type == eEventReq2KickOutAll || event.type == eEventReq2StopAll) {
            listener->onStreamServiceManagerReqStopNativeClient(this, native.id, native.appType);
        } else if (event.type == eEventReq2MuteAll) {
            listener->onStreamServiceManagerReqMuteNativeClient(this, native.id, native.appType);
        } else {
            listener->onStreamServiceManagerReqUnmuteNativeClient(this, native.id, native.appType);
        }
    });
}

// Button clients are named Pod1, Pod2, ...: the first number whose name no button client's name begins with, or
// the last one tried when all are taken.
void StreamServiceManager::handleAssignClientName(Event& event) {
    auto* params = event.output<LogInParams>(0);
    const int tries = static_cast<int>(mClients.size()) + 1;
    std::string name;
    for (int number = 1; number <= tries; ++number) {
        name = "Pod" + std::to_string(number);
        bool taken = false;
        for (const auto& entry : mClients) {
            if (entry.second->getClientInformations().appType == eAppTypeButtonClient &&
                entry.second->getName().compare(0, name.size(), name) == 0) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            break;
        }
    }
    copyField(params->username, sizeof(params->username), name);
}

} // namespace PLX
