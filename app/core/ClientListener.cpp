#include "app/core/ClientListener.h"

#include "app/core/QV_ClientListener.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/Logger.h"

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

uint32_t ucidOf(PLX::Client* client) {
    return client != nullptr ? client->getUCID() : QV_ClientListener::kNoUCID;
}

} // namespace

void ClientListener::onClientWillConnectTo(PLX::Client* client, const char* host, uint16_t port) {
    const char* text = host != nullptr ? host : "";
    logger().logCallback("PLX::Client::Listener::onClientWillConnectTo() %p %u %s:%u", static_cast<void*>(client),
                         ucidOf(client), text, static_cast<unsigned>(port));
    mBridge->clientWillConnectToHost(ucidOf(client), text, port);
}

void ClientListener::onClientConnectionFailed(PLX::Client* client, int error) {
    logger().logCallback("PLX::Client::Listener::onClientConnectionFailed() %u %d", ucidOf(client), error);
    mBridge->clientConnectionFaild(ucidOf(client), error);
}

void ClientListener::onClientConnected(PLX::Client* client) {
    logger().logCallback("PLX::Client::Listener::onClientConnected() %u", ucidOf(client));
    mBridge->clientConnected(ucidOf(client));
}

void ClientListener::onClientWillDisconnect(PLX::Client* client) {
    logger().logCallback("PLX::Client::Listener::onClientWillDisconnect() %u", ucidOf(client));
    mBridge->clientWillDisconnect(ucidOf(client));
}

void ClientListener::onClientDisconnected(PLX::Client* client) {
    logger().logCallback("PLX::Client::Listener::onClientDisconnected() %u", ucidOf(client));
    mBridge->clientDisconnected(ucidOf(client));
}

void ClientListener::onClientSetCapabilities(PLX::Client* client, const PLX::ServerSetCapabilitiesParams* capabilities,
                                             const char* option) {
    logger().logCallback("PLX::Client::Listener::onClientSetCapabilities() %u", ucidOf(client));
    if (capabilities != nullptr) {
        mBridge->clientSetServerCapabilities(ucidOf(client), *capabilities, option);
    }
}

void ClientListener::onClientUpdateServerInformations(PLX::Client* client,
                                                      const PLX::UpdateServerInformationsParams* informations) {
    logger().logCallback("PLX::Client::Listener::onClientUpdateServerInformations() %u", ucidOf(client));
    if (informations != nullptr) {
        mBridge->clientUpdateServerInformations(ucidOf(client), *informations);
    }
}

void ClientListener::onClientSetPinCodeConfig(PLX::Client* client, const PLX::SetPinCodeConfigParams* config) {
    if (config == nullptr) {
        return;
    }
    logger().logCallback("PLX::Client::Listener::onClientSetPinCodeConfig() %u %d", ucidOf(client),
                         config->pinCodeType);
    mBridge->clientSetPinCodeConfig(ucidOf(client), *config);
}

void ClientListener::onClientLoginFailed(PLX::Client* client, int error) {
    logger().logCallback("PLX::Client::Listener::onClientLoginFailed() %u %d", ucidOf(client), error);
    mBridge->clientLoginFaild(ucidOf(client), error);
}

void ClientListener::onClientLoggedIn(PLX::Client* client) {
    logger().logCallback("PLX::Client::Listener::onClientLoggedIn() %u", ucidOf(client));
    mBridge->clientLoggedIn(ucidOf(client));
}

void ClientListener::onClientLoggedOut(PLX::Client* client) {
    logger().logCallback("PLX::Client::Listener::onClientLoggedOut() %u", ucidOf(client));
    mBridge->clientLoggedOut(ucidOf(client));
}

void ClientListener::onClientOpenStreamFailed(PLX::Client* client, int32_t streamId, int32_t type, int error) {
    logger().logCallback("PLX::Client::Listener::onClientOpenStreamFailed() %u %u %d %d", ucidOf(client),
                         static_cast<uint32_t>(streamId), type, error);
    mBridge->clientOpenStreamFailed(ucidOf(client), streamId, type, error);
}

void ClientListener::onClientStreamOpened(PLX::Client* client, PLX::Stream* stream) {
    if (stream == nullptr) {
        return;
    }
    logger().logCallback("PLX::Client::Listener::onClientStreamOpened() %u %p %u", ucidOf(client),
                         static_cast<void*>(stream), stream->getStreamId());
    mBridge->clientStreamOpened(ucidOf(client), stream);
}

void ClientListener::onClientStreamWillBeClosed(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamWillBeClosed() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamWillBeClosed(ucidOf(client), streamId);
}

void ClientListener::onClientStreamClosed(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamClosed() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamClosed(ucidOf(client), streamId);
}

