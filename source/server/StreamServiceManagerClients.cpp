// The server's data the manager keeps for the client services, and the client services' sessions: admission, log-in
// and log-out, goodbye, removal and kick-out, forwarded texts, the moderator's log-in, and the notices every logged-in
// client is sent.

#include "source/Utils/ClientIDProvider.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/CommandChannelService.h"
#include "source/server/StreamServiceManager.h"
#include "source/server/StreamServiceManagerEvent.h"
#include "source/transport/AppType.h"
#include "source/transport/StreamType.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace PLX {

void StreamServiceManager::handleSetCapabilities(Event& event) {
    const Event::Capabilities& capabilities = std::get<Event::Capabilities>(event.record);
    mFeatures = capabilities.features;
    mFlags = capabilities.flags;
    mWidth = capabilities.width;
    mHeight = capabilities.height;
    mOption = event.text;
    for (const auto& entry : mClients) {
        entry.second->onServerCapabilitiesChanged();
    }
}

void StreamServiceManager::handleGetCapabilities(Event& event) {
    const Event::CapabilitiesAnswer& answer = std::get<Event::CapabilitiesAnswer>(event.answer);
    *answer.features = mFeatures;
    *answer.flags = mFlags;
    *answer.width = mWidth;
    *answer.height = mHeight;
    char* option = answer.option;
    const size_t capacity = static_cast<size_t>(answer.capacity);
    const size_t length = std::min(mOption.size(), capacity - 1);
    std::memcpy(option, mOption.data(), length);
    option[length] = '\0';
}

void StreamServiceManager::handleSetServerInformations(Event& event) {
    const Event::ServerTexts& texts = std::get<Event::ServerTexts>(event.record);
    mHostName = texts.hostName;
    mMac = texts.mac;
    mModel = texts.model;
    mVendor = texts.vendor;
    for (const auto& entry : mClients) {
        entry.second->onServerInformationsChanged();
    }
}

void StreamServiceManager::handleGetServerInformations(Event& event) {
    const Event::ServerTextsAnswer& answer = std::get<Event::ServerTextsAnswer>(event.answer);
    copyField(answer.hostName, kRpcNameLength, mHostName);
    copyField(answer.mac, kRpcMacLength, mMac);
    copyField(answer.model, kRpcNameLength, mModel);
    copyField(answer.vendor, kRpcNameLength, mVendor);
}

void StreamServiceManager::handleSetPinCodeConfig(Event& event) {
    const Event::PinCodeConfig& config = std::get<Event::PinCodeConfig>(event.record);
    mPinCodeType = config.type;
    mPinCodeLength = config.length;
    for (const auto& entry : mClients) {
        entry.second->onPinCodeConfigChanged();
    }
}

void StreamServiceManager::handleGetPinCodeConfig(Event& event) {
    const Event::PinCodeConfigAnswer& answer = std::get<Event::PinCodeConfigAnswer>(event.answer);
    *answer.type = mPinCodeType;
    *answer.length = mPinCodeLength;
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
    const Event::PinCodeAnswer& answer = std::get<Event::PinCodeAnswer>(event.answer);
    *answer.length = mPinCodeLength;
    std::memcpy(answer.code, mPinCode, static_cast<size_t>(mPinCodeLength));
}

void StreamServiceManager::handleClientInformations(Event& event) {
    ClientService* client = findClient(event.callerId);
    Listener* listener = mListener.load();
    if (client == nullptr || listener == nullptr) {
        return;
    }
    listener->onStreamServiceManagerClientInformationsUpdated(this, client,
                                                              &std::get<UpdateClientInformationsParams>(event.record));
}

void StreamServiceManager::handleLoginFailed(Event& event) {
    ClientService* client = findClient(event.callerId);
    if (client == nullptr) {
        return;
    }
    logger().log(Logger::kLevelError, "StreamServiceManager %p: ClientService %p #%u LOG IN FAILED. (%d)",
                 static_cast<void*>(this), static_cast<void*>(client), event.callerId, event.code);
    if (mProvisional.count(event.callerId) != 0) {
        const int reason = kKickOutReasonFull;
        removeClient(event.callerId, reason, &reason);
    }
}

