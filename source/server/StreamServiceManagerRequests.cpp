// Every call into the manager: the server's, the host's and the client services'. Each posts an event for the event
// thread; the client services' delegate calls wait for their handler's answer.

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/CommandChannelService.h"
#include "source/server/DataChannelService.h"
#include "source/server/StreamServiceManager.h"
#include "source/server/StreamServiceManagerEvent.h"
#include "source/transport/ImageRecord.h"

#include <cstring>
#include <string>

namespace PLX {

namespace {

// A text of the server's of at most width - 1 bytes.
std::string boundedText(const char* value, size_t width) {
    return value != nullptr ? std::string(value, strnlen(value, width - 1)) : std::string();
}

} // namespace

int StreamServiceManager::onServerSetCapabilities(Server*, uint64_t features, uint32_t flags, uint32_t width,
                                                  uint32_t height, const char* option) {
    return post(eManagerEventSetCapabilities, nullptr, [&](Event& event) {
        event.record = Event::Capabilities{features, flags, width, height};
        if (option != nullptr) {
            event.text.assign(option, strnlen(option, kOptionCapacity - 1));
        }
    });
}

int StreamServiceManager::onServerSetServerInformations(Server*, const char* hostName, const char* mac,
                                                        const char* model, const char* vendor) {
    return post(eManagerEventSetServerInformations, nullptr, [&](Event& event) {
        event.record = Event::ServerTexts{boundedText(hostName, kRpcNameLength), boundedText(mac, kRpcMacLength),
                                          boundedText(model, kRpcNameLength), boundedText(vendor, kRpcNameLength)};
    });
}

int StreamServiceManager::onServerSetPinCodeConfig(Server*, uint32_t type, uint32_t length) {
    if (length > static_cast<uint32_t>(kPinCodeCapacity)) {
        return eErrorCodeInvalid;
    }
    return post(eManagerEventSetPinCodeConfig, nullptr, [&](Event& event) {
        event.record = Event::PinCodeConfig{static_cast<int32_t>(type), static_cast<int32_t>(length)};
    });
}

int StreamServiceManager::onServerSetPinCode(Server*, const uint8_t* code, int length) {
    if (length < 0 || length > kPinCodeCapacity || (code == nullptr && length > 0)) {
        return eErrorCodeInvalid;
    }
    return post(eManagerEventSetPinCode, nullptr, [&](Event& event) {
        if (length > 0) {
            event.bytes.assign(code, code + length);
        }
    });
}

template <typename Service> int StreamServiceManager::postChannel(uint32_t type, std::unique_ptr<Service>& service) {
    if (!service) {
        return eErrorCodeInvalid;
    }
    EventPointer event(new Event);
    event->type = type;
    event->channel = std::move(service);
    const int result = postEvent(event);
    if (result != eErrorCodeSuccess) {
        service.reset(static_cast<Service*>(event->channel.release()));
    }
    return result;
}

int StreamServiceManager::onServerCommandChannelCreated(Server*, std::unique_ptr<CommandChannelService>& service) {
    return postChannel(eManagerEventCommandChannel, service);
}

int StreamServiceManager::onServerCloseClient(Server*, uint32_t clientId) {
    return post(eManagerEventClientClosed, nullptr, [&](Event& event) {
        event.clientId = clientId;
        event.code = eErrorCodeSuccess;
    });
}

int StreamServiceManager::onServerDataChannelCreated(Server*, std::unique_ptr<DataChannelService>& service) {
    return postChannel(eManagerEventDataChannel, service);
}

int StreamServiceManager::setVCAvailable(bool uvc, bool uac, bool speaker) {
    return post(eManagerEventSetVCAvailable, nullptr, [&](Event& event) {
        event.record = VCAvailableParams{static_cast<uint8_t>(uvc ? 1 : 0), static_cast<uint8_t>(uac ? 1 : 0),
                                         static_cast<uint8_t>(speaker ? 1 : 0)};
    });
}

bool StreamServiceManager::isType3StreamActive() {
    return mCurrentType3.load() != nullptr;
}

int StreamServiceManager::setRemoteViewState(int32_t state) {
    return post(eManagerEventSetRemoteViewState, nullptr, [&](Event& event) { event.code = state; });
}

int StreamServiceManager::getRemoteViewCount() {
    std::lock_guard<std::mutex> lock(mTableMutex);
    return countRemoteViews();
}

int StreamServiceManager::kickOutClient(uint32_t clientId, int reason) {
    return post(eManagerEventKickOutClient, nullptr, [&](Event& event) {
        event.clientId = clientId;
        event.code = reason;
    });
}

int StreamServiceManager::setStreamLayout(uint32_t clientId, uint32_t streamId, int32_t position,
                                          const StreamService::LayoutRect& rect, int32_t numOfProjectings,
                                          int32_t fpsMaximum) {
    return post(eManagerEventSetStreamLayout, nullptr, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
        event.position = position;
        event.record = Event::Layout{rect, numOfProjectings, fpsMaximum};
    });
}

