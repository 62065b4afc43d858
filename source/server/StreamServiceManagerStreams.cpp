// The streams of the senders: opening, naming, start, stop, pause, resume, mute and layout, the reports of each step
// to the listener and the moderator, closing, and the data channels that attach to a stream or a client.

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/StreamIDProvider.h"
#include "source/server/DataChannelService.h"
#include "source/server/InputStreamService.h"
#include "source/server/OutputStreamService.h"
#include "source/server/StreamServiceManager.h"
#include "source/server/StreamServiceManagerEvent.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/StreamType.h"

namespace PLX {

void StreamServiceManager::handleOpenStream(Event& event) {
    const Event::OpenStreamCall& call = std::get<Event::OpenStreamCall>(event.answer);
    const OpenStreamParams* params = call.params;
    OpenStreamResultParams* result = call.result;
    if (findClient(event.callerId) == nullptr) {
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
    const int opened = stream->preOpen(event.callerId, streamId, call.key, params);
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
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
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
    const uint32_t streamId = event.streamId;
    StreamPointer stream = ownedStream(event.callerId, streamId);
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
            listener->onStreamServiceManagerStreamClosed(this, owner, stream.get(), event.code);
        }
    }
    forgetCurrentStream(stream.get());
    releaseStreamService(std::move(stream));
}

void StreamServiceManager::handleStartStream(Event& event) {
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    StreamService::VideoDataListener* videoListener = nullptr;
    StreamService::AudioDataListener* audioListener = nullptr;
    int result = mDelegate->startStream(this, stream.get(), event.position, &videoListener, &audioListener);
    if (result == eErrorCodeSuccess) {
        result = stream->start(videoListener, audioListener);
        if (result != eErrorCodeSuccess) {
            mDelegate->stopStream(this, stream.get());
        }
    }
    event.result = result;
}

void StreamServiceManager::handleStopStream(Event& event) {
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    stream->stop();
    mDelegate->stopStream(this, stream.get());
}

void StreamServiceManager::handlePauseStream(Event& event) {
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    stream->pause();
    mDelegate->pauseStream(this, stream.get());
}

void StreamServiceManager::handleResumeStream(Event& event) {
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    event.result = mDelegate->resumeStream(this, stream.get(), event.position);
    if (event.result == eErrorCodeSuccess) {
        stream->resume();
    }
}

void StreamServiceManager::handleMuteStream(Event& event) {
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    stream->mute();
    mDelegate->muteStream(this, stream.get());
}

void StreamServiceManager::handleUnmuteStream(Event& event) {
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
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
    StreamPointer stream = ownedStream(event.callerId, event.streamId);
    if (!stream) {
        event.result = eErrorCodeNotExist;
        return;
    }
    mDelegate->setStreamLayoutPosition(this, stream.get(), event.position);
}

void StreamServiceManager::handleStreamStarted(Event& event) {
    StreamPointer stream = findStream(event.streamId);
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
    StreamPointer stream = findStream(event.streamId);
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
    StreamPointer stream = findStream(event.streamId);
    ClientService* owner = stream ? findClient(stream->getClientId()) : nullptr;
    Listener* listener = mListener.load();
    if (owner == nullptr || listener == nullptr) {
        return;
    }
    const bool output = stream->getType() == eStreamTypeScreen;
    const uint32_t clientId = stream->getClientId();
    const uint32_t streamId = stream->getStreamId();
    switch (event.type) {
    case eManagerEventStreamPaused:
        if (output) {
            notifyModerator(&ClientService::notifyStreamPaused, clientId, streamId);
        }
        listener->onStreamServiceManagerStreamPaused(this, owner, stream.get());
        break;
    case eManagerEventStreamResumed:
        if (output) {
            notifyModerator(&ClientService::notifyStreamResumed, clientId, streamId);
        }
        listener->onStreamServiceManagerStreamResumed(this, owner, stream.get());
        break;
    case eManagerEventStreamMuted:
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
    const uint32_t clientId = event.clientId;
    const uint32_t streamId = event.streamId;
    const Event::Layout& layout = std::get<Event::Layout>(event.record);
    const StreamService::LayoutRect& rect = layout.rect;
    ClientService* client = findClient(clientId);
    StreamPointer stream = findStream(streamId);
    if (client != nullptr && stream && stream->getClientId() == clientId) {
        stream->setLayout(event.position, rect, layout.numOfProjectings, layout.fpsMaximum);
        if (stream->getType() == eStreamTypeScreen) {
            notifyModerator(&ClientService::notifyStreamLayoutChanged, clientId, streamId);
        }
        client->streamLayoutChanged(streamId, event.position, rect.x, rect.y, rect.width, rect.height,
                                    layout.numOfProjectings, layout.fpsMaximum);
        return;
    }
    const auto native = mNativeClients.find(clientId);
    if (native != mNativeClients.end()) {
        native->second.position = event.position;
        notifyModerator(&ClientService::notifyStreamLayoutChanged, clientId, native->second.sid);
    }
}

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

} // namespace PLX