void StreamServiceManager::handleModeratorLoginFailed(Event& event) {
    ClientService* client = findClient(event.callerId);
    if (client == nullptr) {
        return;
    }
    logger().log(Logger::kLevelError, "StreamServiceManager %p: ClientService %p #%u moderator login failed. (%d)",
                 static_cast<void*>(this), static_cast<void*>(client), event.callerId, event.code);
    if (mProvisional.count(event.callerId) != 0) {
        const int reason = kKickOutReasonFull;
        removeClient(event.callerId, reason, &reason);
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
    ClientService* client = findClient(event.callerId);
    if (client == nullptr) {
        return;
    }
    // A client let in over the limit only as a moderator that logs in as anything else is turned away.
    if (mProvisional.count(event.callerId) != 0) {
        const int reason = kKickOutReasonFull;
        removeClient(event.callerId, reason, &reason);
        return;
    }
    if (ClientService* boss = moderator()) {
        boss->notifyClientLogIn(event.callerId);
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerClientLoggedIn(this, client);
    }
    sendVCFlags(client);
}

void StreamServiceManager::handleLoggedOut(Event& event) {
    ClientService* client = findClient(event.callerId);
    if (client == nullptr) {
        return;
    }
    if (ClientService* boss = moderator()) {
        boss->notifyClientLogOut(event.callerId);
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerClientLoggedOut(this, client);
    }
}

// A sender that said goodbye has stopped its reading and will never be heard of again: it leaves the table, so
// that its id and its place under the connection limit are free for the next sender.
void StreamServiceManager::handleByeBye(Event& event) {
    ClientService* client = findClient(event.callerId);
    if (client == nullptr) {
        return;
    }
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerClientByeBye(this, client, event.code);
    }
    removeClient(event.callerId, event.code, nullptr);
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
    client->setLogInThrottle(&mLogInThrottle);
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
    removeClient(event.clientId, event.code, nullptr);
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
    const int reason = event.code;
    removeClient(event.clientId, reason, &reason);
}

void StreamServiceManager::handleForwardMessage(Event& event) {
    ClientService* client = findClient(event.callerId);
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
    ClientService* client = findClient(event.callerId);
    if (client == nullptr) {
        return;
    }
    mProvisional.erase(event.callerId);
    mModeratorId = event.callerId;
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerModeratorLoggedIn(this, client);
    }
}

void StreamServiceManager::handleModeratorLoggedOut(Event& event) {
    ClientService* client = findClient(event.callerId);
    if (client == nullptr || mModeratorId.load() != event.callerId) {
        return;
    }
    mModeratorId = kNoId;
    if (Listener* listener = mListener.load()) {
        listener->onStreamServiceManagerModeratorLoggedOut(this, client);
    }
}

void StreamServiceManager::handleSetRemoteViewState(Event& event) {
    mRemoteViewState = event.code;
    for (const auto& [clientId, client] : mClients) {
        logger().log(Logger::kLevelInfo, "%s #%u %d", "setRemoteViewState", clientId, event.code);
        client->setRemoteViewEnable(event.code == kRemoteViewEnabled);
    }
}

void StreamServiceManager::handleSetVCAvailable(Event& event) {
    const VCAvailableParams& flags = std::get<VCAvailableParams>(event.record);
    mVCFlags[0] = flags.uvc != 0;
    mVCFlags[1] = flags.uac != 0;
    mVCFlags[2] = flags.speaker != 0;
    for (const auto& [clientId, client] : mClients) {
        logger().log(Logger::kLevelInfo, "%s #%u vc:%d %d %d", "setVCAvailable", clientId, mVCFlags[0] ? 1 : 0,
                     mVCFlags[1] ? 1 : 0, mVCFlags[2] ? 1 : 0);
        sendVCFlags(client.get());
    }
}

} // namespace PLX