int StreamServiceManager::forwardServerMessage(const char* json) {
    const size_t length = json != nullptr ? strnlen(json, kMaxForwardLength + 1) : 0;
    if (length < 1 || length > static_cast<size_t>(kMaxForwardLength)) {
        return eErrorCodeInvalid;
    }
    return post(eManagerEventForwardServerMessage, nullptr, [&](Event& event) { event.text.assign(json, length); });
}

int StreamServiceManager::addNativeClient(uint32_t id, const char* name, int32_t appType) {
    return post(eManagerEventAddNativeClient, nullptr, [&](Event& event) {
        event.clientId = id;
        event.code = appType;
        const size_t length = name != nullptr ? strnlen(name, kMaxNativeNameLength + 1) : 0;
        if (length <= static_cast<size_t>(kMaxNativeNameLength)) {
            event.text.assign(name != nullptr ? name : "", length);
        }
    });
}

int StreamServiceManager::notifyNativeClientLogOut(uint32_t id) {
    return post(eManagerEventNotifyNativeClientLogOut, nullptr, [&](Event& event) { event.clientId = id; });
}

int StreamServiceManager::sendImage(uint32_t clientId, uint32_t streamId, uint32_t imageType, uint32_t width,
                                    uint32_t height, const uint8_t* data, int length) {
    if (data == nullptr || length < 1 || length > kMaxImageLength) {
        return eErrorCodeInvalid;
    }
    return post(eManagerEventSendImage, nullptr, [&](Event& event) {
        event.bytes.resize(static_cast<size_t>(kImageRecordHeaderSize + length));
        ImageRecordHeader header;
        header.clientId = clientId;
        header.streamId = streamId;
        header.imageType = static_cast<uint8_t>(imageType);
        header.width = width;
        header.height = height;
        header.length = static_cast<uint32_t>(length);
        packImageRecordHeader(header, event.bytes.data());
        std::memcpy(event.bytes.data() + kImageRecordHeaderSize, data, static_cast<size_t>(length));
    });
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

int StreamServiceManager::getServerCapabilities(ClientService* client, uint64_t* features, uint32_t* flags,
                                                uint32_t* width, uint32_t* height, char* option, int capacity) {
    if (features == nullptr || flags == nullptr || width == nullptr || height == nullptr || option == nullptr ||
        capacity < 1) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventGetCapabilities, client, [&](Event& event) {
        event.answer = Event::CapabilitiesAnswer{features, flags, width, height, option, capacity};
    });
}

int StreamServiceManager::getServerInformations(ClientService* client, char* hostName, char* mac, char* model,
                                                char* vendor) {
    if (hostName == nullptr || mac == nullptr || model == nullptr || vendor == nullptr) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventGetServerInformations, client, [&](Event& event) {
        event.answer = Event::ServerTextsAnswer{hostName, mac, model, vendor};
    });
}

int StreamServiceManager::getPinCodeConfig(ClientService* client, int32_t* type, int32_t* length) {
    if (type == nullptr || length == nullptr) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventGetPinCodeConfig, client, [&](Event& event) {
        event.answer = Event::PinCodeConfigAnswer{type, length};
    });
}

int StreamServiceManager::getPinCode(ClientService* client, uint8_t* code, int32_t* length) {
    if (code == nullptr || length == nullptr) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventGetPinCode, client, [&](Event& event) {
        event.answer = Event::PinCodeAnswer{code, length};
    });
}

int StreamServiceManager::getStreamInformation(ClientService* client, uint32_t clientId, uint32_t streamId, char* text,
                                               int capacity) {
    if (text == nullptr || capacity < 1) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventStreamInformation, client, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
        event.answer = Event::TextAnswer{text, capacity};
    });
}

int StreamServiceManager::getStreamList(ClientService* client, char* text, int capacity) {
    if (text == nullptr || capacity < 1) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventStreamList, client, [&](Event& event) {
        event.answer = Event::TextAnswer{text, capacity};
    });
}

int StreamServiceManager::byeBye(ClientService* client, int reason) {
    return postAndWait(eManagerEventByeBye, client, [&](Event& event) { event.code = reason; });
}