void ClientListener::onClientStartStreamFailed(PLX::Client* client, uint32_t streamId, int error) {
    logger().logCallback("PLX::Client::Listener::onClientStartStreamFailed() %u %u %d", ucidOf(client), streamId,
                         error);
    mBridge->clientStartStreamFailed(ucidOf(client), streamId, error);
}

void ClientListener::onClientStreamStarted(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamStarted() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamStarted(ucidOf(client), streamId);
}

void ClientListener::onClientStreamStopped(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamStopped() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamStopped(ucidOf(client), streamId);
}

void ClientListener::onClientStreamPaused(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamPaused() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamPaused(ucidOf(client), streamId);
}

void ClientListener::onClientResumeStreamFailed(PLX::Client* client, uint32_t streamId, int error) {
    logger().logCallback("PLX::Client::Listener::onClientResumeStreamFailed() %u %u %d", ucidOf(client), streamId,
                         error);
    mBridge->clientResumeStreamFailed(ucidOf(client), streamId, error);
}

void ClientListener::onClientStreamResumed(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamResumed() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamResumed(ucidOf(client), streamId);
}

void ClientListener::onClientStreamMuted(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamMuted() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamMuted(ucidOf(client), streamId);
}

void ClientListener::onClientUnmuteStreamFailed(PLX::Client* client, int32_t streamId, int error) {
    logger().logCallback("PLX::Client::Listener::onClientUnmuteStreamFailed() %u %u %d", ucidOf(client),
                         static_cast<uint32_t>(streamId), error);
    mBridge->clientUnmuteStreamFailed(ucidOf(client), streamId, error);
}

void ClientListener::onClientUnmuteStream(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientUnmuteStream() %u %u", ucidOf(client), streamId);
    mBridge->clientUnmuteStream(ucidOf(client), streamId);
}

void ClientListener::onClientStreamUnmuted(PLX::Client* client, uint32_t streamId) {
    logger().logCallback("PLX::Client::Listener::onClientStreamUnmuted() %u %u", ucidOf(client), streamId);
    mBridge->clientStreamUnmuted(ucidOf(client), streamId);
}

void ClientListener::onClientStreamLayoutChanged(PLX::Client* client, uint32_t streamId, int32_t position,
                                                 const PLX::StreamLayoutRect* rect, int32_t projectingCount, int32_t) {
    const PLX::StreamLayoutRect layout = rect != nullptr ? *rect : PLX::StreamLayoutRect{};
    // The receiver may send these as often as it likes: through a limit, so that they never wipe the log.
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(
        limit, "PLX::Client::Listener::onClientStreamLayoutChanged() %u %u %d (%d, %d) %dx%d %d", ucidOf(client),
        streamId, position, layout.x, layout.y, layout.width, layout.height, projectingCount);
    mBridge->clientStreamLayoutChanged(ucidOf(client), streamId, layout, position, projectingCount);
}

void ClientListener::onClientLocked(PLX::Client* client) {
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(limit, "PLX::Client::Listener::onClientLocked() %u", ucidOf(client));
    mBridge->clientLocked(ucidOf(client));
}

void ClientListener::onClientUnlocked(PLX::Client* client) {
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(limit, "PLX::Client::Listener::onClientUnlocked() %u", ucidOf(client));
    mBridge->clientUnlocked(ucidOf(client));
}

void ClientListener::onClientRemoteViewEnabled(PLX::Client* client, bool enabled) {
    static PLX::LogRateLimit limit;
    logger().logCallbackLimited(limit, "PLX::Client::Listener::onClientRemoteViewEnabled() %u %d", ucidOf(client),
                                enabled ? 1 : 0);
    mBridge->clientRemoteViewEnabled(ucidOf(client), enabled);
}

void ClientListener::onClientKickOut(PLX::Client* client, int32_t reason) {
    logger().logCallback("PLX::Client::Listener::onClientKickOut() %u %d", ucidOf(client), reason);
    mBridge->clientKickOut(ucidOf(client), reason);
}

void ClientListener::onClientMouseEvent(PLX::Client* client, const PLX::HIDMouseEvent* event) {
    if (event != nullptr) {
        mBridge->clientMouseEvent(ucidOf(client), *event);
    }
}

void ClientListener::onClientTouchEvent(PLX::Client* client, const PLX::HIDTouchEvent* event) {
    if (event != nullptr) {
        mBridge->clientTouchEvent(ucidOf(client), *event);
    }
}

void ClientListener::onClientError(PLX::Client* client, int error) {
    logger().logCallback("PLX::Client::Listener::onClientError() %u %d", ucidOf(client), error);
    const int32_t state = client != nullptr ? client->getState() : PLX::Client::eClientStateClosed;
    mBridge->clientError(ucidOf(client), error, state);
}

void ClientListener::onClientForwardServerMessage(PLX::Client* client, const char* message) {
    mBridge->clientForwardMessage(ucidOf(client), message);
}
