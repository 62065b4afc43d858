// The manager's life, its event table, the release of what ended, and its tables.

#include "source/server/StreamServiceManager.h"

#include "source/Utils/ClientIDProvider.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/StreamIDProvider.h"
#include "source/server/StreamServiceManagerEvent.h"
#include "source/transport/StreamType.h"

#include <openssl/crypto.h>

#include <cstring>
#include <system_error>

namespace PLX {

const EventTable<StreamServiceManager, StreamServiceManager::Event, StreamServiceManager::kEventCount>
    StreamServiceManager::kEvents(
        &StreamServiceManager::handleNothing,
        {
            {eManagerEventSetCapabilities, &StreamServiceManager::handleSetCapabilities},
            {eManagerEventGetCapabilities, &StreamServiceManager::handleGetCapabilities},
            {eManagerEventSetServerInformations, &StreamServiceManager::handleSetServerInformations},
            {eManagerEventGetServerInformations, &StreamServiceManager::handleGetServerInformations},
            {eManagerEventSetPinCodeConfig, &StreamServiceManager::handleSetPinCodeConfig},
            {eManagerEventGetPinCodeConfig, &StreamServiceManager::handleGetPinCodeConfig},
            {eManagerEventSetPinCode, &StreamServiceManager::handleSetPinCode},
            {eManagerEventGetPinCode, &StreamServiceManager::handleGetPinCode},
            {eManagerEventClientInformations, &StreamServiceManager::handleClientInformations},
            {eManagerEventLoginFailed, &StreamServiceManager::handleLoginFailed},
            {eManagerEventLoggedIn, &StreamServiceManager::handleLoggedIn},
            {eManagerEventLoggedOut, &StreamServiceManager::handleLoggedOut},
            {eManagerEventByeBye, &StreamServiceManager::handleByeBye},
            {eManagerEventCommandChannel, &StreamServiceManager::handleCommandChannel},
            {eManagerEventClientClosed, &StreamServiceManager::handleClientClosed},
            {eManagerEventOpenStream, &StreamServiceManager::handleOpenStream},
            {eManagerEventDataChannel, &StreamServiceManager::handleDataChannel},
            {eManagerEventSetStreamName, &StreamServiceManager::handleSetStreamName},
            {eManagerEventCloseStream, &StreamServiceManager::handleCloseStream},
            {eManagerEventStartStream, &StreamServiceManager::handleStartStream},
            {eManagerEventStreamStarted, &StreamServiceManager::handleStreamStarted},
            {eManagerEventStopStream, &StreamServiceManager::handleStopStream},
            {eManagerEventStreamStopped, &StreamServiceManager::handleStreamStopped},
            {eManagerEventPauseStream, &StreamServiceManager::handlePauseStream},
            {eManagerEventStreamPaused, &StreamServiceManager::handleStreamReport},
            {eManagerEventResumeStream, &StreamServiceManager::handleResumeStream},
            {eManagerEventStreamResumed, &StreamServiceManager::handleStreamReport},
            {eManagerEventMuteStream, &StreamServiceManager::handleMuteStream},
            {eManagerEventStreamMuted, &StreamServiceManager::handleStreamReport},
            {eManagerEventUnmuteStream, &StreamServiceManager::handleUnmuteStream},
            {eManagerEventStreamUnmuted, &StreamServiceManager::handleStreamReport},
            {eManagerEventSetStreamLayoutPosition, &StreamServiceManager::handleSetStreamLayoutPosition},
            {eManagerEventSetStreamLayout, &StreamServiceManager::handleSetStreamLayout},
            {eManagerEventKickOutClient, &StreamServiceManager::handleKickOutClient},
            {eManagerEventForwardMessage, &StreamServiceManager::handleForwardMessage},
            {eManagerEventForwardServerMessage, &StreamServiceManager::handleForwardServerMessage},
            {eManagerEventModeratorLoginFailed, &StreamServiceManager::handleModeratorLoginFailed},
            {eManagerEventModeratorLoggedIn, &StreamServiceManager::handleModeratorLoggedIn},
            {eManagerEventModeratorLoggedOut, &StreamServiceManager::handleModeratorLoggedOut},
            {eManagerEventStreamInformation, &StreamServiceManager::handleStreamInformation},
            {eManagerEventStreamList, &StreamServiceManager::handleStreamList},
            {eManagerEventAddNativeClient, &StreamServiceManager::handleAddNativeClient},
            {eManagerEventNotifyNativeClientLogOut, &StreamServiceManager::handleNotifyNativeClientLogOut},
            {eManagerEventNativeClientLogOut, &StreamServiceManager::handleNativeClientLogOut},
            {eManagerEventSendImage, &StreamServiceManager::handleSendImage},
            {eManagerEventReqSetRemoteView, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReqSwapStreamLayoutPosition, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2KickOut, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2StartStream, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2StopStream, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2PauseStream, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2ResumeStream, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2MuteStream, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2UnmuteStream, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2SetStreamLayoutPosition, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2KickOutAll, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2StopAll, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2MuteAll, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventReq2UnmuteAll, &StreamServiceManager::handleModeratorRequest},
            {eManagerEventAssignClientName, &StreamServiceManager::handleAssignClientName},
            {eManagerEventSetRemoteViewState, &StreamServiceManager::handleSetRemoteViewState},
            {eManagerEventSetVCAvailable, &StreamServiceManager::handleSetVCAvailable},
        });

StreamServiceManager::StreamServiceManager() = default;

StreamServiceManager::~StreamServiceManager() {
    close();
}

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
    return mLoop.start(
        [this](Event& event) {
            dispatchEvent(event);
            event.complete();
        },
        [this](uint32_t now) { onTick(now); });
}

void StreamServiceManager::stop() {
    mLoop.stop();
}

int StreamServiceManager::postEvent(EventPointer& event) {
    return mLoop.post(event);
}

void StreamServiceManager::dispatchEvent(Event& event) {
    kEvents.dispatch(*this, event);
}

void StreamServiceManager::handleNothing(Event&) {}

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

std::string StreamServiceManager::fieldText(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

void StreamServiceManager::copyField(char* output, size_t width, const std::string& text) {
    std::memset(output, 0, width);
    std::memcpy(output, text.data(), std::min(text.size(), width - 1));
}

} // namespace PLX