int StreamServiceManager::openStream(ClientService* client, const uint8_t* key, const OpenStreamParams* params,
                                     OpenStreamResultParams* result) {
    if (client == nullptr || key == nullptr || params == nullptr || result == nullptr) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventOpenStream, client, [&](Event& event) {
        event.answer = Event::OpenStreamCall{key, params, result};
    });
}

int StreamServiceManager::askStream(uint32_t type, ClientService* caller, uint32_t streamId, int32_t position,
                                    const char* text) {
    return postAndWait(type, caller, [&](Event& event) {
        event.streamId = streamId;
        event.position = position;
        if (text != nullptr) {
            event.text.assign(text, strnlen(text, kRpcNameLength - 1));
        }
    });
}

int StreamServiceManager::setStreamName(ClientService* client, uint32_t streamId, const char* name) {
    return askStream(eManagerEventSetStreamName, client, streamId, 0, name != nullptr ? name : "");
}

int StreamServiceManager::closeStream(ClientService* client, uint32_t streamId, int reason) {
    return postAndWait(eManagerEventCloseStream, client, [&](Event& event) {
        event.streamId = streamId;
        event.code = reason;
    });
}

int StreamServiceManager::startStream(ClientService* client, uint32_t streamId, int position) {
    return askStream(eManagerEventStartStream, client, streamId, position, nullptr);
}

int StreamServiceManager::stopStream(ClientService* client, uint32_t streamId) {
    return askStream(eManagerEventStopStream, client, streamId, 0, nullptr);
}

int StreamServiceManager::pauseStream(ClientService* client, uint32_t streamId) {
    return askStream(eManagerEventPauseStream, client, streamId, 0, nullptr);
}

int StreamServiceManager::resumeStream(ClientService* client, uint32_t streamId, int position) {
    return askStream(eManagerEventResumeStream, client, streamId, position, nullptr);
}

int StreamServiceManager::muteStream(ClientService* client, uint32_t streamId) {
    return askStream(eManagerEventMuteStream, client, streamId, 0, nullptr);
}

int StreamServiceManager::unmuteStream(ClientService* client, uint32_t streamId) {
    return askStream(eManagerEventUnmuteStream, client, streamId, 0, nullptr);
}

int StreamServiceManager::setStreamLayoutPosition(ClientService* client, uint32_t streamId, int position) {
    return askStream(eManagerEventSetStreamLayoutPosition, client, streamId, position, nullptr);
}

int StreamServiceManager::assignClientName(LogInParams* params) {
    if (params == nullptr) {
        return eErrorCodeInvalid;
    }
    return postAndWait(eManagerEventAssignClientName, nullptr,
                       [&](Event& event) { event.answer = Event::NameAnswer{params}; });
}

void StreamServiceManager::onClientServiceClientInformationsUpdated(ClientService* client,
                                                                    const UpdateClientInformationsParams* params) {
    if (params == nullptr) {
        return;
    }
    post(eManagerEventClientInformations, client, [&](Event& event) { event.record = *params; });
}

void StreamServiceManager::onClientServiceLoginFailed(ClientService* client, int code) {
    post(eManagerEventLoginFailed, client, [&](Event& event) { event.code = code; });
}

void StreamServiceManager::onClientServiceLoggedIn(ClientService* client) {
    post(eManagerEventLoggedIn, client, [](Event&) {});
}

void StreamServiceManager::onClientServiceLoggedOut(ClientService* client) {
    post(eManagerEventLoggedOut, client, [](Event&) {});
}

void StreamServiceManager::onClientServiceForwardMessage(ClientService* client, const char* message) {
    post(eManagerEventForwardMessage, client, [&](Event& event) { event.text = message != nullptr ? message : ""; });
}

