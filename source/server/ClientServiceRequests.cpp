// The requests the manager makes of the sender: lock, remote view, kick-out, the stream requests, layout, forwarded
// texts, images, the conferencing notices and channel resets. Each posts; the worker sends.

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/ClientService.h"
#include "source/server/ClientServiceEvent.h"
#include "source/server/StreamService.h"

#include <cstring>

namespace PLX {

int ClientService::lock() {
    return post(eClientServiceEventLock);
}

int ClientService::unlock() {
    return post(eClientServiceEventUnlock);
}

int ClientService::sendText(const char* json) {
    CommandChannelService* channel = mCommandChannel.get();
    return channel != nullptr ? channel->send(json) : eErrorCodeNotInitialized;
}

int ClientService::setRemoteViewEnable(bool enable) {
    return post(eClientServiceEventSetRemoteViewEnable, [&](Event& event) { event.code = enable ? 1 : 0; });
}

int ClientService::kickOut(int reason) {
    return post(eClientServiceEventKickOut, [&](Event& event) { event.code = reason; });
}

int ClientService::reqMuteStream(uint32_t streamId) {
    return post(eClientServiceEventReqMuteStream, [&](Event& event) { event.streamId = streamId; });
}

int ClientService::reqUnmuteStream(uint32_t streamId) {
    return post(eClientServiceEventReqUnmuteStream, [&](Event& event) { event.streamId = streamId; });
}

int ClientService::reqStartStream(uint32_t streamId, int position) {
    return post(eClientServiceEventReqStartStream, [&](Event& event) {
        event.streamId = streamId;
        event.position = position;
    });
}

int ClientService::reqStopStream(uint32_t streamId) {
    return post(eClientServiceEventReqStopStream, [&](Event& event) { event.streamId = streamId; });
}

int ClientService::reqPauseStream(uint32_t streamId) {
    return post(eClientServiceEventReqPauseStream, [&](Event& event) { event.streamId = streamId; });
}

int ClientService::reqResumeStream(uint32_t streamId) {
    return post(eClientServiceEventReqResumeStream, [&](Event& event) { event.streamId = streamId; });
}

int ClientService::reqKeyFrame(uint32_t streamId) {
    return post(eClientServiceEventReqKeyFrame, [&](Event& event) { event.streamId = streamId; });
}

int ClientService::reqSetStreamLayoutPosition(uint32_t streamId, int position) {
    return post(eClientServiceEventReqSetStreamLayoutPosition, [&](Event& event) {
        event.streamId = streamId;
        event.position = position;
    });
}

int ClientService::onServerCapabilitiesChanged() {
    return post(eClientServiceEventServerCapabilitiesChanged);
}

int ClientService::onServerInformationsChanged() {
    return post(eClientServiceEventServerInformationsChanged);
}

int ClientService::onPinCodeConfigChanged() {
    return post(eClientServiceEventPinCodeConfigChanged);
}

int ClientService::onPinCodeChanged() {
    return post(eClientServiceEventPinCodeChanged);
}

int ClientService::addReadyStream(std::shared_ptr<StreamService> stream) {
    if (!stream) {
        return eErrorCodeInvalid;
    }
    return post(eClientServiceEventAddReadyStream, [&](Event& event) { event.stream = std::move(stream); });
}

int ClientService::streamLayoutChanged(uint32_t streamId, int32_t position, int32_t x, int32_t y, int32_t width,
                                       int32_t height, int32_t numOfProjectings, int32_t fpsMaximum) {
    return post(eClientServiceEventStreamLayoutChanged, [&](Event& event) {
        event.record = StreamLayoutChangedParams{streamId, position, x, y, width, height, numOfProjectings, fpsMaximum};
    });
}

int ClientService::forwardServerMessage(const char* json) {
    if (json == nullptr || strnlen(json, kMaxForwardLength + 1) > static_cast<size_t>(kMaxForwardLength)) {
        return eErrorCodeInvalid;
    }
    return post(eClientServiceEventForwardServerMessage, [&](Event& event) { event.text = json; });
}

int ClientService::sendImage(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) {
    if (data == nullptr || length < 1 || length > kMaxImageLength) {
        return eErrorCodeInvalid;
    }
    return post(eClientServiceEventSendImage, [&](Event& event) {
        event.flags = flags;
        event.timestamp = timestamp;
        event.data.assign(data, data + length);
    });
}

int ClientService::notifyVCAvailable(bool uvc, bool uac, bool speaker) {
    return post(eClientServiceEventVCAvailable, [&](Event& event) {
        event.record = VCAvailableParams{static_cast<uint8_t>(uvc ? 1 : 0), static_cast<uint8_t>(uac ? 1 : 0),
                                         static_cast<uint8_t>(speaker ? 1 : 0)};
    });
}

int ClientService::notifyVCUnavailable() {
    return post(eClientServiceEventVCUnavailable);
}

int ClientService::notifyChannelReset(uint32_t streamId, int32_t channelType, int32_t reason) {
    return post(eClientServiceEventChannelReset, [&](Event& event) {
        event.record = NotifyChannelResetParams{streamId, reason, channelType};
    });
}

void ClientService::handleBareRequest(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildBareNotification(kEvents.method(event.type), buffer, sizeof(buffer)));
}

