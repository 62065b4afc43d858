// The sender's stream commands: open, name, close, start, stop, pause, resume, mute, unmute and place its streams,
// each answered or passed on to the delegate; and the ready streams the manager hands over.

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/ClientService.h"
#include "source/server/ClientServiceEvent.h"
#include "source/server/StreamService.h"

#include <openssl/crypto.h>

#include <cstring>

namespace PLX {

void ClientService::handleOpenStream(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** OPEN STREAM ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** OPEN STREAM ON THE LOGGED OUT STATE. ******", Logger::kLevelError)) {
        return;
    }
    const OpenStreamParams& params = std::get<OpenStreamParams>(event.record);
    OpenStreamResultParams result{};
    uint8_t key[kSessionKeyLength];
    {
        std::lock_guard<std::mutex> lock(mRecordMutex);
        std::memcpy(key, mSessionKey, sizeof(key));
    }
    const int code = mDelegate->openStream(this, key, &params, &result);
    OPENSSL_cleanse(key, sizeof(key));
    char buffer[kRpcMessageCapacity];
    const int length = code != eErrorCodeSuccess ? buildOpenStreamError(event.id, code, nullptr, buffer, sizeof(buffer))
                                                 : buildOpenStreamResult(&result, event.id, buffer, sizeof(buffer));
    sendMessage(buffer, length);
}

void ClientService::handleSetStreamName(Event& event) {
    if (!expectState(eStateLoggedIn, "ClientService #%u: ****** SET STREAM NAME ON THE CLOSED STATE. ******",
                     "ClientService #%u: ****** SET STREAM NAME ON THE LOGGED OUT STATE. ******",
                     Logger::kLevelError)) {
        return;
    }
    mDelegate->setStreamName(this, event.streamId, event.text.c_str());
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
    const uint32_t streamId = event.streamId;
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
    const uint32_t streamId = event.streamId;
    if (findStream(streamId)) {
        mStreams.erase(streamId);
    }
    mDelegate->closeStream(this, streamId, event.code);
}

void ClientService::handleStartStream(Event& event) {
    const uint32_t streamId = event.streamId;
    int result = eErrorCodeNotExist;
    if (findStream(streamId)) {
        result = mDelegate->startStream(this, streamId, event.position);
        if (result != eErrorCodeSuccess) {
            logger().log(Logger::kLevelError, "ClientService #%u: START STREAM FAILED. (%d)", mClientId.load(), result);
        } else if (Listener* listener = mListener.load()) {
            listener->onClientServiceStreamStarted(this, streamId);
        }
    }
    StartStreamResultParams answer{result < 0 ? result : 0, streamId};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildStartStreamResult(&answer, event.id, buffer, sizeof(buffer)));
}

void ClientService::handleStreamCommand(Event& event) {
    const uint32_t streamId = event.streamId;
    if (!findStream(streamId)) {
        return;
    }
    Listener* listener = mListener.load();
    switch (event.type) {
    case eClientServiceEventStopStream:
        mDelegate->stopStream(this, streamId);
        if (listener != nullptr) {
            listener->onClientServiceStreamStopped(this, streamId);
        }
        break;
    case eClientServiceEventPauseStream:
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
    const uint32_t streamId = event.streamId;
    int result = eErrorCodeNotExist;
    if (findStream(streamId)) {
        result = mDelegate->resumeStream(this, streamId, event.position);
        Listener* listener = mListener.load();
        if (result == eErrorCodeSuccess && listener != nullptr) {
            listener->onClientServiceStreamResumed(this, streamId);
        }
    }
    ResumeStreamResultParams answer{result < 0 ? result : 0, streamId};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildResumeStreamResult(&answer, event.id, buffer, sizeof(buffer)));
}

void ClientService::handleUnmuteStream(Event& event) {
    const uint32_t streamId = event.streamId;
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
    sendMessage(buffer, buildUnmuteStreamResult(&answer, event.id, buffer, sizeof(buffer)));
}

void ClientService::handleSetStreamLayoutPosition(Event& event) {
    const uint32_t streamId = event.streamId;
    if (findStream(streamId)) {
        mDelegate->setStreamLayoutPosition(this, streamId, event.position);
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

} // namespace PLX