void StreamServiceManager::onClientServiceStreamStarted(ClientService* client, uint32_t streamId) {
    post(eManagerEventStreamStarted, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceStreamStopped(ClientService* client, uint32_t streamId) {
    post(eManagerEventStreamStopped, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceStreamPaused(ClientService* client, uint32_t streamId) {
    post(eManagerEventStreamPaused, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceStreamResumed(ClientService* client, uint32_t streamId) {
    post(eManagerEventStreamResumed, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceStreamMuted(ClientService* client, uint32_t streamId) {
    post(eManagerEventStreamMuted, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceStreamUnmuted(ClientService* client, uint32_t streamId) {
    post(eManagerEventStreamUnmuted, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceClosed(ClientService* client, int code) {
    post(eManagerEventClientClosed, nullptr, [&](Event& event) {
        event.clientId = client->getClientId();
        event.code = code;
    });
}

void StreamServiceManager::onClientServiceModeratorLoginFailed(ClientService* client, int code) {
    post(eManagerEventModeratorLoginFailed, client, [&](Event& event) { event.code = code; });
}

void StreamServiceManager::onClientServiceModeratorLoggedIn(ClientService* client) {
    post(eManagerEventModeratorLoggedIn, client, [](Event&) {});
}

void StreamServiceManager::onClientServiceModeratorLoggedOut(ClientService* client) {
    post(eManagerEventModeratorLoggedOut, client, [](Event&) {});
}

void StreamServiceManager::onClientServiceNativeClientLogOut(ClientService* client, uint32_t clientId) {
    post(eManagerEventNativeClientLogOut, client, [&](Event& event) { event.clientId = clientId; });
}

void StreamServiceManager::onClientServiceReqSetRemoteView(ClientService* client, int value) {
    post(eManagerEventReqSetRemoteView, client, [&](Event& event) { event.code = value; });
}

void StreamServiceManager::onClientServiceReqSwapStreamLayoutPosition(ClientService* client, uint32_t fromClientId,
                                                                      uint32_t fromStreamId, uint32_t toClientId,
                                                                      uint32_t toStreamId) {
    post(eManagerEventReqSwapStreamLayoutPosition, client, [&](Event& event) {
        event.record = ReqSwapStreamLayoutPositionParams{fromClientId, fromStreamId, toClientId, toStreamId};
    });
}

void StreamServiceManager::onClientServiceReq2KickOut(ClientService* client, uint32_t clientId, int reason) {
    post(eManagerEventReq2KickOut, client, [&](Event& event) {
        event.clientId = clientId;
        event.code = reason;
    });
}

void StreamServiceManager::onClientServiceReq2StartStream(ClientService* client, uint32_t streamId, int position) {
    post(eManagerEventReq2StartStream, client, [&](Event& event) {
        event.streamId = streamId;
        event.position = position;
    });
}

void StreamServiceManager::onClientServiceReq2StopStream(ClientService* client, uint32_t streamId) {
    post(eManagerEventReq2StopStream, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceReq2PauseStream(ClientService* client, uint32_t streamId) {
    post(eManagerEventReq2PauseStream, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceReq2ResumeStream(ClientService* client, uint32_t streamId) {
    post(eManagerEventReq2ResumeStream, client, [&](Event& event) { event.streamId = streamId; });
}

void StreamServiceManager::onClientServiceReq2MuteStream(ClientService* client, uint32_t clientId, uint32_t streamId) {
    post(eManagerEventReq2MuteStream, client, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
    });
}

void StreamServiceManager::onClientServiceReq2UnmuteStream(ClientService* client, uint32_t clientId,
                                                           uint32_t streamId) {
    post(eManagerEventReq2UnmuteStream, client, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
    });
}

void StreamServiceManager::onClientServiceReq2SetStreamLayoutPosition(ClientService* client, uint32_t clientId,
                                                                      uint32_t streamId, int position) {
    post(eManagerEventReq2SetStreamLayoutPosition, client, [&](Event& event) {
        event.clientId = clientId;
        event.streamId = streamId;
        event.position = position;
    });
}

void StreamServiceManager::onClientServiceReq2KickOutAll(ClientService* client, int value) {
    post(eManagerEventReq2KickOutAll, client, [&](Event& event) { event.code = value; });
}

void StreamServiceManager::onClientServiceReq2StopAll(ClientService* client) {
    post(eManagerEventReq2StopAll, client, [](Event&) {});
}

void StreamServiceManager::onClientServiceReq2MuteAll(ClientService* client) {
    post(eManagerEventReq2MuteAll, client, [](Event&) {});
}

void StreamServiceManager::onClientServiceReq2UnmuteAll(ClientService* client) {
    post(eManagerEventReq2UnmuteAll, client, [](Event&) {});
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

void StreamServiceManager::onClientServiceImageData(ClientService* client, uint8_t flags, uint64_t timestamp,
                                                    const uint8_t* data, int length) {
    relayImage(client, flags, timestamp, data, length);
}

void StreamServiceManager::relayImage(ClientService*, uint8_t flags, uint64_t timestamp, const uint8_t* data,
                                      int length) {
    // The moderator's sendImage copies the image and only posts, so the table lock is held only briefly and the
    // moderator cannot leave the table (and be destroyed) meanwhile.
    std::lock_guard<std::mutex> lock(mTableMutex);
    if (ClientService* boss = moderator()) {
        boss->sendImage(flags, timestamp, data, length);
    }
}

void StreamServiceManager::onClientServiceImageEndData(ClientService*) {}

void StreamServiceManager::onStreamServiceEvent(StreamService*, DataChannelService*, int) {}

} // namespace PLX
