// The moderator's side of the manager: the texts of its notices (a stream, the stream list), the native clients the
// host registers, the images relayed to it, and its requests, carried out only for the moderator client.

#include "source/Utils/ClientIDProvider.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/ModeratorText.h"
#include "source/server/StreamServiceManager.h"
#include "source/server/StreamServiceManagerEvent.h"
#include "source/transport/AppType.h"
#include "source/transport/StreamType.h"

#include <string>

namespace PLX {

namespace {

// The state the moderator is told for a native client.
constexpr int32_t kNativeClientState = 3;

} // namespace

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
    const Event::TextAnswer& answer = std::get<Event::TextAnswer>(event.answer);
    writeStreamInformation(event.clientId, event.streamId, answer.text, answer.capacity);
}

void StreamServiceManager::handleStreamList(Event& event) {
    const Event::TextAnswer& answer = std::get<Event::TextAnswer>(event.answer);
    writeStreamList(answer.text, answer.capacity);
}

// Handlers: native clients and images.

void StreamServiceManager::handleAddNativeClient(Event& event) {
    const uint32_t id = event.clientId;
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
    native.appType = event.code;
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
    if (boss != nullptr && mNativeClients.count(event.clientId) != 0) {
        boss->notifyClientLogOut(event.clientId);
    }
}

void StreamServiceManager::handleNativeClientLogOut(Event& event) {
    const uint32_t id = event.clientId;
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
    if (event.callerId == kNoId || event.callerId != mModeratorId.load() || findClient(event.callerId) == nullptr) {
        return;
    }
    Listener* listener = mListener.load();
    const auto native = mNativeClients.find(event.clientId);
    const bool isNative = native != mNativeClients.end();
    const auto owner = [this](uint32_t streamId) -> std::pair<ClientService*, uint32_t> {
        StreamPointer stream = findStream(streamId);
        return {stream ? findClient(stream->getClientId()) : nullptr, streamId};
    };
    switch (event.type) {
    case eManagerEventReqSetRemoteView:
        if (listener != nullptr) {
            listener->onStreamServiceManagerReqSetRemoteView(this, event.code);
        }
        break;
    case eManagerEventReqSwapStreamLayoutPosition:
        if (listener != nullptr) {
            const ReqSwapStreamLayoutPositionParams& swap = std::get<ReqSwapStreamLayoutPositionParams>(event.record);
            listener->onStreamServiceManagerReqSwapStreamLayoutPosition(this, swap.fromClientId, swap.fromStreamId,
                                                                        swap.toClientId, swap.toStreamId);
        }
        break;
    case eManagerEventReq2KickOut:
        if (ClientService* client = findClient(event.clientId)) {
            client->kickOut(event.code);
        } else if (isNative && listener != nullptr) {
            listener->onStreamServiceManagerReqStopNativeClient(this, event.clientId, native->second.appType);
        }
        break;
    case eManagerEventReq2StartStream:
        if (auto [client, streamId] = owner(event.streamId); client != nullptr) {
            client->reqStartStream(streamId, event.position);
        }
        break;
    case eManagerEventReq2StopStream:
        if (auto [client, streamId] = owner(event.streamId); client != nullptr) {
            client->reqStopStream(streamId);
        }
        break;
    case eManagerEventReq2PauseStream:
        if (auto [client, streamId] = owner(event.streamId); client != nullptr) {
            client->reqPauseStream(streamId);
        }
        break;
    case eManagerEventReq2ResumeStream:
        if (auto [client, streamId] = owner(event.streamId); client != nullptr) {
            client->reqResumeStream(streamId);
        }
        break;
    case eManagerEventReq2MuteStream:
        if (isNative) {
            if (listener != nullptr) {
                listener->onStreamServiceManagerReqMuteNativeClient(this, event.clientId, native->second.appType);
            }
        } else if (auto [client, streamId] = owner(event.streamId); client != nullptr) {
            client->reqMuteStream(streamId);
        }
        break;
    case eManagerEventReq2UnmuteStream:
        if (isNative) {
            if (listener != nullptr) {
                listener->onStreamServiceManagerReqUnmuteNativeClient(this, event.clientId, native->second.appType);
            }
        } else if (auto [client, streamId] = owner(event.streamId); client != nullptr) {
            client->reqUnmuteStream(streamId);
        }
        break;
    case eManagerEventReq2SetStreamLayoutPosition:
        if (isNative) {
            if (listener != nullptr) {
                listener->onStreamServiceManagerReqSetNativeClientLayoutPosition(
                    this, event.clientId, native->second.appType, event.position);
            }
        } else if (auto [client, streamId] = owner(event.streamId); client != nullptr) {
            client->reqSetStreamLayoutPosition(streamId, event.position);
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
    case eManagerEventReq2KickOutAll:
        for (const auto& [clientId, client] : mClients) {
            if (clientId != mModeratorId.load()) {
                client->kickOut(event.code);
            }
        }
        break;
    case eManagerEventReq2StopAll:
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
                if (event.type == eManagerEventReq2MuteAll) {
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
        if (event.type == eManagerEventReq2KickOutAll || event.type == eManagerEventReq2StopAll) {
            listener->onStreamServiceManagerReqStopNativeClient(this, native.id, native.appType);
        } else if (event.type == eManagerEventReq2MuteAll) {
            listener->onStreamServiceManagerReqMuteNativeClient(this, native.id, native.appType);
        } else {
            listener->onStreamServiceManagerReqUnmuteNativeClient(this, native.id, native.appType);
        }
    });
}

// Button clients are named Pod1, Pod2, ...: the first number whose name no button client's name begins with, or
// the last one tried when all are taken.
void StreamServiceManager::handleAssignClientName(Event& event) {
    LogInParams* params = std::get<Event::NameAnswer>(event.answer).params;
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
