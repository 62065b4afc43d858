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

// Start, resume and unmute run the delegate's operation on a known stream, tell the listener of a success (or log
// a failure, when a line is given) and answer the sender with the stream ID and any failure.
template <typename Answer, typename Operation, typename Build>
void ClientService::answerStreamRequest(const Event& event, Operation operation,
                                        void (Listener::*notice)(ClientService*, uint32_t), Build build,
                                        const char* failed) {
    const uint32_t streamId = event.streamId;
    int result = eErrorCodeNotExist;
    if (findStream(streamId)) {
        result = operation(streamId);
        if (result != eErrorCodeSuccess) {
            if (failed != nullptr) {
                logger().log(Logger::kLevelError, failed, mClientId.load(), result);
            }
        } else if (Listener* listener = mListener.load()) {
            (listener->*notice)(this, streamId);
        }
    }
    Answer answer{result < 0 ? result : 0, streamId};
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, build(&answer, event.id, buffer, sizeof(buffer)));
}

void ClientService::handleStartStream(Event& event) {
    answerStreamRequest<StartStreamResultParams>(
        event, [&](uint32_t streamId) { return mDelegate->startStream(this, streamId, event.position); },
        &Listener::onClientServiceStreamStarted, buildStartStreamResult,
        "ClientService #%u: START STREAM FAILED. (%d)");
}

void ClientService::handleStreamCommand(Event& event) {
    const uint32_t streamId = event.streamId;
    if (!findStream(streamId)) {
        return;
    }
    // Stop, pause or mute: the delegate acts and the listener hears of it, whatever the delegate answered.
    auto operation = &Delegate::muteStream;
    auto notice = &Listener::onClientServiceStreamMuted;
    if (event.type == eClientServiceEventStopStream) {
        operation = &Delegate::stopStream;
        notice = &Listener::onClientServiceStreamStopped;
    } else if (event.type == eClientServiceEventPauseStream) {
        operation = &Delegate::pauseStream;
        notice = &Listener::onClientServiceStreamPaused;
    }
    Listener* listener = mListener.load();
    (mDelegate->*operation)(this, streamId);
    if (listener != nullptr) {
        (listener->*notice)(this, streamId);
    }
}

void ClientService::handleResumeStream(Event& event) {
    answerStreamRequest<ResumeStreamResultParams>(
        event, [&](uint32_t streamId) { return mDelegate->resumeStream(this, streamId, event.position); },
        &Listener::onClientServiceStreamResumed, buildResumeStreamResult);
}

void ClientService::handleUnmuteStream(Event& event) {
    answerStreamRequest<UnmuteStreamResultParams>(
        event, [&](uint32_t streamId) { return mDelegate->unmuteStream(this, streamId); },
        &Listener::onClientServiceStreamUnmuted, buildUnmuteStreamResult);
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