void ClientService::handleSetRemoteViewEnable(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildBoolNotification(eRpcMethodSetRemoteViewEnable, event.code != 0, buffer, sizeof(buffer)));
}

void ClientService::handleKickOut(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildIntNotification(eRpcMethodKickOut, event.code, buffer, sizeof(buffer)));
}

int ClientService::sendStreamMessage(int method, uint32_t streamId) {
    char buffer[kRpcMessageCapacity];
    return sendMessage(buffer, buildStreamNotification(method, streamId, buffer, sizeof(buffer)));
}

void ClientService::handleStreamRequest(Event& event) {
    sendStreamMessage(kEvents.method(event.type), event.streamId);
}

// A paused stream is asked to resume instead; a stream in any other state is left alone.
void ClientService::handleReqStartStream(Event& event) {
    const auto found = mStreams.find(event.streamId);
    if (found == mStreams.end()) {
        return;
    }
    const int32_t state = found->second->getState();
    if (state == StreamService::eStatePaused) {
        sendStreamMessage(eRpcMethodReqResumeStream, event.streamId);
    } else if (state == StreamService::eStateOpened) {
        char buffer[kRpcMessageCapacity];
        sendMessage(buffer, buildStreamPositionNotification(kEvents.method(event.type), event.streamId, event.position,
                                                            buffer, sizeof(buffer)));
    }
}

void ClientService::handleReqSetStreamLayoutPosition(Event& event) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildStreamPositionNotification(kEvents.method(event.type), event.streamId, event.position,
                                                        buffer, sizeof(buffer)));
}

void ClientService::handleStreamLayoutChanged(Event& event) {
    const StreamLayoutChangedParams& layout = std::get<StreamLayoutChangedParams>(event.record);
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
        mMedia.service->sendImage(event.flags, event.timestamp, event.data.data(), static_cast<int>(event.data.size()));
    }
}

void ClientService::handleVCAvailable(Event& event) {
    const VCAvailableParams& flags = std::get<VCAvailableParams>(event.record);
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildVCAvailableNotification(&flags, buffer, sizeof(buffer)));
}

void ClientService::handleVCUnavailable(Event&) {
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildBareNotification(eRpcMethodVCUnavailable, buffer, sizeof(buffer)));
}

void ClientService::handleChannelReset(Event& event) {
    const NotifyChannelResetParams& reset = std::get<NotifyChannelResetParams>(event.record);
    char buffer[kRpcMessageCapacity];
    sendMessage(buffer, buildNotifyChannelResetNotification(&reset, buffer, sizeof(buffer)));
}

} // namespace PLX
